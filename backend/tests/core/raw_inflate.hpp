// Inflates a raw deflate stream (no zlib header) with zlib, checking that it ends cleanly.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tess::png {

inline std::string inflate_raw(const std::vector<std::uint8_t>& stream, std::size_t expect) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out(expect + 16, '\0');
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u);  // nothing left after the final block
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace tess::png
