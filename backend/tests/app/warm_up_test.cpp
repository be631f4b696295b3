// The start-up warm-up under Xvfb: what it writes to the cache while it runs, read the
// moment each file appears (the warm-up removes its files again within milliseconds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/image_decode.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// Opens every file created in `dir` as soon as it is announced, so that its bytes can be
// read after the writer has removed it.
class CreatedFiles {
 public:
  explicit CreatedFiles(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir);
    in_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(in_, dir.c_str(), IN_CREATE);
    reader_ = std::thread([this] { read_events(); });
  }
  ~CreatedFiles() {
    stop_ = true;
    reader_.join();
    close(in_);
    for (auto& [name, fd] : opened_) close(fd);
  }
  CreatedFiles(const CreatedFiles&) = delete;
  CreatedFiles& operator=(const CreatedFiles&) = delete;

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return opened_.size() + missed_.size();
  }
  std::vector<std::string> missed() {
    std::lock_guard lock(mutex_);
    return missed_;
  }
  // Name and whole content of each file opened.
  std::map<std::string, std::vector<std::uint8_t>> contents() {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (auto& [name, fd] : opened_) {
      struct stat st {};
      fstat(fd, &st);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      for (ssize_t n; got < bytes.size() &&
                      (n = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got))) > 0;)
        got += std::size_t(n);
      bytes.resize(got);
      out[name] = std::move(bytes);
    }
    return out;
  }

 private:
  void read_events() {
    while (!stop_) {
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      for (ssize_t n; (n = read(in_, buf, sizeof buf)) > 0;)
        for (char* q = buf; q < buf + n;) {
          auto* e = reinterpret_cast<inotify_event*>(q);
          if (e->len && !(e->mask & IN_ISDIR)) {
            int fd = open((dir_ + "/" + e->name).c_str(), O_RDONLY | O_CLOEXEC);
            std::lock_guard lock(mutex_);
            if (fd >= 0)
              opened_.emplace(e->name, fd);
            else
              missed_.push_back(e->name);
          }
          q += sizeof(inotify_event) + e->len;
        }
    }
  }

  std::string dir_;
  int in_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, int> opened_;
  std::vector<std::string> missed_;
  std::thread reader_;
};

bool holds_frozen_screen(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".bmp") return true;
  return false;
}

// Pixels of the picture that show what the screen shows at the same place.
std::size_t screen_pixels_in(const Picture& pic) {
  std::size_t same = 0;
  for (std::uint32_t y = 0; y < pic.height; ++y)
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      std::uint8_t want[3];
      pattern_rgb(std::int32_t(x), std::int32_t(y), want);
      const std::uint8_t* px = &pic.rgba[(std::size_t{y} * pic.width + x) * 4];
      if (px[0] == want[0] && px[1] == want[1] && px[2] == want[2]) ++same;
    }
  return same;
}

TEST(WarmUp, WritesNothingOfTheScreen) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  const std::string frames = p.cache_dir() + "/frames";
  CreatedFiles created(frames);
  auto app = p.start();
  // Its two frozen screens written, and both gone again: the warm-up is over.
  ASSERT_TRUE(wait_until([&] { return created.count() >= 2 && !holds_frozen_screen(frames); }, 60s))
      << app->err();
  EXPECT_TRUE(created.missed().empty()) << "a file went before it could be opened";
  auto files = created.contents();
  EXPECT_GE(files.size(), 2u);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    auto pic = image::decode_bmp(bytes);
    ASSERT_TRUE(pic.ok()) << pic.error();
    // The same size as a real frozen screen, so that its pages are those a capture needs.
    EXPECT_EQ(pic->width, screen.width());
    EXPECT_EQ(pic->height, screen.height());
    EXPECT_EQ(screen_pixels_in(*pic), 0u);
  }
}

}  // namespace
}  // namespace tess::test
