#include "linux/sound.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/wav_length.hpp"
#include "linux/child_process.hpp"
#include "linux/session.hpp"

namespace tess::sound {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlayers[] = {"pw-play", "paplay", "aplay", "play"};

// Written beside the target and renamed over it, so a player running at the same time
// never sees a half-written file.
bool store(const fs::path& file, const std::vector<std::uint8_t>& wav) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (!ec && size == wav.size()) return true;

  static std::atomic<unsigned> serial{0};
  fs::path tmp = file;
  tmp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The name comes from the settings file: a separator in it must not lead out of `dir`.
std::string file_part(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name;
}

enum class Played { yes, failed, still_running };

// The player with all three standard streams on the null device, waited for `limit` at
// most: one stuck on a busy audio device is left to end by itself.
Played run_player(const char* program, const fs::path& file, std::chrono::milliseconds limit) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = child_process::spawn(pid, {program, file.string()}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Played::failed;
  const auto ended = child_process::wait_until(pid, std::chrono::steady_clock::now() + limit);
  if (!ended) return Played::still_running;
  return *ended == 0 ? Played::yes : Played::failed;
}

}  // namespace

void play(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& wav) {
  if (wav.empty()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return;
  const fs::path file = dir / ("tessvane-" + file_part(name) + ".wav");
  if (!store(file, wav)) return;

  // The caller may be the UI thread: each player holds it the sound's length and a second at most.
  const auto limit = wav_length(wav) + std::chrono::seconds(1);
  for (const char* player : kPlayers) {
    if (!linux_session::has_command(player)) continue;
    // Still running is no failure: the sound may yet come, and a second player would repeat it.
    if (run_player(player, file, limit) != Played::failed) return;
  }
  std::fputs(
      "Tessvane: no audio player found (install pipewire-bin, pulseaudio-utils or alsa-utils)\n",
      stderr);
}

}  // namespace tess::sound
