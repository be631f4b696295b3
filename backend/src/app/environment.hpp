#pragma once

namespace tess::app {

// Adjusts the web view's environment, noting the user's values of what it changes for the
// programs the process starts; call while the process has one thread.
void prepare_environment();

}  // namespace tess::app
