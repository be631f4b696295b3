/*
 * Keeps bytes in one of two modes: a set block_ means at_ and size_ describe them, otherwise
 * vector_ does. Copies and taken vectors leave block mode, so the block's release depends on the
 * original object alone.
 */
#include "core/byte_buffer.hpp"

#include <algorithm>
#include <utility>

namespace tess {

ByteBuffer ByteBuffer::adopt(void* block, std::size_t offset, std::size_t size) noexcept {
  ByteBuffer out;
  // Tied to the block's start rather than the offset address, because free() accepts only the
  // pointer malloc returned.
  out.block_ = std::shared_ptr<void>(block, [](void* p) { std::free(p); });
  out.at_ = static_cast<std::uint8_t*>(block) + offset;
  out.size_ = size;
  return out;
}

ByteBuffer ByteBuffer::lend(void* block, std::size_t offset, std::size_t size,
                            std::function<void()> give_back) {
  ByteBuffer out;
  out.block_ = std::shared_ptr<void>(block, [give_back = std::move(give_back)](void*) {
    if (give_back) give_back();
  });
  out.at_ = static_cast<std::uint8_t*>(block) + offset;
  out.size_ = size;
  return out;
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : vector_(other.begin(), other.end()) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  // The copy is finished before the move, so a failed allocation leaves the target unchanged.
  if (this != &other) *this = ByteBuffer(other);
  return *this;
}

void ByteBuffer::keep_first(std::size_t n) noexcept {
  if (block_)
    size_ = std::min(size_, n);
  else if (n < vector_.size())
    vector_.resize(n);
}

std::vector<std::uint8_t> ByteBuffer::take_vector() && {
  return std::move(*this).take_vector({});
}

std::vector<std::uint8_t> ByteBuffer::take_vector(std::vector<std::uint8_t> storage) && {
  if (block_)
    storage.assign(begin(), end());
  else
    storage = std::move(vector_);
  *this = ByteBuffer();
  return storage;
}

}  // namespace tess
