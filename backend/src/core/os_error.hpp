// The operating system's description of an error number, in the form the pages show:
// "Permission denied (os error 13)".
#pragma once

#include <string>

namespace tess {

std::string os_error_text(int error_number);

}  // namespace tess
