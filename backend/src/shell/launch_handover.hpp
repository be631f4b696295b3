// Handing a launch to the running instance over the session bus. GIO only: the launcher
// links this without the toolkit, so that a later launch never loads GTK or WebKit.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"

namespace tess::shell {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstancePath = "/org/SingleInstance/DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";

enum class HandOver {
  Delivered,   // the running instance took the launch
  NoInstance,  // nobody owns the name: this process may become the instance
};

// Calls ExecuteCallback on the owner of `bus_name`, without starting a service for it. An
// argument that is not valid UTF-8 goes as an empty text.
// An error means the bus could not be reached or the owner did not answer.
Result<HandOver> hand_over_launch(const std::string& bus_name, const std::vector<std::string>& args,
                                  const std::string& working_dir);

// The arguments byte for byte, so that one that is not UTF-8 can be told from any option.
std::vector<std::string> launch_arguments(int argc, char** argv);
// The current directory, invalid UTF-8 replaced.
std::string launch_directory();

}  // namespace tess::shell
