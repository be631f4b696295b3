/*
 * Checks the on-disk frame cache by writing pictures into a temporary folder, reading the files
 * back and then removing them. Stored frames are compared with an independent result: the frozen
 * capture with the BMP encoder's output, the preview with what libpng decodes. The name rules tie
 * the tests together, because the cleanup calls decide by folder and file name what they may
 * delete. The error cases compare exact texts.
 */
#include "core/frame_cache.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include "core/bmp_encode.hpp"
#include "core/cache_paths.hpp"
#include "harness/harness.hpp"
#include "test_pictures.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

TEST(FrameCache, FrozenScreenIsHeaderPlusPixelsInAFreshFolder) {
  test::TempDir dir;
  // Neither "deep" nor "cache" exists yet, so the call has to create the whole chain of folders
  // before it can write.
  fs::path cache = fs::path(dir.path()) / "deep" / "cache";
  Picture p = test::noise_picture(6, 4);
  auto path = cache_frozen_screen(cache, p.rgba.data(), p.rgba.size(), 6, 4);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->parent_path(), frames_dir(cache));
  EXPECT_TRUE(is_cached_frame_name(path->filename().string())) << *path;
  // The process id is part of the name, so captures of two running processes get different
  // prefixes.
  EXPECT_TRUE(path->filename().string().starts_with("capture-" + std::to_string(getpid()) + "-"));
  auto whole = bmp::encode(p, bmp::Layout::Frozen);
  EXPECT_TRUE(test::read_file(path->string()) == std::string(whole->begin(), whole->end()));
}

TEST(FrameCache, PreviewIsAPngWithItsOwnName) {
  test::TempDir dir;
  Picture p = test::ui_picture(300, 1000);  // several strips
  auto a = cache_preview_png(dir.path(), p);
  auto b = cache_preview_png(dir.path(), p);
  ASSERT_TRUE(a.ok() && b.ok());
  // The same picture stored twice must give two files; a name derived from the pixels alone would
  // fail here.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->filename().string().starts_with("preview-"));
  EXPECT_EQ(a->extension(), ".png");
  // Written piece by piece: the file must still decode to the picture.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, a->c_str())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(pixels, p.rgba);
}

TEST(FrameCache, ErrorsCarryTheirText) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");  // a file where the cache folder should be
  Picture p = test::ui_picture(2, 2);
  auto blocked = cache_preview_png(dir / "file", p);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory");
  // A 2x2 RGBA picture needs 2 * 2 * 4 = 16 bytes, so 15 is one short and must be refused.
  auto bad_length = cache_frozen_screen(dir.path(), p.rgba.data(), 15, 2, 2);
  ASSERT_FALSE(bad_length.ok());
  EXPECT_EQ(bad_length.error(), "The image buffer does not match its size");
  auto empty = cache_preview_png(dir.path(), Picture{});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "A PNG image needs at least one pixel");
}

TEST(FrameCache, CleanupTouchesOnlyFrames) {
  test::TempDir dir;
  fs::path frames = frames_dir(dir.path());
  fs::create_directories(frames);
  const char* frames_of_earlier_runs[] = {"capture-1-2.bmp", "preview-33-44.png"};
  // The last name has a capture's prefix and numbers but a preview's extension; prefix and
  // extension must match as a pair.
  const char* others[] = {"desktop-5.png", "notes.txt", "capture-1-2.png"};
  for (auto n : frames_of_earlier_runs) test::write_file((frames / n).string(), "x");
  for (auto n : others) test::write_file((frames / n).string(), "x");
  fs::create_directories(frames / "preview-1-1.png");  // a folder with a frame's name stays
  test::write_file(dir / "capture-9-9.bmp", "x");      // outside the frames folder

  // The count covers the two deleted files only, not the folder that bears a frame's name.
  EXPECT_EQ(remove_cached_frames(dir.path()), 2u);
  for (auto n : frames_of_earlier_runs) EXPECT_FALSE(fs::exists(frames / n)) << n;
  for (auto n : others) EXPECT_TRUE(fs::exists(frames / n)) << n;
  EXPECT_TRUE(fs::exists(frames / "preview-1-1.png"));
  // A cache folder that does not exist counts as nothing to remove and is not a failure.
  EXPECT_EQ(remove_cached_frames(fs::path(dir.path()) / "nowhere"), 0u);

  test::write_file((frames / "preview-7-7.png").string(), "x");
  remove_replaced_frame(dir.path(), dir / "capture-9-9.bmp");  // not in frames: stays
  remove_replaced_frame(dir.path(), frames / "notes.txt");     // not a frame: stays
  // The one path here that passes both conditions: it lies in the frames folder and has a frame's
  // name.
  remove_replaced_frame(dir.path(), frames / "preview-7-7.png");
  EXPECT_TRUE(fs::exists(dir / "capture-9-9.bmp"));
  EXPECT_TRUE(fs::exists(frames / "notes.txt"));
  EXPECT_FALSE(fs::exists(frames / "preview-7-7.png"));
}

}  // namespace
}  // namespace tess
