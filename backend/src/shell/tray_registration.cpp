/*
 * Decides when an indicator must be offered to the tray host again. While the host's name is on
 * the bus and the indicator is not connected, one timer runs; if it expires in that state, the
 * rebuild callback makes a new indicator and passes it to watch(), which starts the next wait. A
 * connection or the loss of the host stops the timer.
 */
#include "shell/tray_registration.hpp"

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

namespace tess::shell::detail {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// A registration takes two round trips to the host; the first wait is generous for a loaded
// machine, and each rebuild waits twice as long as the one before.
constexpr guint kFirstWaitMs = 3000;
constexpr unsigned kMostRebuilds = 3;

}  // namespace

TrayRegistration::TrayRegistration(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {
  name_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 GBusNameAppearedCallback(on_appeared),
                                 GBusNameVanishedCallback(on_vanished), this, nullptr);
}

TrayRegistration::~TrayRegistration() {
  // The signal, the timer and the name watch all carry a bare `this`, so each is withdrawn before
  // the object goes.
  forget();
  disarm();
  if (name_watch_) g_bus_unwatch_name(name_watch_);
}

void TrayRegistration::watch(AppIndicator* indicator) {
  forget();
  indicator_ = indicator;
  changed_ = g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                              G_CALLBACK(on_connection_changed), this);
  // With the host already present, on_appeared will not come again for this indicator, so the wait
  // starts here.
  if (host_ && !registered()) arm();
}

void TrayRegistration::forget() {
  if (indicator_ && changed_) g_signal_handler_disconnect(indicator_, changed_);
  indicator_ = nullptr;
  changed_ = 0;
}

bool TrayRegistration::registered() const {
  gboolean connected = FALSE;
  if (indicator_) g_object_get(indicator_, "connected", &connected, nullptr);
  return connected;
}

void TrayRegistration::arm() {
  // One timer at a time. The waits are 3000, 6000 and 12000 ms, then no more: rebuilds_ is never
  // set back, even when the host returns.
  if (timer_ || rebuilds_ >= kMostRebuilds) return;
  timer_ = g_timeout_add(kFirstWaitMs << rebuilds_, GSourceFunc(on_timeout), this);
}

void TrayRegistration::disarm() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

void TrayRegistration::on_appeared(void*, const char*, const char*, void* self) {
  auto* r = static_cast<TrayRegistration*>(self);
  r->host_ = true;
  if (!r->registered()) r->arm();
}

void TrayRegistration::on_vanished(void*, const char*, void* self) {
  auto* r = static_cast<TrayRegistration*>(self);
  r->host_ = false;
  r->disarm();
}

void TrayRegistration::on_connection_changed(AppIndicator*, int connected, void* self) {
  auto* r = static_cast<TrayRegistration*>(self);
  if (connected) r->disarm();
}

int TrayRegistration::on_timeout(void* self) {
  auto* r = static_cast<TrayRegistration*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise arm(),
  // reached through the rebuild, would take it for a running timer and do nothing.
  r->timer_ = 0;
  if (r->host_ && !r->registered()) {
    // Counted before the rebuild, so that the wait armed inside it is already the longer one.
    ++r->rebuilds_;
    std::fprintf(stderr,
                 "(Tess)vane: the tray host did not take the tray icon; offering it again\n");
    r->rebuild_();  // calls watch(), which arms the next wait
  }
  return G_SOURCE_REMOVE;
}

}  // namespace tess::shell::detail
