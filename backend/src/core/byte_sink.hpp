// Where a streaming encoder puts its output: a file as it grows, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.hpp"

namespace tess {

// Receives bytes in order, from one thread at a time (not always the same one).
using ByteSink = std::function<Status(const std::uint8_t*, std::size_t)>;

// Everything that `produce` writes to the sink it is given, in one vector.
inline Result<std::vector<std::uint8_t>> collect_bytes(
    const std::function<Status(const ByteSink&)>& produce) {
  std::vector<std::uint8_t> out;
  auto s = produce([&out](const std::uint8_t* data, std::size_t size) -> Status {
    out.insert(out.end(), data, data + size);
    return {};
  });
  if (!s) return std::move(s).take_error();
  return out;
}

}  // namespace tess
