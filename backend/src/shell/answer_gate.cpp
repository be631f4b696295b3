// Page-call answers held back until work the command started elsewhere has finished.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "shell/shell.hpp"
#include "shell/ui_queue.hpp"

namespace tess::shell {

// Shared by the gate a command keeps and the call waiting on it; the mutex guards the other fields
// until the gate is open.
struct AnswerGate::State {
  std::mutex mutex;
  bool open = false;
  std::optional<std::string> error;
  std::function<void()> then;
};

namespace {

// The gate slot of the call that runs now; UI thread only.
std::shared_ptr<AnswerGate::State>* taking = nullptr;

}  // namespace

void AnswerGate::open() const {
  if (!state_) return;
  std::function<void()> then;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->open) return;
    state_->open = true;
    // Moved out under the lock and run after it, so the continuation runs once and never with the
    // mutex held.
    then = std::move(state_->then);
    state_->then = nullptr;
  }
  if (then) then();
}

void AnswerGate::open_with_error(std::string error) const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->open) return;
    state_->error = std::move(error);
  }
  open();
}

AnswerGate hold_answer() {
  if (!taking) return AnswerGate(nullptr);
  // Holding twice within one call yields the same gate, so the first opening releases the answer.
  if (!*taking) *taking = std::make_shared<AnswerGate::State>();
  return AnswerGate(*taking);
}

void answer_call(const std::function<Result<std::string>()>& call,
                 std::function<void(Result<std::string>)> answer) {
  std::shared_ptr<AnswerGate::State> gate;
  // Calls can nest, so the outer slot is put back afterwards and each call finds its own gate.
  auto* outer = std::exchange(taking, &gate);
  Result<std::string> result = call();
  taking = outer;
  if (!gate) {
    answer(std::move(result));
    return;
  }
  auto held = std::make_shared<std::pair<Result<std::string>, decltype(answer)>>(std::move(result),
                                                                                 std::move(answer));
  std::unique_lock lock(gate->mutex);
  // The work may have finished before call() returned; no continuation was stored then, so the
  // answer goes out here.
  if (gate->open) {
    if (gate->error) held->first = fail(*gate->error);
    lock.unlock();
    held->second(std::move(held->first));
    return;
  }
  // The state owns this function, so it captures a raw pointer; a shared one would be a cycle.
  gate->then = [held, gate = gate.get()] {
    // Runs with the gate open: its error is set for good.
    if (gate->error) held->first = fail(*gate->error);
    ui::post([held] { held->second(std::move(held->first)); });
  };
}

}  // namespace tess::shell
