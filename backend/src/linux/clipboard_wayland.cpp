// The Wayland clipboard writer over the wlr data-control protocol: offers a source to
// the compositor and writes the content to each descriptor a paste hands us.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <thread>

#include "core/png_encode.hpp"
#include "linux/clipboard_writer.hpp"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tess::clipboard {
namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Programs ask for text under different names; on_send ignores the name, so all five get the same
// UTF-8 bytes.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                      "STRING", "TEXT"};

// The pastes being written, shared with their threads, which may outlive the writer.
struct Pastes {
  PasteLimits limits;
  // Counted from the reservation in on_send until the thread has let go of its content. Shared
  // ownership lets a thread count itself out after the writer is gone.
  std::shared_ptr<std::atomic<std::size_t>> running = std::make_shared<std::atomic<std::size_t>>(0);
};

// Writes everything and closes the descriptor; a paster that takes nothing for the stall
// limit is given up, so that its thread and its copy of the content end. A paster that quits
// early must not kill the process with SIGPIPE, so the signal is blocked here and a pending
// one consumed.
void deliver(int fd, Bytes data, std::chrono::milliseconds stall,
             std::shared_ptr<std::atomic<std::size_t>> running) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  // Without O_NONBLOCK a write to a full pipe would block inside write, where the stall limit of
  // the poll below could not end it.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < data->size()) {
    const ssize_t n = write(fd, data->data() + done, data->size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    pollfd ready{fd, POLLOUT, 0};
    // The limit runs anew for each wait, so it bounds silence and not the whole paste: with 10 s,
    // a paster that takes some bytes every 9 s is served to the end.
    const int woke = poll(&ready, 1, static_cast<int>(stall.count()));
    if (woke == 0 || (woke < 0 && errno != EINTR)) break;
  }
  close(fd);
  const timespec zero{0, 0};
  while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
  }
  // The content goes before the slot does, so the bound on running pastes also bounds the threads
  // that keep content alive.
  data.reset();
  running->fetch_sub(1);
}

// One offered clipboard content. It is the listener's data, so it stays allocated until
// on_cancelled or the writer's destructor frees it; being in the live list marks it as not yet
// freed.
struct Source {
  zwlr_data_control_source_v1* proxy;
  Bytes data;
  std::set<Source*>* live;  // the writer's list, so that it can free what is left
  const Pastes* pastes;
};

void on_send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
  // Slow pasters are served beside the loop so that one cannot hold up the others.
  auto* source = static_cast<Source*>(data);
  // fetch_add answers the count before this paste: with a bound of 8, the eighth sees 7 and runs,
  // the ninth sees 8 and is undone.
  const Pastes& pastes = *source->pastes;
  // Past the bound the paster gets nothing rather than another thread and copy.
  if (pastes.running->fetch_add(1) >= pastes.limits.in_flight) {
    pastes.running->fetch_sub(1);
    close(fd);
    return;
  }
  // Once started, the thread owns the descriptor and the slot. When it cannot start, both are
  // given back here, or the paster would wait for an end of file that never comes.
  try {
    std::thread(deliver, fd, source->data, pastes.limits.stall, pastes.running).detach();
  } catch (const std::system_error&) {
    pastes.running->fetch_sub(1);
    close(fd);
  }
}

// The compositor sends this when another selection replaces the source, our own next copy
// included. Leaving the live list keeps the destructor from freeing the source twice.
void on_cancelled(void* data, zwlr_data_control_source_v1*) {
  auto* source = static_cast<Source*>(data);
  source->live->erase(source);
  zwlr_data_control_source_v1_destroy(source->proxy);
  delete source;
}

const zwlr_data_control_source_v1_listener kSourceListener = {on_send, on_cancelled};

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (!g->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (!g->manager &&
             std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    // Binds at most version 2, and never more than was announced: 1 stays 1, 4 becomes 2. Version
    // 2 brings the primary-selection event that the device listener handles.
    g->manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_data_control_manager_v1_interface, version < 2 ? version : 2));
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

