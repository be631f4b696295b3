#include "core/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tess {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A malloc'ed block: a 5-byte header, then the bytes 1..n.
ByteBuffer adopted(std::size_t n) {
  auto* block = static_cast<std::uint8_t*>(std::malloc(5 + n));
  std::memset(block, 0xEE, 5);
  for (std::size_t i = 0; i < n; ++i) block[5 + i] = static_cast<std::uint8_t>(i + 1);
  return ByteBuffer::adopt(block, 5, n);
}

TEST(ByteBuffer, AdoptedBlockIsSeenFromItsOffset) {
  ByteBuffer b = adopted(4);
  EXPECT_EQ(b.size(), 4u);
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(Bytes(b.begin(), b.end()), (Bytes{1, 2, 3, 4}));
  b[3] = 9;
  EXPECT_EQ(b.data()[3], 9);
}

// Each way of handing bytes on must keep them where they lie, or copy them into storage
// of the new owner's own: a shared block would be freed twice.
TEST(ByteBuffer, MovesKeepTheStorageAndCopiesDoNot) {
  for (bool from_block : {true, false}) {
    ByteBuffer a = from_block ? adopted(3) : ByteBuffer(Bytes{1, 2, 3});
    const std::uint8_t* storage = a.data();
    ByteBuffer moved = std::move(a);
    EXPECT_EQ(moved.data(), storage) << from_block;
    EXPECT_TRUE(a.empty()) << from_block;  // NOLINT(bugprone-use-after-move): moved from

    ByteBuffer copy = moved;
    EXPECT_NE(copy.data(), moved.data()) << from_block;
    copy[0] = 7;
    EXPECT_EQ(moved[0], 1) << from_block;

    ByteBuffer assigned = adopted(2);
    assigned = std::move(moved);  // the block it held is freed
    EXPECT_EQ(assigned.data(), storage) << from_block;
    const ByteBuffer& alias = assigned;
    assigned = alias;  // self-assignment keeps the bytes
    EXPECT_EQ(Bytes(assigned.begin(), assigned.end()), (Bytes{1, 2, 3})) << from_block;
    copy = assigned;
    EXPECT_EQ(Bytes(copy.begin(), copy.end()), (Bytes{1, 2, 3})) << from_block;
  }
}

TEST(ByteBuffer, TakeVector) {
  Bytes source{4, 5, 6};
  const std::uint8_t* storage = source.data();
  ByteBuffer from_vector(std::move(source));
  Bytes back = std::move(from_vector).take_vector();
  EXPECT_EQ(back.data(), storage) << "a vector is handed back, not copied";
  EXPECT_EQ(back, (Bytes{4, 5, 6}));
  EXPECT_TRUE(from_vector.empty());  // NOLINT(bugprone-use-after-move)

  ByteBuffer block = adopted(3);
  Bytes copied = std::move(block).take_vector();
  EXPECT_EQ(copied, (Bytes{1, 2, 3}));
  EXPECT_TRUE(block.empty()) << "the block is released with the call";  // NOLINT
}

// Bytes in a block are copied into the storage given, which keeps its memory when it has
// room; a vector of the buffer's own is handed back as it is.
TEST(ByteBuffer, TakeVectorIntoStorage) {
  struct Case {
    bool from_block;
    std::size_t storage_capacity;
    bool lands_in_storage;
  };
  for (const Case& c :
       {Case{true, 64, true}, Case{true, 3, true}, Case{true, 0, false}, Case{false, 64, false}}) {
    Bytes storage(c.storage_capacity, 0xAA);
    const std::uint8_t* spare = storage.data();
    ByteBuffer b = c.from_block ? adopted(3) : ByteBuffer(Bytes{1, 2, 3});
    const std::uint8_t* own = b.data();
    Bytes out = std::move(b).take_vector(std::move(storage));
    EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.from_block << " " << c.storage_capacity;
    if (c.lands_in_storage) {
      EXPECT_EQ(out.data(), spare) << c.storage_capacity;
    }
    if (!c.from_block) {
      EXPECT_EQ(out.data(), own);
    }
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  }
}

TEST(ByteBuffer, EmptyByDefault) {
  ByteBuffer b;
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.begin(), b.end());
  EXPECT_TRUE(std::move(b).take_vector().empty());
}

}  // namespace
}  // namespace tess
