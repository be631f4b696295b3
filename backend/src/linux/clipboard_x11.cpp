// The X11 clipboard writer: owns the CLIPBOARD selection on a connection and window of
// its own and answers every requestor from the service thread's loop, large contents
// in INCR steps, until another program takes the selection.
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <memory>

#include "core/png_encode.hpp"
#include "linux/clipboard_writer.hpp"

namespace tess::clipboard {
namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using Clock = std::chrono::steady_clock;

// A requestor that stops reading an INCR transfer is given up after this long.
constexpr auto kStaleTransfer = std::chrono::seconds(10);

// The type may differ from the requested target: TEXT lets the owner choose, and set_text answers
// it as UTF8_STRING.
struct Offer {
  xcb_atom_t type;
  Bytes data;
};

// One INCR transfer, identified by requestor and property together. It shares the data with the
// offer it came from, so a later copy can replace offers_ without changing a paste already under
// way.
struct Transfer {
  xcb_window_t requestor;
  xcb_atom_t property, type;
  Bytes data;
  std::size_t sent = 0;
  bool finished = false;  // the closing empty chunk has been written
  Clock::time_point touched = Clock::now();
};

Bytes bytes_of(std::string_view s) {
  return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
}

// STRING is Latin-1; characters beyond it become '?'.
std::string to_latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length; a stray continuation byte or an invalid lead counts
    // as one byte. C3 A9 has length 2 and becomes (3 << 6) | 0x29 = E9, while the three bytes E2
    // 82 AC become a single '?'.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    if (i + len > utf8.size()) len = utf8.size() - i;
    if (len == 1)
      out += c < 0x80 ? static_cast<char>(c) : '?';
    else if (len == 2 && c <= 0xc3)
      out += static_cast<char>(((c & 0x1f) << 6) | (utf8[i + 1] & 0x3f));
    else
      out += '?';
    i += len;
  }
  return out;
}

class X11Writer final : public Writer {
 public:
  X11Writer(xcb_connection_t* c, xcb_window_t window) : c_(c), window_(window) {
    // The limit counts 4-byte units: 65535 gives 262140 bytes, less 1024 kept free for the
    // request's own header, so chunks of 261116.
    const auto* setup = xcb_get_setup(c_);
    // The core request limit, not BIG-REQUESTS: requestors read with plain GetProperty.
    chunk_ = std::size_t{setup->maximum_request_length} * 4 - 1024;
  }
  ~X11Writer() override { xcb_disconnect(c_); }

  Status intern_atoms();

  Status set_text(const std::string& text) override {
    Bytes utf8 = bytes_of(text);
    // Keyed by requested target. The three UTF-8 entries share one buffer; STRING alone gets its
    // own converted copy.
    std::map<xcb_atom_t, Offer> offers = {
        {utf8_, {utf8_, utf8}},
        {text_plain_, {text_plain_, utf8}},
        {text_, {utf8_, utf8}},
        {XCB_ATOM_STRING, {XCB_ATOM_STRING, bytes_of(to_latin1(text))}}};
    return own(std::move(offers));
  }

  Status set_image(Picture picture) override {
    auto png = encode_png(picture);
    if (!png) return fail(png.error());
    auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(png).value());
    return own({{image_png_, {image_png_, data}}});
  }

  // Events can already sit in xcb's queue, read along with an earlier reply; the descriptor would
  // not wake for them, so they are handled before the wait. The flush follows the steps that write
  // requests. The timeout is set once stale transfers are gone: while one still runs, the thread
  // wakes at least each second to look for stalled ones.
  int prepare_poll(int& timeout_ms) override {
    while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) handle(ev);
    drop_stale();
    xcb_flush(c_);
    timeout_ms = transfers_.empty() ? -1 : 1000;
    return xcb_connection_has_error(c_) ? -1 : xcb_get_file_descriptor(c_);
  }

  void after_poll(bool) override {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) handle(ev);
    xcb_flush(c_);
  }

 private:
  Status own(std::map<xcb_atom_t, Offer> offers);
  Result<xcb_timestamp_t> server_time();
  void handle(xcb_generic_event_t* ev);
  void on_request(const xcb_selection_request_event_t& req);
  bool answer(const xcb_selection_request_event_t& req);
  void on_property(const xcb_property_notify_event_t& ev);
  void on_error(const xcb_generic_error_t& err);
  void forget(xcb_window_t window);
  void drop_stale();
  void listen(xcb_window_t window, bool on);

  xcb_connection_t* c_;
  xcb_window_t window_;
  std::size_t chunk_;
  xcb_atom_t clipboard_ = 0, targets_ = 0, timestamp_ = 0, utf8_ = 0, text_plain_ = 0, text_ = 0,
             image_png_ = 0, incr_ = 0, stamp_property_ = 0;
  std::map<xcb_atom_t, Offer> offers_;  // empty when we do not own the selection
  // The server time of the last successful claim, also served as the TIMESTAMP target.
  xcb_timestamp_t owned_since_ = 0;
  std::list<Transfer> transfers_;
};

