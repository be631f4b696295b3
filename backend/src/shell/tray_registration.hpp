// Keeps a tray icon registered with the desktop's tray host. The indicator library watches
// the host's name with one bus request and fetches its own connection with another; when the
// host is already there at start and the process is slow, it can hear of the host first,
// find no connection yet and never register. An indicator that stays unregistered while a
// host is on the bus is therefore built anew.
#pragma once

#include <functional>

typedef struct _AppIndicator AppIndicator;
typedef unsigned int guint;
typedef unsigned long gulong;

namespace tess::shell::detail {

class TrayRegistration {
 public:
  // `rebuild` (UI thread) replaces the indicator and hands the new one to watch().
  explicit TrayRegistration(std::function<void()> rebuild);
  ~TrayRegistration();
  TrayRegistration(const TrayRegistration&) = delete;
  TrayRegistration& operator=(const TrayRegistration&) = delete;

  // UI thread. Follows `indicator` from now on; call forget() before it is released.
  void watch(AppIndicator* indicator);
  void forget();

 private:
  static void on_appeared(void* connection, const char* name, const char* owner, void* self);
  static void on_vanished(void* connection, const char* name, void* self);
  static void on_connection_changed(AppIndicator* indicator, int connected, void* self);
  static int on_timeout(void* self);
  void arm();
  void disarm();
  bool registered() const;

  std::function<void()> rebuild_;
  AppIndicator* indicator_ = nullptr;
  gulong changed_ = 0;
  guint name_watch_ = 0;
  guint timer_ = 0;
  bool host_ = false;
  unsigned rebuilds_ = 0;
};

}  // namespace tess::shell::detail
