// A fast greedy deflate coder for filtered screen rows: two candidates a position, no lazy
// matching, one dynamic-Huffman block for the whole input. Close to zlib level 1's size on UI
// content (smaller on the benchmark's desktop) in less time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tess::png {

// Deflates `data` (fewer than 2^32 bytes) as one block into `out`, which has room for `capacity`
// bytes. `last` marks the block final; otherwise an empty stored block follows, so that the
// next strip starts on a byte boundary, as a sync flush ends. Answers the bytes written, or
// nothing when the block would not fit (nothing useful is then in `out`).
std::optional<std::size_t> deflate_lz(const std::uint8_t* data, std::size_t size, bool last,
                                      std::uint8_t* out, std::size_t capacity);

}  // namespace tess::png