Status X11Writer::intern_atoms() {
  const std::pair<const char*, xcb_atom_t*> names[] = {
      {"CLIPBOARD", &clipboard_},
      {"TARGETS", &targets_},
      {"TIMESTAMP", &timestamp_},
      {"UTF8_STRING", &utf8_},
      {"text/plain;charset=utf-8", &text_plain_},
      {"TEXT", &text_},
      {"image/png", &image_png_},
      {"INCR", &incr_},
      {"_TESSVANE_CLIPBOARD_TIME", &stamp_property_}};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i)
    cookies[i] = xcb_intern_atom(c_, 0, std::strlen(names[i].first), names[i].first);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, cookies[i], nullptr);
    if (!r) return fail("the X server did not answer");
    *names[i].second = r->atom;
    free(r);
  }
  return {};
}

// Ownership needs a real server time; an empty append to our own property yields one.
Result<xcb_timestamp_t> X11Writer::server_time() {
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, stamp_property_, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  xcb_flush(c_);
  // Blocks until the notice for our own write arrives. Other events are handled meanwhile and not
  // dropped: a paste of the earlier content may be asked for right now.
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c_)) {
    if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      if (p->window == window_ && p->atom == stamp_property_) {
        const xcb_timestamp_t t = p->time;
        free(ev);
        return t;
      }
    }
    handle(ev);
  }
  return fail("the connection to the X server was lost");
}

Status X11Writer::own(std::map<xcb_atom_t, Offer> offers) {
  if (xcb_connection_has_error(c_)) return fail("the connection to the X server was lost");
  auto time = server_time();
  if (!time) return fail(time.error());
  xcb_set_selection_owner(c_, window_, clipboard_, *time);
  // Setting an owner has no reply, and the server silently ignores a claim older than the last
  // change, so the owner is read back. The new content is installed only after that.
  auto cookie = xcb_get_selection_owner(c_, clipboard_);
  xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c_, cookie, nullptr);
  const bool ours = r && r->owner == window_;
  free(r);
  if (!ours) return fail("the X server did not give us the clipboard");
  offers_ = std::move(offers);
  owned_since_ = *time;
  return {};
}

void X11Writer::handle(xcb_generic_event_t* ev) {
  // The top bit only marks events sent by another client; without the mask those would match no
  // case. Type 0 is an error from a request whose result was not checked.
  switch (ev->response_type & 0x7f) {
    case 0:
      on_error(*reinterpret_cast<xcb_generic_error_t*>(ev));
      break;
    case XCB_SELECTION_REQUEST:
      on_request(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
      break;
    case XCB_SELECTION_CLEAR: {
      auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
      if (clear->selection == clipboard_ && clear->owner == window_) offers_.clear();
      break;
    }
    case XCB_PROPERTY_NOTIFY:
      on_property(*reinterpret_cast<xcb_property_notify_event_t*>(ev));
      break;
    case XCB_DESTROY_NOTIFY:
      // The server reuses a gone client's ids: a later requestor may get the same window.
      forget(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
      break;
  }
  free(ev);
}

void X11Writer::on_request(const xcb_selection_request_event_t& req) {
  xcb_selection_notify_event_t note{};
  note.response_type = XCB_SELECTION_NOTIFY;
  note.time = req.time;
  note.requestor = req.requestor;
  note.selection = req.selection;
  note.target = req.target;
  // Obsolete clients name no property; the target then serves as one.
  note.property = req.property == XCB_NONE ? req.target : req.property;
  // answer sees the substituted property too, so that the data lands where the notice says. A
  // refusal is told by property None.
  xcb_selection_request_event_t fixed = req;
  fixed.property = note.property;
  if (!answer(fixed)) note.property = XCB_NONE;
  xcb_send_event(c_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&note));
}

bool X11Writer::answer(const xcb_selection_request_event_t& req) {
  if (req.selection != clipboard_ || offers_.empty()) return false;
  if (req.time != XCB_CURRENT_TIME && req.time < owned_since_) return false;
  if (req.target == targets_) {
    // The list is built from the offers, so it names just what answer can serve: for text two plus
    // four targets, for an image two plus one.
    std::vector<xcb_atom_t> list = {targets_, timestamp_};
    for (auto& [target, offer] : offers_) list.push_back(target);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, req.property, XCB_ATOM_ATOM, 32,
                        list.size(), list.data());
    return true;
  }
  if (req.target == timestamp_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, req.property, XCB_ATOM_INTEGER,
                        32, 1, &owned_since_);
    return true;
  }
  auto it = offers_.find(req.target);
  if (it == offers_.end()) return false;
  const Offer& offer = it->second;
  if (offer.data->size() <= chunk_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, req.property, offer.type, 8,
                        offer.data->size(), offer.data->data());
    return true;
  }
  // Too large for one request: announce INCR and send chunks as the requestor deletes them.
  transfers_.remove_if([&](const Transfer& t) {
    return t.requestor == req.requestor && t.property == req.property;
  });
  // Watching must start before the INCR property is written, or the delete that asks for the first
  // chunk could be missed and the transfer would stall. An older transfer to the same property was
  // removed above, since one delete must not serve two.
  listen(req.requestor, true);
  const auto size = static_cast<std::uint32_t>(offer.data->size());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, req.property, incr_, 32, 1, &size);
  transfers_.push_back(Transfer{req.requestor, req.property, offer.type, offer.data});
  return true;
}

