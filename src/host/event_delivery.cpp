#include "host/event_delivery.h"

#include <algorithm>

#include "lib/events.h"

namespace quarnel::host {

namespace {

// Events held for a name that no listener has asked for yet, at most this
// much in all; past it the oldest name's held events are dropped.
constexpr std::size_t kHeldBytesLimit = 64u << 20;
// How much event script one drain turn evaluates before yielding to the loop.
constexpr std::size_t kScriptBatchBytes = 1u << 20;

// One event's call of the page script, added to `script`.
void append_delivery(DeliveryScript& script, const PendingEvent& event) {
  if (const auto* json = std::get_if<JsonPayload>(&event.payload)) {
    script.add_json(event.name, json->text);
  } else {
    script.add_bytes(event.name, std::get<std::vector<std::uint8_t>>(event.payload));
  }
}

// The texts as the function's arguments: {"a0": text, "a1": ...}.
GVariant* delivery_arguments(std::vector<std::string>& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    g_variant_builder_add(&builder, "{sv}", argument_name(k).c_str(),
                          g_variant_new_string(texts[k].c_str()));
    std::string().swap(texts[k]);  // copied: free it now
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

std::size_t payload_size(const EventPayload& payload) {
  if (const auto* json = std::get_if<JsonPayload>(&payload)) return json->text.size();
  return std::get<std::vector<std::uint8_t>>(payload).size();
}

bool EventDelivery::emit(PendingEvent event) {
  if (!is_valid_event_name(event.name)) return false;
  bool schedule = false;
  {
    std::lock_guard lock(outbox_mutex_);
    outbox_.push_back(std::move(event));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          static_cast<EventDelivery*>(p)->drain_outbox();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

// Everything emitted so far, up to about kScriptBatchBytes of script, goes
// to the page in one script: each session's output in one call. One script
// at a time: while the page still runs the last one, what comes meanwhile
// waits and joins the next, so a flood reaches the page as a few large
// deliveries rather than many small ones (each costs the page and both
// processes a message of its own); output to an idle page goes at once.
void EventDelivery::drain_outbox() {
  if (scripts_in_flight_ > 0) {
    drain_after_script_ = true;  // drain_scheduled_ stays set meanwhile
    return;
  }
  DeliveryScript script;
  for (;;) {
    PendingEvent next;
    {
      std::lock_guard lock(outbox_mutex_);
      if (outbox_.empty() || script.size() >= kScriptBatchBytes) {
        if (outbox_.empty()) {
          drain_scheduled_ = false;
        } else {
          // Yield to the loop so input and redraws interleave with output.
          g_idle_add_full(
              G_PRIORITY_DEFAULT_IDLE,
              [](gpointer p) -> gboolean {
                static_cast<EventDelivery*>(p)->drain_outbox();
                return G_SOURCE_REMOVE;
              },
              this, nullptr);
        }
        break;
      }
      next = std::move(outbox_.front());
      outbox_.pop_front();
    }
    deliver(next, script);
  }
  if (!script.empty()) run_script(script.take());
}

void EventDelivery::deliver(PendingEvent& event, DeliveryScript& script) {
  auto it = listeners_.find(event.name);
  if (it != listeners_.end() && it->second > 0) {
    append_delivery(script, event);
    return;
  }
  if (ever_listened_.count(event.name) != 0) return;  // its listeners are gone: nobody wants it
  auto [entry, fresh] = held_.try_emplace(event.name);
  if (fresh) held_order_.push_back(event.name);
  held_bytes_ += payload_size(event.payload);
  entry->second.push_back(std::move(event));
  while (held_bytes_ > kHeldBytesLimit && !held_order_.empty()) {
    auto oldest = held_.find(held_order_.front());
    if (oldest != held_.end()) {
      for (const auto& e : oldest->second) held_bytes_ -= payload_size(e.payload);
      held_.erase(oldest);
    }
    held_order_.pop_front();
  }
}

void EventDelivery::add_listener(const std::string& name) {
  ++listeners_[name];
  ever_listened_.insert(name);
  auto it = held_.find(name);
  if (it == held_.end()) return;
  // First listener: hand over what was held, in order, before anything newer.
  DeliveryScript script;
  for (const auto& event : it->second) {
    held_bytes_ -= payload_size(event.payload);
    append_delivery(script, event);
  }
  held_.erase(it);
  std::erase(held_order_, name);
  run_script(script.take());
}

void EventDelivery::remove_listener(const std::string& name) {
  auto it = listeners_.find(name);
  if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
}

void EventDelivery::run_script(Delivery delivery) {
  if (view_ == nullptr) return;
  ++scripts_in_flight_;
  webkit_web_view_call_async_javascript_function(
      view_, delivery.body.data(), static_cast<gssize>(delivery.body.size()),
      delivery_arguments(delivery.texts), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        // Called once the page has run the script, or failed to (an error,
        // a page that went away): either way the next delivery may go.
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        static_cast<EventDelivery*>(p)->script_done();
      },
      this);
}

void EventDelivery::script_done() {
  if (scripts_in_flight_ > 0) --scripts_in_flight_;
  if (scripts_in_flight_ == 0 && drain_after_script_) {
    drain_after_script_ = false;
    drain_outbox();
  }
}

bool EventDelivery::listening(const std::string& name) const {
  auto it = listeners_.find(name);
  return it != listeners_.end() && it->second > 0;
}

void EventDelivery::forget_page() {
  listeners_.clear();
  ever_listened_.clear();
  held_.clear();
  held_order_.clear();
  held_bytes_ = 0;
}

}  // namespace quarnel::host
