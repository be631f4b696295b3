#include "app/environment.hpp"
#include "app/startup.hpp"
#ifdef TESSVANE_TEST_HOOK
#include "testhook/command_hook.hpp"
#endif

int main(int argc, char** argv) {
  tess::app::prepare_environment();
#ifdef TESSVANE_TEST_HOOK
  return tess::app::run(argc, argv, tess::testhook::serve);
#else
  return tess::app::run(argc, argv);
#endif
}
