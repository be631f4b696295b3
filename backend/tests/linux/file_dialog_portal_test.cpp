#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "harness/bare_bus.hpp"
#include "harness/harness.hpp"
#include "linux/file_dialog.hpp"
#include "linux/stand_in_portal.hpp"

namespace tess::file_dialog {
namespace {

namespace fs = std::filesystem;
using test::PortalScript;

// Stands for the toolkit's chooser: says it was asked and answers a fixed path.
class RecordingFallback final : public Backend {
 public:
  // Keeps a borrowed pointer: the list belongs to the fixture and has to outlive this object.
  explicit RecordingFallback(std::vector<std::string>* asked) : asked_(asked) {}
  Choice save_file(const SaveDialog& request) override {
    asked_->push_back("save " + request.title + " " + request.proposed_name);
    // A path no portal script in these tests answers with, so a result shows which side it came
    // from.
    return std::optional<fs::path>("/from/fallback.png");
  }
  Choice choose_folder(const FolderDialog& request) override {
    asked_->push_back("folder " + request.title);
    return std::optional<fs::path>("/from/fallback");
  }

 private:
  std::vector<std::string>* asked_;
};

SaveDialog save_request(const fs::path& folder) {
  return SaveDialog{"Save (Tess)vane as", folder, "Tessvane_2026-12-16_07-05-00.png", "PNG", "png"};
}

// Flattens the three outcomes of a Choice into one comparable text: an error, a value without a
// path (the user cancelled), or a value with a path. The error has to be tested first, since only
// a successful Choice may be dereferenced.
std::string describe(const Choice& choice) {
  if (!choice) return "error: " + choice.error();
  return choice->has_value() ? "path: " + (*choice)->native() : "cancelled";
}

class PortalDialogs : public testing::Test {
 protected:
  // Declared first, so the bus runs before the dialogs are made and is the last member to go.
  test::BareSessionBus bus;
  test::TempDir dir;
  // Declared before dialogs, whose fallback writes into it through a pointer.
  std::vector<std::string> fallback_asked;
  FileDialogs dialogs{std::make_unique<RecordingFallback>(&fallback_asked)};
};

TEST_F(PortalDialogs, SaveFileAsksThePortalWithTheRequestsOptions) {
  // Only "shots" is made. The second case starts two levels below it, in folders that do not
  // exist, and still expects "shots", the nearest existing parent.
  fs::create_directories(dir / "shots");
  struct Case {
    fs::path start;
    std::string current_folder;  // with its NUL
  } cases[] = {
      {dir / "shots", dir / "shots" + std::string(1, '\0')},
      // The save folder is made only when something is saved into it.
      {dir / "shots/Tessvanes/later", dir / "shots" + std::string(1, '\0')},
  };
  // One portal serves both cases, so its list of calls lines up with the cases by index.
  test::StandInPortal portal(PortalScript::respond(1));
  for (const Case& c : cases) {
    // The script cancels each dialog, and this still passes: a cancelled dialog is a Choice
    // without a path, not an error.
    ASSERT_TRUE(dialogs.save_file(save_request(c.start)));
  }
  std::vector<test::PortalCall> calls = portal.calls();
  // Has to stop the test on a mismatch, because the code below indexes both cases and calls by
  // position.
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const test::PortalCall& call = calls[i];
    SCOPED_TRACE(cases[i].start);
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.parent_window, "");
    EXPECT_EQ(call.title, "Save (Tess)vane as");
    EXPECT_EQ(call.text("current_name"), "Tessvane_2026-12-16_07-05-00.png");
    // The comparison covers the closing NUL as well. The expected text adds it with std::string(1,
    // '\0'), because a plain "\0" literal would be read as an empty string and add nothing.
    EXPECT_EQ(call.bytes("current_folder"), cases[i].current_folder);
    // The label "PNG" and the bare extension "png" of save_request become one named filter with
    // the pattern '*.png', and the same filter is preselected.
    EXPECT_EQ(call.printed("filters"), "[('PNG', [(0, '*.png')])]");
    EXPECT_EQ(call.printed("current_filter"), "('PNG', [(0, '*.png')])");
    EXPECT_EQ(call.printed("modal"), "true");
    EXPECT_EQ(call.printed("directory"), "<absent>");
  }
  // Each request has a token of its own.
  std::string prefix = "tessvane_" + std::to_string(::getpid()) + "_";
  std::string first = calls[0].text("handle_token"), second = calls[1].text("handle_token");
  // rfind with start 0 can only match at the very beginning, so this is a "starts with" test. It
  // also makes the substr calls below valid.
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  ASSERT_EQ(second.rfind(prefix, 0), 0u) << second;
  // Compares the two numbers with each other and not with fixed values, so it does not matter
  // where the counter stands when this test runs. With process id 4711, "tessvane_4711_5" has to
  // be followed by "tessvane_4711_6".
  EXPECT_EQ(std::stoul(second.substr(prefix.size())), std::stoul(first.substr(prefix.size())) + 1);
  EXPECT_TRUE(fallback_asked.empty());
}

