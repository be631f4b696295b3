// With no portal on the bus the dialogs come from GTK's own chooser. xdotool plays the user.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "harness/bare_bus.hpp"
#include "harness/harness.hpp"
#include "linux/file_dialog.hpp"
#include "shell/file_dialog_gtk.hpp"

namespace tess::file_dialog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shows the save and folder dialogs on a test X server and bus, has a second thread type into
// them, and compares each answer as text. The suite's set-up prepares one environment and starts
// GTK in it; each test then gets its own folder and dialogs object. A test gives drive a window
// title, a key script and a call that shows the dialog, and gets that call's Choice back. This
// function turns the Choice into one string, so an error, a cancel and a path differ in a single
// comparison.
std::string describe(const Choice& choice) {
  if (!choice) return "error: " + choice.error();
  return choice->has_value() ? "path: " + (*choice)->native() : "cancelled";
}

// xdotool reads the name as a regular expression. Unescaped, the parentheses in "Save (Tess)vane
// as" would form a group and the real title would not match; escaped, they become \( and \).
std::string regex_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("()[]{}.*+?^$|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

class GtkFallback : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new test::TempDir;
    // The chooser remembers recent files and reads its settings; keep both to ourselves.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      // GLib caches these folders on first use, so they are set before GTK starts.
      g_setenv(name, home_->path().c_str(), TRUE);
    }
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // xdotool reaches X windows only, so GTK must not pick another backend.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    x_ = new test::XServer(1280, 800);
    bus_ = new test::BareSessionBus;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete bus_;
    delete x_;
    delete home_;
  }

  // Shows the dialog on this (the UI) thread while another thread types `keys` into the
  // window titled `title`. Gives up on the dialog after 60 s so a lost window fails the test.
  Choice drive(const std::string& title, const std::vector<std::vector<std::string>>& keys,
               const std::function<Choice()>& show) {
    // The flag is atomic, while problem is a plain string: the typing thread writes it and this
    // thread reads it only after the join.
    std::atomic<bool> typed{false};
    std::string problem;
    std::thread user([&] {
      int status = -1;
      std::string id;
      test::wait_until(
          [&] {
            id = test::run_capture(
                {"xdotool", "search", "--onlyvisible", "--name", "^" + regex_escaped(title) + "$"},
                &status);
            // xdotool prints one id per line, so "12\n34" gives "12"; without a newline the whole
            // text stays.
            id = id.substr(0, id.find('\n'));
            return status == 0 && !id.empty();
          },
          40s);
      // The search ends before the 60 s guard, which then closes a dialog nobody typed into and
      // lets show() return.
      if (id.empty()) {
        problem = "no window titled " + title;
        return;
      }
      test::run_capture({"xdotool", "windowfocus", "--sync", id}, &status);
      for (const auto& step : keys) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), step.begin(), step.end());
        test::run_capture(argv, &status);
        if (status != 0) problem = "xdotool failed at " + step.front();
      }
      typed = true;
    });
    bool timed_out = false;
    // The guard runs from the main loop that show() keeps turning, on this same thread, so
    // timed_out needs no lock.
    guint guard = g_timeout_add_seconds(60, on_give_up, &timed_out);
    Choice choice = show();
    g_source_remove(guard);
    user.join();
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(typed) << problem;
    EXPECT_EQ(problem, "");
    EXPECT_FALSE(timed_out) << "the dialog had to be closed by the test";
    return choice;
  }

  static gboolean on_give_up(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
    // The caller owns the list but not the windows in it.
    g_list_free(windows);
    return G_SOURCE_REMOVE;
  }

  static inline test::TempDir* home_ = nullptr;
  static inline test::XServer* x_ = nullptr;
  static inline test::BareSessionBus* bus_ = nullptr;

  test::TempDir dir;
  FileDialogs dialogs{std::make_unique<shell::GtkFileDialogs>()};
};

TEST_F(GtkFallback, SaveTakesTheTypedNameInTheNearestExistingStartFolder) {
  // Only shots exists, not the requested shots/Tessvanes, so an answer inside shots shows that the
  // dialog fell back to the parent.
  fs::create_directories(dir / "shots");
  SaveDialog request{"Save (Tess)vane as", dir / "shots/Tessvanes", "Tessvane_1.png", "PNG", "png"};
  Choice choice =
      drive(request.title,
            {{"key", "ctrl+a"}, {"type", "--delay", "20", "my shot.png"}, {"key", "Return"}},
            [&] { return dialogs.save_file(request); });
  EXPECT_EQ(describe(choice), "path: " + (dir / "shots/my shot.png"));
}

TEST_F(GtkFallback, SaveKeepsTheProposedNameOnEnter) {
  SaveDialog request{"Save (Tess)vane as", dir.path(), "Tessvane_2026-12-16_07-05-00.bmp", "BMP",
                     "bmp"};
  Choice choice =
      drive(request.title, {{"key", "Return"}}, [&] { return dialogs.save_file(request); });
  EXPECT_EQ(describe(choice), "path: " + (dir / "Tessvane_2026-12-16_07-05-00.bmp"));
}

TEST_F(GtkFallback, EscapeCancelsBothDialogs) {
  SaveDialog save{"Save (Tess)vane as", dir.path(), "a.png", "PNG", "png"};
  EXPECT_EQ(
      describe(drive(save.title, {{"key", "Escape"}}, [&] { return dialogs.save_file(save); })),
      "cancelled");
  FolderDialog folder{"Choose default save location", dir.path()};
  EXPECT_EQ(describe(drive(folder.title, {{"key", "Escape"}},
                           [&] { return dialogs.choose_folder(folder); })),
            "cancelled");
}

TEST_F(GtkFallback, FolderChooserAnswersTheTypedFolder) {
  fs::create_directories(dir / "Saved Shots");
  FolderDialog folder{"Kies standaard opslaglocatie", dir / "Pictures/Tessvanes"};
  Choice choice = drive(folder.title,
                        {{"key", "ctrl+l"},
                         {"type", "--delay", "20", dir / "Saved Shots/"},
                         {"key", "Return"},
                         {"key", "Return"}},
                        [&] { return dialogs.choose_folder(folder); });
  // The typed path ends in a slash; the answer must not.
  EXPECT_EQ(describe(choice), "path: " + (dir / "Saved Shots"));
}

}  // namespace
}  // namespace tess::file_dialog
