#include "linux/portal_screenshot.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "harness/harness.hpp"
#include "linux/portal_test_support.hpp"

namespace tess::wayland {
namespace {

using test::ScopedEnv;

// A final newline adds no empty element, so two logged requests give exactly two lines; empty text
// gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(PortalScreenshot, AnswersTheUriPathAndSendsTheRequestRight) {
  test::SessionBus bus;
  test::TempDir dir;
  test::StandInPortal portal("ok", "file:///tmp/Portal%20Shot.png", dir / "log");
  auto first = portal_screenshot();
  ASSERT_TRUE(first.ok()) << first.error() << portal.err();
  EXPECT_EQ(*first, "/tmp/Portal Shot.png");
  auto second = portal_screenshot();
  ASSERT_TRUE(second.ok()) << second.error();

  auto log = lines(test::read_file(dir / "log"));
  // Fatal on a mismatch, because log[0] and log[1] are indexed below.
  ASSERT_EQ(log.size(), 2u);
  const std::string pid = std::to_string(getpid());
  // Tokens count up within the process, the path names the caller's unique name.
  for (int i = 0; i < 2; ++i) {
    const std::string token = "tessvane_" + pid + "_";
    EXPECT_NE(log[i].find("\"token\": \"" + token), std::string::npos) << log[i];
    EXPECT_NE(log[i].find("\"parent\": \"\""), std::string::npos) << log[i];
    EXPECT_NE(log[i].find("\"interactive\": false, \"modal\": false"), std::string::npos);
  }
  // The searched text is 10 characters long, so `at` lands on the first character of the value,
  // which runs up to the next quote.
  auto token_of = [](const std::string& line) {
    auto at = line.find("\"token\": \"") + 10;
    return line.substr(at, line.find('"', at) - at);
  };
  auto a = token_of(log[0]), b = token_of(log[1]);
  // Only the step between the counters is compared, for example tessvane_4321_7 and then
  // tessvane_4321_8, since earlier calls in the same process may already have used up numbers.
  EXPECT_EQ(std::stoul(b.substr(b.rfind('_') + 1)), std::stoul(a.substr(a.rfind('_') + 1)) + 1);
}

TEST(PortalScreenshot, AnswerTexts) {
  const std::pair<const char*, std::string> cases[] = {
      {"cancel", "Screen capture was not permitted"},
      {"refuse", "Screen capture was not permitted"},
      {"no-uri", "The portal returned no screenshot"},
      {"int-uri", "The portal returned no screenshot"},
      {"bad-body", "Unreadable portal response: the answer has type (s) instead of (ua{sv})"},
      // A granted answer sent by another peer is ignored; the portal's refusal counts.
      {"spoof", "Screen capture was not permitted"},
  };
  for (const auto& [mode, text] : cases) {
    test::SessionBus bus;
    test::TempDir dir;
    test::StandInPortal portal(mode, "file:///tmp/x.png", dir / "log");
    auto path = portal_screenshot();
    ASSERT_FALSE(path.ok()) << mode << " gave " << *path;
    EXPECT_EQ(path.error(), text) << mode;
  }
}

// The portal grants the request here, so the failure comes from turning its URI into a path.
TEST(PortalScreenshot, UriErrorsPassThrough) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/x.png", "The portal returned a screenshot Tessvane cannot read"},
      {"file://", "Malformed screenshot location"},
  };
  for (const auto& [uri, text] : cases) {
    test::SessionBus bus;
    test::TempDir dir;
    test::StandInPortal portal("ok", uri, dir / "log");
    auto path = portal_screenshot();
    ASSERT_FALSE(path.ok()) << uri;
    EXPECT_EQ(path.error(), text);
  }
}

TEST(PortalScreenshot, NoPortalOnTheBus) {
  test::BareSessionBus bus;
  auto path = portal_screenshot();
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(),
            "The screenshot portal is unavailable: GDBus.Error:org.freedesktop.DBus.Error."
            "ServiceUnknown: The name org.freedesktop.portal.Desktop was not provided by any "
            ".service files");
}

TEST(PortalScreenshot, NoSessionBus) {
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  auto path = portal_screenshot();
  ASSERT_FALSE(path.ok());
  // rfind with position 0 matches only at the start, which makes this a prefix test; the next
  // check wants some detail after the prefix without fixing its wording.
  EXPECT_EQ(path.error().rfind("No session bus for the screenshot portal: ", 0), 0u)
      << path.error();
  EXPECT_GT(path.error().size(), std::string("No session bus for the screenshot portal: ").size());
}

TEST(PortalScreenshot, BusGoingAwayEndsTheWait) {
  test::SessionBus bus;
  test::TempDir dir;
  test::StandInPortal portal("silent", "", dir / "log");
  // portal_screenshot() blocks this thread, so the bus has to be stopped from another one.
  std::thread stopper([&] {
    // Not as soon as the portal has the call: the bus gone before the caller has the reply
    // is a portal that can't be reached.
    test::wait_until(
        [&] { return test::read_file(dir / "log").find("caller waits") != std::string::npos; });
    ::kill(bus.pid(), SIGTERM);
  });
  auto path = portal_screenshot();
  // Joined before the first ASSERT: returning early with a joinable thread would terminate the
  // whole test program.
  stopper.join();
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "The screenshot portal closed the request");
}

TEST(PortalScreenshot, PortalLeavingAfterItsReplyEndsTheWait) {
  test::SessionBus bus;
  test::TempDir dir;
  test::StandInPortal portal("vanish", "", dir / "log");
  bool in_time = false;
  auto path = test::answer_in_time(
      bus, [] { return portal_screenshot(); }, in_time);
  // Checked separately because a wait cut short by stopping the bus could end with the same error
  // text as the one expected below.
  EXPECT_TRUE(in_time) << "the wait outlived the portal";
  ASSERT_FALSE(path.ok()) << *path;
  EXPECT_EQ(path.error(), "The screenshot portal closed the request");
  EXPECT_NE(test::read_file(dir / "log"), "");
}

}  // namespace
}  // namespace tess::wayland
