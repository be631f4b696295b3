#include "harness/harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace tess::test {
namespace {

TEST(Harness, XvfbAndBusAnswerAndStop) {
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
  EXPECT_NE(::kill(x, 0), 0);
  EXPECT_NE(::kill(bus, 0), 0);
}

}  // namespace
}  // namespace tess::test
