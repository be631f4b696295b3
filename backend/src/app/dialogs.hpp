#pragma once

#include "linux/file_dialog.hpp"

namespace tess::app {

// The save and folder dialogs: the portal's, else GTK's own. UI thread.
file_dialog::Backend& dialogs();

}  // namespace tess::app