class WaylandWriter final : public Writer {
 public:
  WaylandWriter(wl_display* display, wl_registry* registry, Globals g, PasteLimits limits)
      : display_(display), registry_(registry), g_(g), pastes_{limits} {
    device_ = zwlr_data_control_manager_v1_get_data_device(g_.manager, g_.seat);
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
  }
  // Proxies are destroyed while the connection still exists. Sources still listed have had no
  // cancelled event handled and will get none now, so they are freed here. Running pastes go on,
  // as their threads share the content.
  ~WaylandWriter() override {
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    drop_offer(regular_);
    drop_offer(primary_);
    for (Source* source : sources_) {
      zwlr_data_control_source_v1_destroy(source->proxy);
      delete source;
    }
    zwlr_data_control_manager_v1_destroy(g_.manager);
    wl_seat_destroy(g_.seat);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);  // the compositor cancels our last source
  }

  Status set_text(const std::string& text) override {
    return offer(std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()),
                 {std::begin(kTextTypes), std::end(kTextTypes)});
  }

  Status set_image(Picture picture) override {
    auto png = encode_png(picture);
    if (!png) return fail(png.error());
    return offer(std::make_shared<const std::vector<std::uint8_t>>(std::move(png).value()),
                 {"image/png"});
  }

  int prepare_poll(int& timeout_ms) override {
    timeout_ms = -1;
    if (!alive()) return -1;
    // prepare_read refuses while events wait in the queue, so they are dispatched until it
    // succeeds. From then on a read or a cancel is owed, which reading_ records for after_poll.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return -1;  // connection broken
    }
    reading_ = true;
    wl_display_flush(display_);
    return wl_display_get_fd(display_);
  }

  void after_poll(bool readable) override {
    if (!reading_) return;
    reading_ = false;
    if (readable)
      wl_display_read_events(display_);
    else
      wl_display_cancel_read(display_);
    // Reading only queues the events; the callbacks, on_send among them, run here.
    wl_display_dispatch_pending(display_);
  }

 private:
  bool alive() const { return device_ && wl_display_get_error(display_) == 0; }

  // Makes the data the selection under each listed type. An earlier source is not freed here: the
  // compositor cancels it, and on_cancelled does that.
  Status offer(Bytes data, std::vector<const char*> types) {
    if (!alive()) return fail("the connection to the Wayland compositor was lost");
    auto* source = new Source{zwlr_data_control_manager_v1_create_data_source(g_.manager), data,
                              &sources_, &pastes_};
    sources_.insert(source);
    zwlr_data_control_source_v1_add_listener(source->proxy, &kSourceListener, source);
    // The types must come before set_selection; the protocol forbids adding one to a source
    // already in use.
    for (const char* type : types) zwlr_data_control_source_v1_offer(source->proxy, type);
    zwlr_data_control_device_v1_set_selection(device_, source->proxy);
    // EAGAIN means a full socket, not a lost one: the rest stays buffered and prepare_poll flushes
    // again.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN)
      return fail("the connection to the Wayland compositor was lost");
    return {};
  }

  static void drop_offer(zwlr_data_control_offer_v1*& offer) {
    if (offer) zwlr_data_control_offer_v1_destroy(offer);
    offer = nullptr;
  }

  // Other clients' selections arrive as offers; we only keep them long enough to free them.
  static void on_data_offer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
  static void on_selection(void* data, zwlr_data_control_device_v1*,
                           zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandWriter*>(data);
    drop_offer(self->regular_);
    self->regular_ = offer;
  }
  static void on_primary(void* data, zwlr_data_control_device_v1*,
                         zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandWriter*>(data);
    drop_offer(self->primary_);
    self->primary_ = offer;
  }
  static void on_finished(void* data, zwlr_data_control_device_v1* device) {
    auto* self = static_cast<WaylandWriter*>(data);
    zwlr_data_control_device_v1_destroy(device);
    self->device_ = nullptr;
  }
  static constexpr zwlr_data_control_device_v1_listener kDeviceListener = {
      on_data_offer, on_selection, on_finished, on_primary};

  wl_display* display_;
  wl_registry* registry_;
  Globals g_;
  zwlr_data_control_device_v1* device_ = nullptr;
  zwlr_data_control_offer_v1* regular_ = nullptr;
  zwlr_data_control_offer_v1* primary_ = nullptr;
  bool reading_ = false;
  std::set<Source*> sources_;
  Pastes pastes_;
};

}  // namespace

Result<std::unique_ptr<Writer>> open_wayland_writer(PasteLimits limits) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return fail("no Wayland display could be reached");
  wl_registry* registry = wl_display_get_registry(display);
  Globals g;
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  // One round trip brings the list of globals, so a seat or manager still null after it was not
  // announced.
  const bool answered = wl_display_roundtrip(display) >= 0;
  if (!answered || !g.seat || !g.manager) {
    if (g.manager) zwlr_data_control_manager_v1_destroy(g.manager);
    if (g.seat) wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) return fail("the Wayland compositor did not answer");
    return fail(g.manager ? "the Wayland compositor has no seat"
                          : "the Wayland compositor offers no data-control clipboard");
  }
  auto writer = std::make_unique<WaylandWriter>(display, registry, g, limits);
  // Gets the device created and takes in the current selections before the loop starts. The result
  // goes unchecked: a connection lost here makes alive() fail at the first copy.
  wl_display_roundtrip(display);
  return std::unique_ptr<Writer>(std::move(writer));
}

}  // namespace tess::clipboard
