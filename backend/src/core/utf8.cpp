#include "core/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace tess {
namespace {

struct Scan {
  bool ok;
  std::size_t length;  // of the sequence, or of the ill-formed part one U+FFFD replaces
};

// Reads one sequence at `i`. An ill-formed one covers the longest prefix that could
// still have grown into a valid sequence (at least one byte), as Unicode recommends.
Scan scan(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return {true, 1};
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return {false, k};
    const std::uint8_t b = byte(i + k);
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {false, k};
  }
  return {true, need};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Scan sc = scan(bytes, i);
    if (!sc.ok) return false;
    i += sc.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Scan sc = scan(bytes, i);
    if (sc.ok) {
      out.append(bytes.substr(i, sc.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += sc.length;
  }
  return out;
}

}  // namespace tess
