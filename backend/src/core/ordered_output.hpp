// Parallel jobs whose outputs must reach one stream in order (the strips of a PNG): each job
// fills a small buffer that is reused, and the buffers are handed to the sink as soon as
// their turn comes, so that no output-sized buffer is ever assembled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/byte_sink.hpp"
#include "core/result.hpp"

namespace tess {

// Job `index` writes its output to `buffer` (room for the run's buffer size) and answers the
// number of bytes written, or an error.
using OrderedJob = std::function<Result<std::size_t>(std::size_t index, std::uint8_t* buffer)>;

// The processors this process may run on (its affinity mask, as `taskset` sets it), at least
// one; std::thread::hardware_concurrency counts every processor of the machine instead.
unsigned usable_processors();

// Runs jobs 0 ... count-1 on `threads` threads (the caller's included) and gives their
// outputs to `sink` in index order. At most about twice `threads` buffers exist at once; they
// are kept for later runs, since fresh memory is costly to touch. The first error, of a job
// or of the sink, stops the run and is answered.
Status run_ordered(std::size_t count, unsigned threads, std::size_t buffer_size,
                   const OrderedJob& job, const ByteSink& sink);

}  // namespace tess
