/*
 * Checks that pictures are encoded to PNG, WebP and BMP without losing a pixel, and that saving
 * them reports system errors by their plain text. Encoding to memory is compared with encoding to
 * a file, and ImageMagick serves as the independent reader. A small tmpfs stands in for a full
 * disk, to see what a failed save leaves behind. The last tests take the two file writers
 * underneath: one fed by a producer through a sink, the other given all its bytes at once.
 */
#include "core/encode.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/file_write.hpp"
#include "harness/harness.hpp"
#include "test_pictures.hpp"

namespace tess {
namespace {

TEST(Encode, FormatNames) {
  struct Case {
    const char* name;
    std::optional<ImageFormat> format;
    const char* filter;
  } cases[] = {
      {"png", ImageFormat::Png, "PNG"}, {"webp", ImageFormat::Webp, "WEBP"},
      {"bmp", ImageFormat::Bmp, "BMP"}, {"PNG", std::nullopt, ""},
      {" png", std::nullopt, ""},       {"jpg", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_format_from_name(c.name), c.format) << c.name;
    // Unknown names end here, since there is no format to turn back into a name.
    if (!c.format) continue;
    EXPECT_EQ(image_format_name(*c.format), c.name);
    EXPECT_EQ(image_format_filter_name(*c.format), c.filter);
  }
}

// Every saved format must come back as the same pixels through ImageMagick.
TEST(Encode, EachFormatDecodesToTheSamePixels) {
  // Both sides are odd, so neither rows nor columns fall on an even boundary. The raw pixels come
  // to 41 * 13 * 4 = 2132 bytes.
  const Picture p = test::ui_picture(41, 13);
  test::TempDir dir;
  // The signature need not come first: a WebP file opens with RIFF and a four-byte size, which
  // puts its own mark at offset 8.
  struct Case {
    ImageFormat format;
    std::string magic;
    std::size_t magic_at;
  } cases[] = {
      {ImageFormat::Png, "\x89PNG", 0},
      {ImageFormat::Webp, "WEBP", 8},
      {ImageFormat::Bmp, "BM", 0},
  };
  for (const auto& c : cases) {
    std::string name(image_format_name(c.format));
    auto bytes = encode(c.format, p);
    ASSERT_TRUE(bytes.ok()) << name << ": " << bytes.error();
    EXPECT_EQ(
        std::string(bytes->begin() + c.magic_at, bytes->begin() + c.magic_at + c.magic.size()),
        c.magic)
        << name;
    // A misleading extension: the reader must go by the contents.
    std::string path = dir / ("picture-" + name + ".img");
    ASSERT_TRUE(write_whole_file(path, *bytes).ok());
    // Starts as a failure, so a status that was never set cannot pass for success.
    int status = -1;
    // Asks for bare RGBA samples of 8 bits on standard output, with no header, so they compare
    // directly with the picture's own buffer.
    std::string pixels =
        test::run_capture({"/usr/bin/convert", path, "-depth", "8", "RGBA:-"}, &status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_TRUE(pixels == std::string(p.rgba.begin(), p.rgba.end()))
        << name << ": read " << pixels.size() << " bytes";
    // Written straight to a file, over an older longer one: the same bytes.
    std::string direct = dir / ("direct-" + name + ".img");
    // The old file is 5000 bytes longer than the new one, so any part of it that survived would
    // show up in the comparison.
    test::write_file(direct, std::string(bytes->size() + 5000, 'x'));
    auto s = encode_to_file(c.format, p, direct);
    ASSERT_TRUE(s.ok()) << name << ": " << s.error();
    EXPECT_TRUE(test::read_file(direct) == std::string(bytes->begin(), bytes->end())) << name;
  }
}

TEST(Encode, ToFileAnswersTheErrorTexts) {
  test::TempDir dir;
  const Picture good = test::ui_picture(8, 8);
  // An 8 by 8 picture needs 8 * 8 * 4 = 256 bytes; ten must be refused before the encoder reads
  // past them.
  const Picture short_buffer{std::vector<std::uint8_t>(10), 8, 8};
  const struct {
    ImageFormat format;
    const Picture* picture;
    std::string path;
    const char* text;
  } cases[] = {
      {ImageFormat::Png, &good, dir / "no/such/folder/x.png", "No such file or directory"},
      {ImageFormat::Webp, &good, dir / "no/such/folder/x.webp", "No such file or directory"},
      {ImageFormat::Bmp, &good, dir / "no/such/folder/x.bmp", "No such file or directory"},
      {ImageFormat::Png, &good, dir.path(), "Is a directory"},
      {ImageFormat::Webp, &good, dir.path(), "Is a directory"},
      {ImageFormat::Png, &short_buffer, dir / "short.png",
       "The image buffer does not match its size"},
      {ImageFormat::Webp, &short_buffer, dir / "short.webp",
       "The image buffer does not match its size"},
  };
  for (const auto& c : cases) {
    auto s = encode_to_file(c.format, *c.picture, c.path);
    ASSERT_FALSE(s.ok()) << c.path;
    EXPECT_EQ(s.error(), c.text) << c.path;
  }
}

// The names in `dir` with their contents (the size alone of a long one).
std::map<std::string, std::string> folder_contents(const std::string& dir) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory is read in.
  // A leftover temporary file shows up as an extra entry.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string bytes = test::read_file(e.path().string());
    out[e.path().filename().string()] =
        bytes.size() <= 64 ? bytes : std::to_string(bytes.size()) + " bytes";
  }
  return out;
}

// A folder on a file system of its own with room for `bytes`: a disk that fills up.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    const std::string size = "size=" + std::to_string(bytes);
    // The user check comes first, so mount() is not even tried without root. Either failure leaves
    // mounted_ false, and the caller has to ask mounted() before relying on the limit.
    mounted_ =
        ::geteuid() == 0 && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    // The destructor body runs before dir_ is destroyed, so the file system is gone by the time
    // the folder beneath it is cleaned up. MNT_DETACH lets the unmount go ahead even if something
    // still holds a file open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string path() const { return dir_.path(); }

