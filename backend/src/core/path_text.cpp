#include "core/path_text.hpp"

#include <cstdint>

namespace tess {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  int continuation;  // bytes that follow
  std::uint8_t second_low, second_high;
};

// The lead bytes of well-formed UTF-8 and the range their second byte must fall in; this
// keeps out overlong forms, surrogates and values past U+10FFFF.
bool lead_of(std::uint8_t b, Lead& lead) {
  if (b >= 0xC2 && b <= 0xDF)
    lead = {1, 0x80, 0xBF};
  else if (b == 0xE0)
    lead = {2, 0xA0, 0xBF};
  else if (b == 0xED)
    lead = {2, 0x80, 0x9F};
  else if (b >= 0xE1 && b <= 0xEF)
    lead = {2, 0x80, 0xBF};
  else if (b == 0xF0)
    lead = {3, 0x90, 0xBF};
  else if (b >= 0xF1 && b <= 0xF3)
    lead = {3, 0x80, 0xBF};
  else if (b == 0xF4)
    lead = {3, 0x80, 0x8F};
  else
    return false;
  return true;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    Lead lead{};
    if (!lead_of(b, lead)) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool whole = true;
    for (int k = 0; k < lead.continuation; ++k, ++j) {
      std::uint8_t low = k == 0 ? lead.second_low : 0x80, high = k == 0 ? lead.second_high : 0xBF;
      if (j >= bytes.size() || static_cast<std::uint8_t>(bytes[j]) < low ||
          static_cast<std::uint8_t>(bytes[j]) > high) {
        whole = false;
        break;
      }
    }
    if (whole)
      out.append(bytes.substr(i, j - i));
    else
      out += kReplacement;  // the lead and the continuation bytes that were valid so far
    i = j;
  }
  return out;
}

}  // namespace tess
