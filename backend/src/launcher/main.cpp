// The program's entry: a later launch is handed to the running instance here, before the
// toolkit and web-view libraries are loaded (they cost more than the rest of its run).
// Otherwise the instance program takes over this process, with the same arguments.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/identity.hpp"
#include "shell/launch_handover.hpp"

namespace {

int report(const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", tess::identity::kStartFailure, error.c_str());
  return 101;
}

// The instance program lies beside this executable.
std::string instance_path() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, std::size_t(n));
  return path.substr(0, path.rfind('/') + 1) + tess::identity::kInstanceExecutable;
}

}  // namespace

int main(int argc, char** argv) {
  auto handed = tess::shell::hand_over_launch(tess::identity::kAppId,
                                              tess::shell::launch_arguments(argc, argv),
                                              tess::shell::launch_directory());
  if (!handed) return report(handed.error());
  if (*handed == tess::shell::HandOver::Delivered) return 0;
  std::string instance = instance_path();
  if (instance.empty()) return report(std::string("/proc/self/exe: ") + std::strerror(errno));
  ::execv(instance.c_str(), argv);
  return report(instance + ": " + std::strerror(errno));
}
