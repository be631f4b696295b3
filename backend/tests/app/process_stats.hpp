// Counters of a running process read from /proc, for the tests that watch the program.
#pragma once

#include <sys/types.h>

#include <sstream>
#include <string>

#include "harness/harness.hpp"

namespace tess::test {

// Pages the process touched for the first time since it started (minflt of /proc/PID/stat).
inline long long minor_faults(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 10 && in >> field;) ++i;
  long long faults = 0;
  in >> faults;
  return faults;
}

}  // namespace tess::test
