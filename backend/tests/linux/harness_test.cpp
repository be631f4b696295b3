/*
 * Tests the test harness itself: its X server and session bus have to answer real client programs
 * and be gone after their scope, and run_capture has to return output and exit status or throw
 * when a program hangs.
 */
#include "harness/harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>

namespace tess::test {
namespace {

TEST(Harness, XvfbAndBusAnswerAndStop) {
  // Kept outside the block, because the objects that know the ids are gone when they are checked.
  pid_t x, bus;
  {
    XServer server(640, 480);
    SessionBus session;
    x = server.pid();
    bus = session.pid();
    int status = -1;
    std::string info = run_capture({"xdpyinfo", "-display", server.display()}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(info.find("640x480"), std::string::npos);
    std::string names = run_capture({"dbus-send", "--session", "--print-reply",
                                     "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.ListNames"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(names.find("org.freedesktop.DBus"), std::string::npos);
  }
  // Signal 0 sends nothing and only asks whether the process exists. A child that ended but was
  // not waited for still exists, so this also needs the harness to reap it.
  EXPECT_NE(::kill(x, 0), 0);
  EXPECT_NE(::kill(bus, 0), 0);
}

TEST(Harness, ExternalCallsAnswerOrNameTheirHang) {
  struct Case {
    std::vector<std::string> argv;
    const char* out;
    int status;
  } cases[] = {{{"printf", "a b"}, "a b", 0}, {{"false"}, "", 1}};
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(run_capture(c.argv, &status, 5s), c.out) << c.argv[0];
    EXPECT_EQ(status, c.status) << c.argv[0];
  }
  // A call that never ends fails by name instead of holding the test until ctest kills it.
  try {
    run_capture({"sleep", "613"}, nullptr, 200ms);
    ADD_FAILURE() << "a hung call answered";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("`sleep 613` did not finish"), std::string::npos)
        << e.what();
  }
  int found = -1;
  // Matches the whole command line, so it has to stay the same as the call above. pgrep exits with
  // 1 when nothing matches.
  run_capture({"pgrep", "-x", "-f", "sleep 613"}, &found);
  EXPECT_EQ(found, 1) << "the hung call was left running";
}

}  // namespace
}  // namespace tess::test
