#pragma once

namespace tess::app {

// Adjusts the web view's environment; call while the process has one thread.
void prepare_environment();

}  // namespace tess::app
