// The UI thread and the one ordered queue of work handed to it from anywhere.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "core/result.hpp"

namespace tess::shell::ui {

// Marks the calling thread as the UI thread (the one that runs the GLib default main context).
void claim_ui_thread();
bool on_ui_thread();

// Queues `task` to the default main context; tasks run one after another in request order.
void post(std::function<void()> task);

// Runs `task` on the UI thread and answers its result: at once on the UI thread, else it waits.
template <class T>
Result<T> query(std::function<Result<T>()> task,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  if (on_ui_thread()) return task();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  post([promise, task = std::move(task)] { promise->set_value(task()); });
  if (answer.wait_for(timeout) != std::future_status::ready)
    return fail("The user interface did not answer in time");
  return answer.get();
}

}  // namespace tess::shell::ui
