// Counters of a running process read from /proc, for the tests that watch the program.
#pragma once

#include <sys/types.h>

#include <sstream>
#include <string>
#include <vector>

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

// The processes `pid`'s main thread started (WebKit's web and network processes).
inline std::vector<pid_t> children_of(pid_t pid) {
  std::istringstream in(
      read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> out;
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

// The web process among them, or 0 while there is none.
inline pid_t web_process_of(pid_t program) {
  for (pid_t pid : children_of(program))
    if (read_file("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) == 0)
      return pid;
  return 0;
}

}  // namespace tess::test
