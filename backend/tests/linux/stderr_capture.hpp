// Redirects this process's standard error into a file while alive, for tests that check
// the lines a background thread or a library prints.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness/harness.hpp"

namespace tess::test {

class StderrCapture {
 public:
  StderrCapture() : dir_(), path_(dir_ / "stderr") {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::fflush(stderr);
    return read_file(path_);
  }

 private:
  TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

}  // namespace tess::test
