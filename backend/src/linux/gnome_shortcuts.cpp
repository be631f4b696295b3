/*
 * Keeps the program's entries in GNOME's keybinding list by running gsettings as a child process.
 * Installing and removing both read the list as it stands, keep the foreign paths and write the
 * whole list back. An entry's keys are set before its path joins the new list, so one that fails
 * partway is left out. Reading captures the child's output through a pipe, while writing needs
 * just the exit status.
 */
#include "linux/gnome_shortcuts.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "core/gnome_keybinding.hpp"
#include "core/utf8.hpp"
#include "linux/child_process.hpp"
#include "linux/own_executable.hpp"
#include "linux/session.hpp"

namespace tess::gnome {
namespace {

// Every action that ever had an entry, "window" included, so that old entries go too.
constexpr const char* kAllActions[] = {"region", "fixed_region", "window", "fullscreen",
                                       "color",  "magnifier",    "ruler"};

// gsettings' standard output and error, with the null device as standard input.
std::optional<std::string> gsettings_output(std::vector<std::string> args) {
  args.insert(args.begin(), "gsettings");
  int pipe_fds[2];
  // Close-on-exec keeps the pipe ends from leaking into other children started meanwhile. The
  // copies that dup2 makes on 1 and 2 lack the flag, so gsettings can still write to them.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = -1;
  const int rc = child_process::spawn(pid, args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  if (rc == 0) {
    char buffer[4096];
    // Read to the end before waiting: a child blocked on a full pipe would never exit. The end
    // shows up as 0 only when no write end is open, which is why the parent closed its own first.
    for (;;) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      // A read interrupted by a signal gives -1 with EINTR and is tried again; any other error
      // ends the loop and keeps what has arrived.
      if (n > 0)
        out.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        break;
    }
  }
  ::close(pipe_fds[0]);
  // A failed spawn left no child, so there is nothing to wait for.
  if (rc != 0) return std::nullopt;
  (void)child_process::wait(pid);  // the status says nothing the printed list doesn't
  return out;
}

std::vector<std::string> read_foreign_paths() {
  auto printed = gsettings_output({"get", kListSchema, kListKey});
  if (!printed) return {};
  return foreign_paths(lossy_utf8(*printed));
}

bool write_paths(const std::vector<std::string>& paths) {
  return gsettings({"set", kListSchema, kListKey, quote_list(paths)});
}

std::optional<std::string> executable_path() {
  auto path = launcher_executable();
  if (!path) return std::nullopt;
  return lossy_utf8(path->string());
}

}  // namespace

bool gsettings(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.begin(), "gsettings");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = child_process::spawn(pid, all, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  return child_process::wait(pid) == 0;
}

void install_gnome(const std::vector<ShortcutPair>& pairs) {
  if (!linux_session::has_command("gsettings")) return;
  const auto executable = executable_path();
  if (!executable) return;
  install_gnome_for(*executable, pairs);
}

void install_gnome_for(const std::string& executable, const std::vector<ShortcutPair>& pairs) {
  if (!linux_session::has_command("gsettings")) return;
  std::vector<std::string> paths = read_foreign_paths();
  for (const auto& [action, shortcut] : pairs) {
    const auto accel = accelerator(shortcut);
    if (!accel) continue;
    const std::string target = entry_target(action);
    // The chain stops at the first key that can't be set. If "command" fails for one pair, its
    // "binding" is not tried and its path is not added, but the loop goes on with the next pair.
    if (gsettings({"set", target, "name", quote(entry_name(action))}) &&
        gsettings({"set", target, "command", quote(entry_command(executable, action))}) &&
        gsettings({"set", target, "binding", quote(*accel)}))
      paths.push_back(entry_path(action));
  }
  if (!write_paths(paths)) std::fputs("Tessvane: could not register GNOME shortcuts\n", stderr);
}

// Goes by kAllActions and not by the list, so an entry is reset even when the list no longer names
// it. A reset that fails doesn't stop the others.
void remove_gnome() {
  if (!linux_session::has_command("gsettings")) return;
  for (const char* action : kAllActions)
    (void)gsettings({"reset-recursively", entry_target(action)});
  (void)write_paths(read_foreign_paths());
}

}  // namespace tess::gnome
