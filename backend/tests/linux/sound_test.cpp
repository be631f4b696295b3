#include "linux/sound.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "core/capture_sound.hpp"
#include "harness/harness.hpp"
#include "linux/stderr_capture.hpp"

namespace tess::sound {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

const std::string kNoPlayer =
    "Tessvane: no audio player found (install pipewire-bin, pulseaudio-utils or alsa-utils)\n";

// How a stand-in player ends.
enum class Ends { ok, fails, fails_late, killed, not_executable };

// Stand-in players in a directory of their own, which becomes the whole PATH. Each run
// appends "name file stdin stdout stderr" to the log, the streams as /proc shows them.
class Players {
 public:
  explicit Players(const std::map<std::string, Ends>& players)
      : path_("PATH", bin_.path()), log_(bin_ / "log") {
    for (auto& [name, ends] : players) {
      const std::string file = bin_ / name;
      std::string script =
          "#!/bin/sh\nr=/usr/bin/readlink\n"
          "echo \"" +
          name +
          " $* $($r /proc/$$/fd/0) $($r /proc/$$/fd/1) "
          "$($r /proc/$$/fd/2)\" >> " +
          log_ +
          "\n"
          "echo noise; echo noise >&2\n";
      script += ends == Ends::fails        ? "exit 3\n"
                : ends == Ends::fails_late ? "/bin/sleep 1.8; exit 3\n"
                : ends == Ends::killed     ? "kill -9 $$\n"
                                           : "exit 0\n";
      test::write_file(file, script);
      chmod(file.c_str(), ends == Ends::not_executable ? 0644 : 0755);
    }
  }
  std::string log() const { return test::read_file(log_); }