TEST_F(PortalDialogs, SaveFileGivesWhatThePortalAnswered) {
  struct Case {
    const char* what;
    PortalScript script;
    // In the form that describe() gives.
    std::string expected;
  } cases[] = {
      {"chosen file with blanks",
       PortalScript::respond(0, {"file:///home/u/My%20Shots/shot%201.png"}),
       "path: /home/u/My Shots/shot 1.png"},
      {"cancelled", PortalScript::respond(1), "cancelled"},
      // What GTK's back end answers when the dialog is closed with Escape.
      {"ended otherwise", PortalScript::respond(2), "cancelled"},
      {"unknown code", PortalScript::respond(3), "error: The file dialog ended without a choice"},
      {"not a local file", PortalScript::respond(0, {"https://example.org/shot.png"}),
       "error: The file dialog chose a place that is not a local file"},
      {"no uris", PortalScript::respond(0), "error: The file dialog returned no file"},
      {"answer before the method reply",
       PortalScript::respond(0, {"file:///tmp/early.png"}).before_reply(), "path: /tmp/early.png"},
      {"answer on the portal's own request path",
       PortalScript::respond(0, {"file:///tmp/legacy.png"}).on_its_own_path(),
       "path: /tmp/legacy.png"},
      {"another peer answers first",
       PortalScript::respond(0, {"file:///tmp/real.png"}).after_a_spoof(), "path: /tmp/real.png"},
      {"portal leaves without answering", PortalScript::failing(PortalScript::Answer::Vanish),
       "error: The portal went away before it answered"},
  };
  for (const Case& c : cases) {
    test::StandInPortal portal(c.script);
    EXPECT_EQ(describe(dialogs.save_file(save_request(dir.path()))), c.expected) << c.what;
    // Exactly one call: an error or a portal that vanished does not make the dialog be asked for
    // again.
    EXPECT_EQ(portal.calls().size(), 1u) << c.what;
  }
  // A portal that showed its dialog is the answer, whatever it said.
  EXPECT_TRUE(fallback_asked.empty());
}

TEST_F(PortalDialogs, ChooseFolderOpensADirectoryChooser) {
  fs::create_directories(dir / "Pictures");
  struct Case {
    PortalScript script;
    std::string expected;
  } cases[] = {
      {PortalScript::respond(0, {"file:///home/u/Saved%20Shots"}), "path: /home/u/Saved Shots"},
      {PortalScript::respond(1), "cancelled"},
  };
  for (const Case& c : cases) {
    test::StandInPortal portal(c.script);
    // "Tessvanes" does not exist below "Pictures", so the current_folder checked below is
    // "Pictures", as for a save.
    Choice choice =
        dialogs.choose_folder({"Choose default save location", dir / "Pictures/Tessvanes"});
    EXPECT_EQ(describe(choice), c.expected);
    std::vector<test::PortalCall> calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    // A folder is chosen through OpenFile with the directory option set, not through a method of
    // its own.
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "Choose default save location");
    EXPECT_EQ(calls[0].printed("directory"), "true");
    EXPECT_EQ(calls[0].printed("multiple"), "false");
    EXPECT_EQ(calls[0].bytes("current_folder"), dir / "Pictures" + std::string(1, '\0'));
    EXPECT_EQ(calls[0].printed("filters"), "<absent>");
  }
  EXPECT_TRUE(fallback_asked.empty());
}

TEST_F(PortalDialogs, FallsBackWhenNoPortalShowsTheDialog) {
  {
    // Nothing owns the portal name and nothing can be started for it.
    EXPECT_EQ(describe(dialogs.save_file(save_request(dir.path()))), "path: /from/fallback.png");
    // A title that differs from the other tests' titles, to see that the fallback gets the
    // caller's text unchanged.
    EXPECT_EQ(describe(dialogs.choose_folder({"Kies standaard opslaglocatie", dir.path()})),
              "path: /from/fallback");
  }
  {
    // A portal without a file chooser refuses the call.
    test::StandInPortal portal(PortalScript::failing(PortalScript::Answer::RefuseCall));
    // Here the portal is on the bus but refuses, which has to end in the same fallback as no
    // portal at all.
    EXPECT_EQ(describe(dialogs.save_file(save_request(dir.path()))), "path: /from/fallback.png");
  }
  // One entry for each of the three requests, in call order: none was dropped and none was asked
  // twice.
  EXPECT_EQ(fallback_asked,
            (std::vector<std::string>{"save Save (Tess)vane as Tessvane_2026-12-16_07-05-00.png",
                                      "folder Kies standaard opslaglocatie",
                                      "save Save (Tess)vane as Tessvane_2026-12-16_07-05-00.png"}));
}

TEST_F(PortalDialogs, WithoutPortalOrFallbackSaysSo) {
  FileDialogs bare(nullptr);
  Choice choice = bare.save_file(save_request(dir.path()));
  ASSERT_FALSE(choice);
  // Only the start is fixed. What follows is the reason the portal could not be used, which this
  // test leaves open.
  EXPECT_EQ(choice.error().rfind("No file dialog could be shown: No desktop portal: ", 0), 0u)
      << choice.error();
}

TEST_F(PortalDialogs, WaitingDoesNotRunTheCallersMainLoop) {
  // A command waits for the dialog on the UI thread; the app's own loop must stay still.
  bool ran = false;
  // g_idle_add attaches to the default main context. If the wait ran that context, the callback
  // would fire and set the flag.
  guint idle = g_idle_add(
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // Keeps the source attached after it has run, so g_source_remove below still finds it. It
        // has to be removed there because it points at a local variable.
        return G_SOURCE_CONTINUE;
      },
      &ran);
  test::StandInPortal portal(PortalScript::respond(0, {"file:///tmp/a.png"}));
  EXPECT_EQ(describe(dialogs.save_file(save_request(dir.path()))), "path: /tmp/a.png");
  EXPECT_FALSE(ran);
  // One turn without blocking. Without this counter-check, a source that was never attached would
  // pass the test too.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(ran);  // the source was live all along
  g_source_remove(idle);
}

}  // namespace
}  // namespace tess::file_dialog
