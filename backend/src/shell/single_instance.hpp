// One running instance per session: the first owns the bus name and serves later launches
// on a thread of its own; a later launch hands its arguments over and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "shell/launch_handover.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

namespace tess::shell {

class SingleInstance {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string working_dir)>;

  // Owns `bus_name` and serves it; null when another process owns it already.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::string& bus_name,
                                                       Callback callback);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  struct Shared;

 private:
  SingleInstance() = default;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace tess::shell
