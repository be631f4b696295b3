// Owned bytes that either sit in a vector or in a block handed over (freed with free(), or
// given back to whoever lent it), seen from an offset: a screen-sized X reply or shared
// memory segment is used where it lies, not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace tess {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Takes the vector's storage; implicit so that a vector can stand where bytes are expected.
  ByteBuffer(std::vector<std::uint8_t> bytes) noexcept : vector_(std::move(bytes)) {}
  // Takes over `block`, which came from malloc; the bytes are [offset, offset + size).
  static ByteBuffer adopt(void* block, std::size_t offset, std::size_t size) noexcept;
  // Uses `block` until destroyed, then calls `give_back` (once, from whichever thread).
  static ByteBuffer lend(void* block, std::size_t offset, std::size_t size,
                         std::function<void()> give_back);

  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  ~ByteBuffer() = default;

  std::uint8_t* data() noexcept { return block_ ? at_ : vector_.data(); }
  const std::uint8_t* data() const noexcept { return block_ ? at_ : vector_.data(); }
  std::size_t size() const noexcept { return block_ ? size_ : vector_.size(); }
  bool empty() const noexcept { return size() == 0; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data()[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return data()[i]; }
  std::uint8_t* begin() noexcept { return data(); }
  std::uint8_t* end() noexcept { return data() + size(); }
  const std::uint8_t* begin() const noexcept { return data(); }
  const std::uint8_t* end() const noexcept { return data() + size(); }

  // Shortens the bytes to the first `n` (no change when there are fewer).
  void keep_first(std::size_t n) noexcept;

  // The bytes as a vector: handed over when they are one, copied when they sit in a block.
  std::vector<std::uint8_t> take_vector() &&;
  // The same, but bytes in a block are copied into `storage`, whose pages may already be in
  // memory where a fresh screen-sized block is faulted in page by page.
  std::vector<std::uint8_t> take_vector(std::vector<std::uint8_t> storage) &&;

 private:
  std::vector<std::uint8_t> vector_;
  std::shared_ptr<void> block_;  // never shared: copies take the bytes into a vector
  std::uint8_t* at_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tess
