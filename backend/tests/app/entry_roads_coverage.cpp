// Runs after every entry road: prints which road reached which command and fails when one of
// the 25 page commands was reached by none. Skips when not every road ran.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace fs = std::filesystem;

namespace {

// Each road leaves a file with one line: its name, a colon and the commands its pages called.
// These lines are turned round into a map from command to roads, which is then printed in the
// order of this list. Before that, the test program is asked for its cases and each must have a
// file, so a partial run isn't taken for a gap in coverage. The exit code is 0 when all were
// reached, 1 when some were not and 2 for wrong arguments.
const char* const kCommands[] = {"is_snap",
                                 "copy_text",
                                 "start_tool",
                                 "set_format",
                                 "show_ruler",
                                 "get_capture",
                                 "get_preview",
                                 "reopen_main",
                                 "save_preview",
                                 "copy_capture",
                                 "set_language",
                                 "set_shortcut",
                                 "get_settings",
                                 "resize_ruler",
                                 "close_window",
                                 "set_autostart",
                                 "minimize_main",
                                 "complete_region",
                                 "open_save_folder",
                                 "set_capture_sound",
                                 "show_ruler_settings",
                                 "remember_ruler_size",
                                 "update_selection_size",
                                 "choose_save_directory",
                                 "open_tessvane_website"};

// Must differ from the 0, 1 and 2 that main also returns.
constexpr int kSkipped = 77;

// "Suite.Name" of every case that --gtest_list_tests prints.
std::vector<std::string> listed_roads(const std::string& program) {
  std::vector<std::string> roads;
  std::istringstream out(tess::test::run_capture({program, "--gtest_list_tests"}));
  std::string suite;
  for (std::string line; std::getline(out, line);) {
    // On a line of spaces only, the search gives npos, and npos + 1 is 0, so the whole line is
    // erased and then skipped.
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    std::string name = line.substr(line.find_first_not_of(' '));
    // Cuts the note that follows a parameterized name, as in "FullScreen/Tray  # GetParam() =
    // ...". Without such a note, find gives npos and the name stays whole.
    name = name.substr(0, name.find("  #"));
    // Suite lines start at the margin and keep their closing dot, so suite and case join without a
    // separator.
    if (line[0] != ' ') {
      suite = name;
      continue;
    }
    roads.push_back(suite + name);
    // A slash would split the file name into folders. "Entries/ToolRoad.FullScreen/Tray" becomes
    // "Entries_ToolRoad.FullScreen_Tray", the same replacement the roads make when they write
    // their files. If the two differ, finished roads count as not run.
    std::replace(roads.back().begin(), roads.back().end(), '/', '_');
  }
  return roads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROADS_FOLDER ROADS_TEST_PROGRAM\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  std::vector<std::string> missing_roads;
  for (const auto& road : listed_roads(argv[2]))
    if (!fs::exists(folder / (road + ".calls"))) missing_roads.push_back(road);
  if (!missing_roads.empty()) {
    std::printf("not every road ran; not run:");
    for (const auto& r : missing_roads) std::printf(" %s", r.c_str());
    std::printf("\n");
    return kSkipped;
  }

  std::map<std::string, std::set<std::string>> reached;  // command -> roads
  for (const auto& file : fs::directory_iterator(folder)) {
    std::ifstream in(file.path());
    std::string line;
    std::getline(in, line);
    // Command names hold no colon, so the last one ends the road's name. A file without a colon is
    // passed over; a road that called nothing has an empty tail and adds nothing.
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    std::istringstream commands(line.substr(colon + 1));
    for (std::string c; commands >> c;) reached[c].insert(line.substr(0, colon));
  }
  int unreached = 0;
  for (const char* command : kCommands) {
    // Indexing adds an empty set for a command no road reached, so the count below is 0 and needs
    // no separate lookup.
    const auto& roads = reached[command];
    std::printf("%-22s %zu road(s)", command, roads.size());
    for (const auto& r : roads) std::printf("\n    %s", r.c_str());
    std::printf("\n");
    if (roads.empty()) {
      std::printf("  ^ reached by no road\n");
      ++unreached;
    }
  }
  // Both 25s stand for the length of kCommands and must change with it. With two unreached it
  // prints "23 of 25".
  std::printf("%d of 25 commands reached from their pages\n", 25 - unreached);
  return unreached == 0 ? 0 : 1;
}
