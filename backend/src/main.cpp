#include "app/environment.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
  tess::app::prepare_environment();
  return tess::app::run(argc, argv);
}
