#include "core/byte_buffer.hpp"

#include <utility>

namespace tess {

ByteBuffer ByteBuffer::adopt(void* block, std::size_t offset, std::size_t size) noexcept {
  ByteBuffer out;
  out.block_.reset(block);
  out.at_ = static_cast<std::uint8_t*>(block) + offset;
  out.size_ = size;
  return out;
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : vector_(other.begin(), other.end()) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this != &other) *this = ByteBuffer(other);
  return *this;
}

std::vector<std::uint8_t> ByteBuffer::take_vector() && {
  std::vector<std::uint8_t> out =
      block_ ? std::vector<std::uint8_t>(begin(), end()) : std::move(vector_);
  *this = ByteBuffer();
  return out;
}

}  // namespace tess
