#include "linux/portal_uri.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tess::wayland {
namespace {

struct Case {
  std::string uri;
  bool ok;
  std::string answer;  // the path, or the error text
};

TEST(PathFromUri, Table) {
  const std::string unreadable = "The portal returned a screenshot Tessvane cannot read";
  const std::string malformed = "Malformed screenshot location";
  const Case cases[] = {
      {"file:///tmp/Screen%20shot.png", true, "/tmp/Screen shot.png"},
      {"file://localhost/home/user/a.png", true, "/home/user/a.png"},
      {"file:///tmp/a.png", true, "/tmp/a.png"},
      {"file://", false, malformed},
      {"file://host-only", false, malformed},
      {"FILE:///tmp/a.png", false, unreadable},
      {"https://example.com/a.png", false, unreadable},
      {"", false, unreadable},
      {"file:///a%2Fb%2fc", true, "/a/b/c"},  // either case of hex digit
      {"file:///a+b.png", true, "/a+b.png"},  // '+' stays, not a blank
      {"file:///a%+9b", true, "/a\tb"},       // '+' and one digit is a number too
      {"file:///a%4", true, "/a%4"},          // only one byte follows
      {"file:///a%", true, "/a%"},
      {"file:///a%zz.png", true, "/a%zz.png"},  // not hexadecimal
      {"file:///a%4g", true, "/a%4g"},
      {"file:///%25%32%35", true, "/%25"},  // decoded once only
      {"file:///caf%C3%A9.png", true, "/caf\xC3\xA9.png"},
      {"file:///bad%FF.png", true, "/bad\xEF\xBF\xBD.png"},  // invalid UTF-8 becomes U+FFFD
      // A NUL would make the system calls see a shorter, different name.
      {"file:///tmp/shot.png%00/../../etc/passwd", false, malformed},
  };
  for (const auto& c : cases) {
    auto path = path_from_uri(c.uri);
    ASSERT_EQ(path.ok(), c.ok) << c.uri;
    EXPECT_EQ(c.ok ? *path : path.error(), c.answer) << c.uri;
  }
}

}  // namespace
}  // namespace tess::wayland