 private:
  test::TempDir dir_;
  bool mounted_ = false;
};

// A failed save leaves the folder as it was: no part of the image under its name, an older
// file of that name untouched, nothing else behind.
TEST(Encode, AFailedWriteLeavesTheFolderAsItWas) {
  SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // 512 * 512 * 4 = 1048576 bytes of noise against a disk of 262144, so compression cannot make it
  // fit.
  const Picture big = test::noise_picture(512, 512);  // about 1 MB in every format
  const Picture short_buffer{std::vector<std::uint8_t>(10), 8, 8};
  const struct {
    ImageFormat format;
    const Picture* picture;
    const char* name;
    const char* text;
    // Rows that name no effort use Fast; one PNG row asks for Small, so that both ways of writing
    // meet the full disk.
    PngEffort effort = PngEffort::Fast;
  } cases[] = {
      {ImageFormat::Png, &big, "full.png", "No space left on device"},
      {ImageFormat::Png, &big, "saved.png", "No space left on device", PngEffort::Small},
      {ImageFormat::Webp, &big, "full.webp", "No space left on device"},
      {ImageFormat::Bmp, &big, "full.bmp", "No space left on device"},
      {ImageFormat::Png, &short_buffer, "short.png", "The image buffer does not match its size"},
      {ImageFormat::Webp, &short_buffer, "short.webp", "The image buffer does not match its size"},
  };
  for (bool older : {false, true}) {
    for (const auto& c : cases) {
      const std::string path = disk.path() + "/" + c.name;
      if (older) test::write_file(path, "an older picture");
      // Taken after the older file is in place, so the comparison covers its contents too; at 16
      // bytes it is recorded in full and not just by size.
      const auto before = folder_contents(disk.path());
      auto s = encode_to_file(c.format, *c.picture, path, c.effort);
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error(), c.text) << c.name;
      EXPECT_EQ(folder_contents(disk.path()), before) << c.name << (older ? " over an older" : "");
      // Clears the older file so that each case starts from an empty disk; when there is none,
      // remove() just returns false.
      std::filesystem::remove(path);
    }
  }
  // The disk was full, not broken: a small picture still fits.
  auto small = encode_to_file(ImageFormat::Png, test::ui_picture(8, 8), disk.path() + "/ok.png");
  EXPECT_TRUE(small.ok()) << small.error();
}

TEST(WriteFileStreamed, WritesThePiecesAndPassesErrorsOn) {
  test::TempDir dir;
  std::string path = dir / "out.bin";
  test::write_file(path, "a much longer old content");
  auto ok = write_file_streamed(path, [](const ByteSink& sink) -> Status {
    const std::uint8_t a[] = {'a', 'b'}, b[] = {'c'};
    // The producer has to hand on a sink error at once; otherwise a failed write would be followed
    // by further pieces.
    if (auto s = sink(a, 2); !s) return s;
    return sink(b, 1);
  });
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(test::read_file(path), "abc");

  auto refused = write_file_streamed(path, [](const ByteSink& sink) -> Status {
    const std::uint8_t a[] = {'z'};
    (void)sink(a, 1);
    return fail("The encoder gave up");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The encoder gave up");
  // Unlike encode_to_file, this writer does not bring the old contents back when the producer
  // fails.
  EXPECT_EQ(test::read_file(path), "z");  // what was written stays

  // Shows that the file is opened before the producer is called, so no work is done for a path
  // that cannot be written.
  bool produced = false;
  auto missing = write_file_streamed(dir / "no/such/folder/x", [&](const ByteSink&) -> Status {
    produced = true;
    return {};
  });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(produced);

  // A full device: the write's own text.
  auto full = write_file_streamed("/dev/full", [](const ByteSink& sink) -> Status {
    const std::uint8_t a[] = {'z'};
    // On Linux every write to /dev/full fails for lack of space, so this path needs neither root
    // nor a small disk.
    return sink(a, 1);
  });
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "No space left on device");
}

TEST(WriteWholeFile, WritesPartsTruncatesAndReportsErrors) {
  test::TempDir dir;
  std::string path = dir / "out.bin";
  test::write_file(path, "a much longer old content");
  const std::uint8_t a[] = {'a', 'b'}, b[] = {'c'};
  // The parts are pointer and length pairs, written one after the other in the order given.
  ASSERT_TRUE(write_whole_file(path, {{a, 2}, {b, 1}}).ok());
  EXPECT_EQ(test::read_file(path), "abc");

  // The mask belongs to the whole process, so it is set to a known value for this one write. A
  // mode of 0666 under 022 gives the 0644 expected below, whatever the user's own mask is.
  mode_t old = umask(022);
  std::string fresh = dir / "fresh.bin";
  ASSERT_TRUE(write_whole_file(fresh, std::vector<std::uint8_t>{1}).ok());
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto missing = write_whole_file(dir / "no/such/folder/x.png", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto is_dir = write_whole_file(dir.path(), std::vector<std::uint8_t>{1});
  ASSERT_FALSE(is_dir.ok());
  EXPECT_EQ(is_dir.error(), "Is a directory");
}

}  // namespace
}  // namespace tess
