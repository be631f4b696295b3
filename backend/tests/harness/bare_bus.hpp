// A private session bus that can start no services: a machine where nothing answers
// a name unless a test owns it. The stock session bus would start the installed desktop
// portal on the first call to it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "harness/harness.hpp"

namespace tess::test {

class BareSessionBus {
 public:
  BareSessionBus() {
    write_file(dir_ / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=" +
                   dir_.path() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf"), "--nofork",
                                 "--nopidfile", "--print-address=1"});
    if (!wait_until([&] { return daemon_->out().find('\n') != std::string::npos; })) {
      throw std::runtime_error("dbus-daemon did not report an address: " + daemon_->err());
    }
    std::string out = daemon_->out();
    address_ = out.substr(0, out.find('\n'));
    env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::unique_ptr<Child> daemon_;
  std::string address_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace tess::test
