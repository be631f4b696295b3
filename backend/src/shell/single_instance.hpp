// One running instance per session: the first owns the bus name and serves later launches
// on a thread of its own; a later launch hands its arguments over and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

namespace tess::shell {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstancePath = "/org/SingleInstance/DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";

class SingleInstance {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string working_dir)>;

  // Owns `bus_name` and serves it; null when another process owns it already.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::string& bus_name,
                                                       Callback callback);
  // Hands a launch to the instance that owns `bus_name`.
  static Status hand_over(const std::string& bus_name, const std::vector<std::string>& args,
                          const std::string& working_dir);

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
