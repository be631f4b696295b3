// Starts the stand-in portal on the session bus that the test has set up.
#pragma once

#include <signal.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace tess::test {

class StandInPortal {
 public:
  // mode: ok, cancel, refuse, no-uri, int-uri, bad-body, spoof, silent, vanish (replies to
  // the call, then exits).
  StandInPortal(const std::string& mode, const std::string& uri, const std::string& log)
      : child_({"/usr/bin/python3",
                source_dir() + "/backend/tests/linux/fixtures/stand_in_portal.py", mode, uri,
                log}) {
    if (!wait_until([&] { return child_.out().find("ready") != std::string::npos; }))
      throw std::runtime_error("stand-in portal did not start: " + child_.err());
  }
  std::string err() const { return child_.err(); }

 private:
  Child child_;
};

// Runs `request` on a thread of its own and answers its result. A wait that has not ended
// within the limit is ended by stopping the bus, so that a hang fails the test (`in_time`
// false) instead of stalling it.
template <class Request>
auto answer_in_time(const SessionBus& bus, Request request, bool& in_time,
                    std::chrono::milliseconds limit = 10s) {
  auto answer = std::async(std::launch::async, std::move(request));
  in_time = answer.wait_for(limit) == std::future_status::ready;
  if (!in_time) ::kill(bus.pid(), SIGTERM);
  return answer.get();
}

// A session bus that starts no services on demand, so that no installed portal answers.
class BareSessionBus {
 public:
  BareSessionBus() {
    write_file(dir_ / "bus.conf",
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\"><allow "
               "send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>");
    child_ = std::make_unique<Child>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + (dir_ / "bus.conf"), "--nofork", "--print-address=1"});
    if (!wait_until([&] { return child_->out().find('\n') != std::string::npos; }))
      throw std::runtime_error("dbus-daemon did not start: " + child_->err());
    std::string address = child_->out();
    env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS",
                                       address.substr(0, address.find('\n')));
  }

 private:
  TempDir dir_;
  std::unique_ptr<Child> child_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace tess::test
