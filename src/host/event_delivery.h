// Event delivery: named events emitted from any thread, carried to the page
// on the main thread in emit order, a few large delivery scripts at a time;
// the page's listeners, and the events held for a name no listener has asked
// for yet. Knows nothing of the bridge, of commands, or of what an event
// means (the window's close request is one name among others); it only runs
// scripts in the view it is given.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "host/delivery_script.h"

namespace quarnel::host {

// An event's payload on its way to the page: JSON text, or the bytes of a
// byte-array payload (a session's output), which the page gets as bytes.
struct JsonPayload {
  std::string text;
};
using EventPayload = std::variant<JsonPayload, std::vector<std::uint8_t>>;

struct PendingEvent {
  std::string name;
  EventPayload payload;
};

// The bytes a payload holds, as the held events count them.
std::size_t payload_size(const EventPayload& payload);

class EventDelivery {
 public:
  EventDelivery() = default;
  EventDelivery(const EventDelivery&) = delete;
  EventDelivery& operator=(const EventDelivery&) = delete;

  // The view whose page gets the events; null once it is gone (nothing is
  // run then). Main thread only.
  void set_view(WebKitWebView* view) { view_ = view; }

  // From any thread. False: the name is not a valid event name.
  bool emit(PendingEvent event);

  // Main thread only, as is everything below.
  void add_listener(const std::string& name);
  void remove_listener(const std::string& name);
  // True while the page has a listener for the name.
  bool listening(const std::string& name) const;
  // Forgets the page's listeners and the events held for names it had not
  // asked for yet: they were the old page's, and a new page asks again.
  void forget_page();

 private:
  void drain_outbox();
  void deliver(PendingEvent& event, DeliveryScript& script);
  void run_script(Delivery delivery);
  void script_done();

  WebKitWebView* view_ = nullptr;

  // Emitted from any thread into `outbox_` (under outbox_mutex_), then
  // delivered on the main thread in emit order.
  std::mutex outbox_mutex_;
  std::deque<PendingEvent> outbox_;
  bool drain_scheduled_ = false;  // guarded by outbox_mutex_

  // Main thread only.
  std::unordered_map<std::string, int> listeners_;
  std::unordered_set<std::string> ever_listened_;
  std::unordered_map<std::string, std::deque<PendingEvent>> held_;
  std::size_t held_bytes_ = 0;
  std::deque<std::string> held_order_;  // names in the order they were first held
  // Delivery scripts the page has not finished running yet; while there is
  // one, a drain waits for it (drain_after_script_) and takes what came
  // meanwhile in one script.
  int scripts_in_flight_ = 0;
  bool drain_after_script_ = false;
};

}  // namespace quarnel::host
