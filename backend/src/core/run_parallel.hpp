// Threads kept for parallel work: starting threads is slow on some VMs (about a millisecond
// each), and a screenshot or a save would otherwise start a set of them every time.
#pragma once

#include <functional>

namespace tess {

// Runs work(0) on the calling thread and work(1) ... work(threads - 1) on kept threads, and
// returns when every call has returned. Threads are started only when none is idle and are
// kept for later runs, so nested or concurrent runs never wait for one another's threads.
void run_parallel(unsigned threads, const std::function<void(unsigned)>& work);

}  // namespace tess
