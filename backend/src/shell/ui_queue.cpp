#include "shell/ui_queue.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace tess::shell::ui {
namespace {

std::atomic<std::thread::id> ui_thread{};

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // lives as long as the process; idle sources may outlive statics
  return *q;
}

// One idle source drains the whole queue, so the order of the requests is the order of the runs.
gboolean drain(gpointer) {
  auto& q = queue();
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(q.mutex);
      if (q.tasks.empty()) {
        q.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
    }
    task();
  }
}

}  // namespace

void claim_ui_thread() {
  ui_thread.store(std::this_thread::get_id());
}

bool on_ui_thread() {
  return ui_thread.load() == std::this_thread::get_id();
}

void post(std::function<void()> task) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.tasks.push_back(std::move(task));
  if (!q.scheduled) {
    q.scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

}  // namespace tess::shell::ui
