// A PNG writer of our own (RGBA, 8 bits a channel) that deflates row strips on several
// threads. Each strip is a raw deflate run of its own, ended by a sync flush, so the strips
// join into one zlib stream; their Adler-32 sums are combined at the end. Each strip is an
// IDAT chunk of its own. Strips are independent jobs; primed ones may refer back into the
// strip before, which the decoder has by then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ordered_output.hpp"
#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess::png {

enum class Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive };
// Default and Rle: zlib's strategies at the chosen level. Huffman: our own literal-only coder.
// Auto: per strip, our greedy matching coder where the filtered rows are largely zeros (UI
// content), our Huffman coder where they are not (photos, noise): searching for matches there
// costs much time and gains almost nothing. Auto ignores the level. Small: like Auto, but zlib
// at the chosen level where the rows are largely zeros (or, where matching gained little,
// zlib's filtered strategy or our Huffman coder, if smaller), for files that are kept and sent.
enum class Strategy : std::uint8_t { Default, Rle, Auto, Huffman, Small };

struct Options {
  int level = 1;  // zlib level 0 ... 9
  Filter filter = Filter::Up;
  Strategy strategy = Strategy::Default;
  unsigned threads = 0;  // 0: one a usable processor
  // Filtered bytes a strip holds at most (at least one row); 0: the default size.
  std::size_t strip_bytes = 0;
  // zlib's strips start with the 32 KiB before them as their dictionary, so that matches
  // reach across strip starts: a little more work for each strip, and no loss at its start.
  bool primed = false;
};

// The settings that the benchmark chose: fast on noisy screens, small enough on UI screens.
Options default_options();
// For the files a user saves: no larger than the usual PNG writers' files on UI, text and noisy
// screens, in a fraction of their time; noisy strips still go through the fast coder.
Options small_options();

// `rgba` must hold exactly width * height * 4 bytes. The file reaches `sink` in order, strip by
// strip as the threads finish them, so that no file-sized buffer is ever made.
Status encode_fast_to(const std::uint8_t* rgba, std::size_t length, std::uint32_t width,
                      std::uint32_t height, const ByteSink& sink,
                      const Options& options = default_options());

Result<std::vector<std::uint8_t>> encode_fast(const std::uint8_t* rgba, std::size_t length,
                                              std::uint32_t width, std::uint32_t height,
                                              const Options& options = default_options());

inline Result<std::vector<std::uint8_t>> encode_fast(const Picture& picture,
                                                     const Options& options = default_options()) {
  return encode_fast(picture.rgba.data(), picture.rgba.size(), picture.width, picture.height,
                     options);
}

}  // namespace tess::png
