/*
 * Runs a handler once after no watched window has been on screen for the quiet period. Showing one
 * cancels the pending GLib timer; hiding one or configuring starts the period afresh, provided the
 * shown count is zero.
 */
#include "shell/idle_watch.hpp"

#include <glib.h>

namespace tess::shell::detail {

IdleWatch::~IdleWatch() {
  stop_timer();
}

void IdleWatch::configure(std::chrono::milliseconds quiet,
                          std::set<std::string, std::less<>> labels,
                          std::function<void()> handler) {
  quiet_ = quiet;
  labels_ = std::move(labels);
  handler_ = std::move(handler);
  restart();
}

void IdleWatch::window_shown(std::string_view label) {
  if (!labels_.contains(label)) return;
  ++shown_;
  stop_timer();
}

void IdleWatch::window_hidden(std::string_view label) {
  if (!labels_.contains(label)) return;
  if (shown_ > 0) --shown_;
  restart();
}

void IdleWatch::restart() {
  stop_timer();
  if (shown_ > 0 || !handler_) return;
  timer_ = g_timeout_add(static_cast<guint>(quiet_.count()), &IdleWatch::fire, this);
}

int IdleWatch::fire(void* self) {
  auto* watch = static_cast<IdleWatch*>(self);
  // Cleared before the handler runs: returning G_SOURCE_REMOVE ends this source, and a stale id
  // would make stop_timer remove it a second time.
  watch->timer_ = 0;
  if (watch->shown_ == 0 && watch->handler_) watch->handler_();
  return G_SOURCE_REMOVE;
}

void IdleWatch::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

}  // namespace tess::shell::detail