// Each delete by the requestor asks for the next chunk. With chunk_ at 261116, 600000 bytes go out
// as 261116, 261116 and 77768, then an empty chunk marks the end, and the fifth delete removes the
// transfer.
void X11Writer::on_property(const xcb_property_notify_event_t& ev) {
  if (ev.state != XCB_PROPERTY_DELETE) return;
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->requestor != ev.window || it->property != ev.atom) continue;
    Transfer& t = *it;
    if (t.finished) {
      // The window id is copied because t dies with the erase, and the erase comes first because
      // listen looks for remaining transfers to that window.
      const xcb_window_t window = t.requestor;
      transfers_.erase(it);
      listen(window, false);
      return;
    }
    const std::size_t n = std::min(chunk_, t.data->size() - t.sent);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, n,
                        t.data->data() + t.sent);
    t.sent += n;
    t.finished = n == 0;
    t.touched = Clock::now();
    return;
  }
}

void X11Writer::on_error(const xcb_generic_error_t& err) {
  // The requestor went away before we could watch it.
  if (err.error_code == XCB_WINDOW) forget(err.resource_id);
}

// Does not call listen to stop watching: the window is gone, and its event mask with it.
void X11Writer::forget(xcb_window_t window) {
  transfers_.remove_if([&](const Transfer& t) { return t.requestor == window; });
}

// A requestor that stalls but keeps its window open causes no event, so only the time since its
// last chunk tells. A single delete within the limit starts the count again.
void X11Writer::drop_stale() {
  const auto now = Clock::now();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (now - it->touched < kStaleTransfer) {
      ++it;
      continue;
    }
    const xcb_window_t window = it->requestor;
    it = transfers_.erase(it);
    listen(window, false);
  }
}

void X11Writer::listen(xcb_window_t window, bool on) {
  if (!on) {
    for (const Transfer& t : transfers_)
      if (t.requestor == window) return;  // another transfer to it is still running
  }
  // Property changes bring the deletes that pace a transfer, structure events the destruction that
  // ends it. The mask is this client's own, so clearing it leaves the requestor's untouched.
  const std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                                : XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

Result<std::unique_ptr<Writer>> open_x11_writer() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return fail("no X display could be opened");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Walks to the screen named by the display string: \":0.1\" gives 1, so one step.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return fail("the X display has no screen");
  }
  const xcb_window_t window = xcb_generate_id(c);
  // Without this mask no notice of our own property writes would arrive, and server_time would
  // wait in vain. The window is never mapped; it only owns the selection and holds the stamp
  // property.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  auto writer = std::make_unique<X11Writer>(c, window);
  // The writer already owns the connection, so this early return closes it through the destructor.
  if (Status s = writer->intern_atoms(); !s) return fail(s.error());
  return std::unique_ptr<Writer>(std::move(writer));
}

}  // namespace tess::clipboard
