/*
 * Runs two process-wide preparations before any application code, then returns the application's
 * result as the exit status; a test-hook build also passes two hook functions into the run.
 */
#include "app/environment.hpp"
#include "app/startup.hpp"
#ifdef TESSVANE_TEST_HOOK
#include <cstdlib>

#include "core/stage_marks.hpp"
#include "testhook/command_hook.hpp"
#endif

int main(int argc, char** argv) {
  tess::app::prepare_environment();
  tess::app::return_large_blocks_when_freed();
#ifdef TESSVANE_TEST_HOOK
  // Tests that measure a tool start ask for its timestamps here.
  if (const char* marks = std::getenv("TESSVANE_STAGE_MARKS")) tess::stage_marks::open(marks);
  return tess::app::run(argc, argv, tess::testhook::serve, tess::testhook::record_page_calls);
#else
  return tess::app::run(argc, argv);
#endif
}
