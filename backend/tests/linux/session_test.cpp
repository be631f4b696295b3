/*
 * Checks the session probes and the command lookup by setting environment variables and comparing
 * the answers. The two probes are driven by tables, while the lookup walks a PATH made of
 * temporary directories and also depends on the current directory.
 */
#include "linux/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "harness/harness.hpp"

namespace tess::linux_session {
namespace {

using test::ScopedEnv;
using opt = std::optional<std::string>;

// An empty optional means the variable is unset, which differs from set but empty: the first two
// rows of the table turn on that.
struct SessionCase {
  opt force, wayland_display, session_type;
  bool wayland;
};

TEST(Session, WaylandProbe) {
  const SessionCase cases[] = {
      {"", "wayland-0", {}, false},  // forcing X11 wins, even when empty
      {{}, "", {}, true},            // an empty WAYLAND_DISPLAY still counts
      {{}, {}, "Wayland", true},     // case-insensitive
      {{}, {}, "wayland ", false},   // exactly seven characters
      {{}, {}, "x11", false},
      {{},
       {},
       std::string("wayl\xff"
                   "nd"),
       false},  // not UTF-8
      {{}, {}, {}, false},
  };
  for (const auto& c : cases) {
    // All three variables are set or unset for every row, so the session running the tests can't
    // influence the result.
    ScopedEnv a("TESSVANE_FORCE_X11_CAPTURE", c.force), b("WAYLAND_DISPLAY", c.wayland_display),
        d("XDG_SESSION_TYPE", c.session_type);
    EXPECT_EQ(is_wayland_session(), c.wayland) << c.session_type.value_or("(unset)");
  }
}

// GNOME counts in either case and as part of a longer entry, but a value that is not UTF-8 fails
// even though it contains the word.
TEST(Session, GnomeProbe) {
  const std::pair<opt, bool> cases[] = {
      {{}, false},
      {"KDE", false},
      {"ubuntu:GNOME", true},
      {"GNOME-Classic:GNOME", true},
      {"gnome-flashback-metacity", true},
      {std::string("GNOME\xc3"), false},
  };
  for (const auto& [value, gnome] : cases) {
    ScopedEnv e("XDG_CURRENT_DESKTOP", value);
    EXPECT_EQ(is_gnome_session(), gnome) << value.value_or("(unset)");
  }
}

TEST(Session, HasCommandWalksPathInOrder) {
  test::TempDir a, b, cwd;
  test::write_file(b / "prog", "");  // no execute bit: still counts
  chmod((b / "prog").c_str(), 0644);
  mkdir((a / "dirprog").c_str(), 0755);  // a directory of that name does not
  test::write_file(cwd / "here", "");
  // The link lives in the first directory and its target in the last, so finding it shows that
  // links are followed.
  symlink((b / "prog").c_str(), (a / "link").c_str());

  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  {
    ScopedEnv p("PATH", a.path() + "::" + b.path());
    EXPECT_TRUE(has_command("prog"));
    EXPECT_TRUE(has_command("link"));
    EXPECT_TRUE(has_command("here"));  // the empty element is the current directory
    EXPECT_FALSE(has_command("dirprog"));
    EXPECT_FALSE(has_command("absent"));
  }
  {
    ScopedEnv p("PATH", a.path() + ":" + b.path());
    EXPECT_FALSE(has_command("here"));
  }
  {
    ScopedEnv p("PATH", std::nullopt);
    EXPECT_FALSE(has_command("prog"));
  }
  // The working directory belongs to the whole process, so it is put back for later tests and
  // before the temporary directory goes away.
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
}  // namespace tess::linux_session
