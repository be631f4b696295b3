#pragma once

namespace tess::app {

// Adjusts the web view's environment, noting the user's values of what it changes for the
// programs the process starts; call while the process has one thread.
void prepare_environment();

// Screen-sized buffers of this process (captures, the kept preview) go back to the system when
// freed. glibc otherwise raises its mmap threshold past the first one freed and serves the next
// from the arena of whichever worker thread asks: each arena then keeps a screen's worth that it
// never trims, and new threads bring new arenas. Call while the process has one thread.
void return_large_blocks_when_freed();

// Blocks of this size and above are mapped on their own.
inline constexpr int kOwnMappingBytes = 2 << 20;

}  // namespace tess::app
