// Starts the stand-in portal on the session bus that the test has set up.
#pragma once

#include <memory>
#include <string>

#include "harness/harness.hpp"

namespace tess::test {

class StandInPortal {
 public:
  // mode: ok, cancel, refuse, no-uri, int-uri, bad-body, spoof, silent.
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

}  // namespace tess::test