 private:
  TempDir bin_;
  ScopedEnv path_;
  std::string log_;
};

const std::vector<std::uint8_t> kWav = {'R', 'I', 'F', 'F', 1, 2, 3, 4};

TEST(SoundPlay, TriesPlayersInOrderUntilOneWorks) {
  struct Case {
    std::string what;
    std::map<std::string, Ends> players;
    std::vector<std::string> tried;
    bool message;
  };
  const Case cases[] = {
      {"pw-play first", {{"pw-play", Ends::ok}, {"paplay", Ends::ok}}, {"pw-play"}, false},
      {"pw-play failing, paplay working",
       {{"pw-play", Ends::fails}, {"paplay", Ends::ok}, {"aplay", Ends::ok}},
       {"pw-play", "paplay"},
       false},
      {"killed by a signal, then not executable",
       {{"pw-play", Ends::killed}, {"paplay", Ends::not_executable}, {"aplay", Ends::ok}},
       {"pw-play", "aplay"},
       false},
      {"only play", {{"play", Ends::ok}}, {"play"}, false},
      {"all fail",
       {{"pw-play", Ends::fails},
        {"paplay", Ends::fails},
        {"aplay", Ends::fails},
        {"play", Ends::fails}},
       {"pw-play", "paplay", "aplay", "play"},
       true},
      {"none installed", {{"ffplay", Ends::ok}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir cache;
    Players players(c.players);
    test::StderrCapture err;
    play(cache.path(), "pop", kWav);
    const std::string file = cache / "tessvane-pop.wav";
    std::string want;
    for (auto& name : c.tried) want += name + " " + file + " /dev/null /dev/null /dev/null\n";
    EXPECT_EQ(players.log(), want);
    EXPECT_EQ(err.text(), c.message ? kNoPlayer : "");
  }
}

TEST(SoundPlay, MessageOncePerPlay) {
  TempDir cache;
  Players players({});
  test::StderrCapture err;
  play(cache.path(), "shutter", kWav);
  play(cache.path(), "shutter", kWav);
  EXPECT_EQ(err.text(), kNoPlayer + kNoPlayer);
}

TEST(SoundPlay, EmptyBytesDoNothing) {
  TempDir cache;
  Players players({{"pw-play", Ends::ok}});
  test::StderrCapture err;
  play(cache / "sounds", "off", {});
  EXPECT_FALSE(fs::exists(cache / "sounds"));
  EXPECT_EQ(players.log(), "");
  EXPECT_EQ(err.text(), "");
}

TEST(SoundPlay, FileIsRewrittenOnlyWhenItsSizeDiffers) {
  TempDir cache;
  Players players({{"pw-play", Ends::ok}});
  const std::string dir = cache / "a/b/sounds";  // missing parents are made
  const std::string file = dir + "/tessvane-shutter.wav";

  play(dir, "shutter", kWav);
  ASSERT_EQ(test::read_file(file), std::string(kWav.begin(), kWav.end()));

  // Same size, other content: kept as it is.
  const std::string same_size = "SAMESIZE";
  test::write_file(file, same_size);
  play(dir, "shutter", kWav);
  EXPECT_EQ(test::read_file(file), same_size);

  // Another size: rewritten.
  test::write_file(file, "short");
  play(dir, "shutter", kWav);
  EXPECT_EQ(test::read_file(file), std::string(kWav.begin(), kWav.end()));
  EXPECT_EQ(players.log().size(),
            3 * ("pw-play " + file + " /dev/null /dev/null /dev/null\n").size());
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(SoundPlay, UnwritableFolderEndsSilently) {
  TempDir cache;
  Players players({{"pw-play", Ends::ok}});
  test::write_file(cache / "file", "x");
  test::StderrCapture err;
  play(cache / "file/sounds", "pop", kWav);  // a file where a folder should be
  EXPECT_EQ(players.log(), "");
  EXPECT_EQ(err.text(), "");
}

TEST(SoundPlay, NameCannotLeadOutOfTheFolder) {
  TempDir cache;
  Players players({{"pw-play", Ends::ok}});
  fs::create_directories(cache / "sounds/tessvane-..");
  play(cache / "sounds", "../../escaped", kWav);
  EXPECT_FALSE(fs::exists(cache / "escaped.wav"));
  EXPECT_TRUE(fs::exists(cache / "sounds/tessvane-.._.._escaped.wav"));
}

// A WAV header for `ms` of 16-bit mono at 44100 Hz, with its silence.
std::vector<std::uint8_t> silence(std::uint32_t ms) {
  const std::uint32_t data = 88200 / 1000 * ms;
  std::vector<std::uint8_t> wav = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                                   'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                   1,   0,   0x44, 0xac, 0,   0,   0x88, 0x58, 1,   0,   2,
                                   0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
  for (int k = 0; k < 4; ++k) {
    wav[4 + k] = std::uint8_t((36 + data) >> (8 * k));
    wav[40 + k] = std::uint8_t(data >> (8 * k));
  }
  wav.resize(44 + data, 0);
  return wav;
}

// Each player has the sound's length and a second of its own: a slow failure (1.8 s of a
// 3 s limit) leaves the next player all of its time, so the second slow failure is seen too.
TEST(SoundPlay, EachPlayerHasTheWholeTimeLimit) {
  TempDir cache;
  Players players({{"pw-play", Ends::fails_late}, {"paplay", Ends::fails_late}});
  test::StderrCapture err;
  play(cache.path(), "pop", silence(2000));
  const std::string file = cache / "tessvane-pop.wav";
  EXPECT_EQ(players.log(), "pw-play " + file + " /dev/null /dev/null /dev/null\npaplay " + file +
                               " /dev/null /dev/null /dev/null\n");
  EXPECT_EQ(err.text(), kNoPlayer);
}

// "R" running or sleeping, "Z" a zombie nobody reaped, "" gone.
std::string process_state(const std::string& pid) {
  const std::string stat = test::read_file("/proc/" + pid + "/stat");
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? "" : stat.substr(paren + 2, 1);
}

// A player stuck on a busy audio device holds the caller (the UI thread, for a region) only
// for the sound's length and a second; it is left to end by itself and reaped then.
TEST(SoundPlay, AStalledPlayerIsLeftRunningAfterTheSoundsLengthAndASecond) {
  TempDir cache, bin;
  test::write_file(bin / "pw-play",
                   "#!/bin/sh\necho $$ > " + bin / "pid" + "\nexec /bin/sleep 60\n");
  test::write_file(bin / "paplay", "#!/bin/sh\necho paplay >> " + bin / "log" + "\n");
  chmod((bin / "pw-play").c_str(), 0755);
  chmod((bin / "paplay").c_str(), 0755);
  ScopedEnv path("PATH", bin.path());
  test::StderrCapture err;

  const auto wav = capture_sound_wav("shutter");  // 10,584 samples: 240 ms
  const auto start = std::chrono::steady_clock::now();
  play(cache.path(), "shutter", wav);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1240ms);
  EXPECT_LT(took, 2500ms);

  // The sound may still come: no second player, no message.
  EXPECT_FALSE(fs::exists(bin / "log"));
  EXPECT_EQ(err.text(), "");
  std::string pid = test::read_file(bin / "pid");
  pid.erase(pid.find_last_not_of('\n') + 1);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(process_state(pid), "S");
  ::kill(std::stoi(pid), SIGKILL);
  EXPECT_TRUE(test::wait_until([&] { return process_state(pid).empty(); }, 5s))
      << "state " << process_state(pid);
}

// sox's play on ALSA's null device: a real player that exits 0 without a sound card.
TEST(SoundPlay, RealPlayerOnTheNullDevice) {
  if (!test::has_program("play")) GTEST_SKIP() << "sox's play is not installed";
  TempDir home, bin;
  test::write_file(home / ".asoundrc", "pcm.!default { type null }\n");
  fs::create_symlink("/usr/bin/play", bin / "play");
  ScopedEnv h("HOME", home.path()), p("PATH", bin.path()), driver("AUDIODRIVER", "alsa");
  const auto wav = silence(100);  // a real 0.1 s WAV
  test::StderrCapture err;
  play(home / "sounds", "pop", wav);
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(fs::exists(home / "sounds/tessvane-pop.wav"));
}

}  // namespace
}  // namespace tess::sound
