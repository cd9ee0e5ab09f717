#include "host/host.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/bridge_message.h"
#include "host/host_impl.h"
#include "lib/dispatcher.h"
#include "lib/wipe.h"

namespace quarnel::host {

namespace {

// Events held for a name that no listener has asked for yet, at most this
// much in all; past it the oldest name's held events are dropped.
constexpr std::size_t kHeldBytesLimit = 64u << 20;
// How long a close request waits for a reloaded page to listen for it.
constexpr guint kCloseWaitMs = 10000;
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

std::string data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = g_get_home_dir();
  return std::string(home != nullptr ? home : "/tmp") + "/.local/share";
}

std::string cache_home() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = g_get_home_dir();
  return std::string(home != nullptr ? home : "/tmp") + "/.cache";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view u(uri != nullptr ? uri : "");
  if (!u.starts_with(kOrigin) || (u.size() > kOrigin.size() && u[kOrigin.size()] != '/')) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown asset host");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string path(webkit_uri_scheme_request_get_path(request));
  auto served = impl->context.assets->serve(path);
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The message's text, taken out of WebKit's copy, which is wiped before it
// is freed: it may hold a secret.
std::string take_message_text(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string message(text != nullptr ? text : "");
  if (text != nullptr) wipe_bytes(text, message.size());
  g_free(text);
  return message;
}

void receive_bridge_message(Host::Impl* impl, JSCValue* value,
                            std::unique_ptr<BridgeReply> answer) {
  // Only the page served from the embedded assets may call anything.
  const char* uri = webkit_web_view_get_uri(impl->view);
  std::string_view page(uri != nullptr ? uri : "");
  if (!page.starts_with(std::string(kOrigin) + "/")) {
    answer->reject("calls are only accepted from the application's own page");
    return;
  }
  if (!jsc_value_is_string(value)) {
    answer->reject(std::string(kMalformedBridgeMessage));
    return;
  }
  std::string text = take_message_text(value);
  impl->handle_bridge_message(text, std::move(answer));
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  // Nothing may unwind into WebKit. Should anything throw, the reply (or the
  // command's responder) is dropped on the way out and rejects the call.
  try {
    receive_bridge_message(static_cast<Host::Impl*>(data), value,
                           std::make_unique<BridgeReply>(reply));
  } catch (...) {
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links meant for another window go to the system handler through the
    // opener's click takeover; the host never opens a second window.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string_view uri(webkit_uri_request_get_uri(req));
  const bool own = uri.starts_with(std::string(kOrigin) + "/") || uri == kOrigin;
  // The window shows only the embedded page, and once it has loaded nothing
  // replaces or reloads it (a submitted form, a script, a key, a menu): that
  // would drop every tab while the back end kept their sessions. Only the
  // host's own reloads pass.
  if (own && (!impl->page_committed || impl->allow_navigation)) {
    impl->allow_navigation = false;
    return FALSE;
  }
  ++impl->refused_navigations;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Host::Impl*>(data)->page_committed = true;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  impl->last_context_menu = filter_context_menu(menu);
  ++impl->context_menus;
  return impl->last_context_menu.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // The page died with everything it showed; a new one takes its place, so
  // the window keeps its close confirmation and its commands.
  static_cast<Host::Impl*>(data)->reload_page();
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) impl->answer_maximize_waiters();
  impl->place_resize_zones();
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  impl->press_button = static_cast<int>(event->button);
  impl->press_root_x = static_cast<int>(event->x_root);
  impl->press_root_y = static_cast<int>(event->y_root);
  impl->press_time = event->time;
  impl->press_held = event->button == GDK_BUTTON_PRIMARY;
  impl->move_armed = false;  // only the page's answer to this press arms a move
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    impl->press_held = false;
    impl->move_armed = false;
  }
  return FALSE;
}

gboolean on_pointer_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  if (impl->move_armed) {
    impl->follow_armed_move(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  }
  return FALSE;  // the page still sees the motion
}

// A press on the resize border resizes from that edge or corner.
gboolean on_window_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  for (const auto& [edge, zone] : impl->resize_zones) {
    if (zone != event->window) continue;
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
      gtk_window_begin_resize_drag(GTK_WINDOW(impl->window), edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
    }
    return TRUE;
  }
  return FALSE;
}

void on_window_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<Host::Impl*>(data)->place_resize_zones();
}

void on_window_unrealize(GtkWidget* window, gpointer data) {
  static_cast<Host::Impl*>(data)->destroy_resize_zones(window);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Host::Impl*>(data)->request_close();
  return TRUE;  // the page decides; destroy() closes for good
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  impl->destroyed = true;
  impl->window = nullptr;
  gtk_main_quit();
}

}  // namespace

void configure_view_settings(WebKitSettings* settings, const HostOptions& options) {
  // The developer tools would let anyone at the window run script with the
  // page's access to every command; only the test variant keeps them.
  webkit_settings_set_enable_developer_extras(settings, options.automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
}

namespace {

WebKitWebView* make_view(Host::Impl* impl) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quarnel", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::quarnel",
                   G_CALLBACK(on_bridge_message), impl);
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context, "user-content-manager", ucm,
      "is-controlled-by-automation", impl->options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  configure_view_settings(webkit_web_view_get_settings(view), impl->options);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), impl);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), impl);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), impl);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_pointer_motion), impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), impl);
  return view;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Host::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.identity.package_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 36);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

void on_view_close(WebKitWebView*, gpointer data) {
  static_cast<Host::Impl*>(data)->destroy_window();
}

}  // namespace

// ---- bridge replies ----

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply)
    : reply_(webkit_script_message_reply_ref(reply)) {}

BridgeReply::~BridgeReply() {
  if (reply_ != nullptr) reject("the host dropped the call");
}

// The page script turns the answer into a resolved or rejected promise.
void BridgeReply::resolve(const std::string& json_text) { send(bridge_answer(true, json_text)); }
void BridgeReply::reject(const std::string& text) { send(bridge_answer(false, text)); }

void BridgeReply::send(const std::string& envelope) {
  if (reply_ == nullptr) return;
  webkit_script_message_reply_return_error_message(reply_, envelope.c_str());
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

// ---- calls ----

namespace {

// Answers the call on the main loop, which owns the reply: at once when
// called there, else from the loop's next turn.
Responder main_loop_responder(std::unique_ptr<BridgeReply> reply) {
  using Box = std::pair<std::shared_ptr<BridgeReply>, CommandResult>;
  return Responder([shared_reply = std::shared_ptr<BridgeReply>(std::move(reply))](
                       CommandResult result) mutable {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* b = static_cast<Box*>(p);
          if (b->second.ok()) {
            b->first->resolve(b->second.value());
          } else {
            b->first->reject(b->second.error());
          }
          return G_SOURCE_REMOVE;
        },
        new Box(std::move(shared_reply), std::move(result)),
        [](gpointer p) { delete static_cast<Box*>(p); });
  });
}

}  // namespace

void Host::Impl::handle_bridge_message(std::string& text, std::unique_ptr<BridgeReply> reply) {
  std::optional<BridgeMessage> message = read_bridge_message(text);
  if (!message) {
    reply->reject(std::string(kMalformedBridgeMessage));
    return;
  }
  Invoke call;
  call.command = std::move(message->command);
  call.args = std::move(message->args);
  call.sessions = sessions;
  call.events = event_sink;
  call.responder = main_loop_responder(std::move(reply));
  if (find_command(commands, call.command) != nullptr) {
    dispatch_command(commands, std::move(call));
    return;
  }
  run_host_command(std::move(call));
}

// ---- events ----

std::size_t payload_size(const EventPayload& payload) {
  if (const auto* json = std::get_if<JsonPayload>(&payload)) return json->text.size();
  return std::get<std::vector<std::uint8_t>>(payload).size();
}

bool Host::Impl::emit(PendingEvent event) {
  if (!is_valid_event_name(event.name)) return false;
  bool schedule = false;
  {
    std::lock_guard lock(outbox_mutex);
    outbox.push_back(std::move(event));
    schedule = !drain_scheduled;
    drain_scheduled = true;
  }
  if (schedule) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          static_cast<Host::Impl*>(p)->drain_outbox();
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
void Host::Impl::drain_outbox() {
  if (scripts_in_flight > 0) {
    drain_after_script = true;  // drain_scheduled stays set meanwhile
    return;
  }
  DeliveryScript script;
  for (;;) {
    PendingEvent next;
    {
      std::lock_guard lock(outbox_mutex);
      if (outbox.empty() || script.size() >= kScriptBatchBytes) {
        if (outbox.empty()) {
          drain_scheduled = false;
        } else {
          // Yield to the loop so input and redraws interleave with output.
          g_idle_add_full(
              G_PRIORITY_DEFAULT_IDLE,
              [](gpointer p) -> gboolean {
                static_cast<Host::Impl*>(p)->drain_outbox();
                return G_SOURCE_REMOVE;
              },
              this, nullptr);
        }
        break;
      }
      next = std::move(outbox.front());
      outbox.pop_front();
    }
    deliver(next, script);
  }
  if (!script.empty()) run_script(script.take());
}

void Host::Impl::deliver(PendingEvent& event, DeliveryScript& script) {
  auto it = listeners.find(event.name);
  if (it != listeners.end() && it->second > 0) {
    append_delivery(script, event);
    return;
  }
  if (ever_listened.count(event.name) != 0) return;  // its listeners are gone: nobody wants it
  auto [entry, fresh] = held.try_emplace(event.name);
  if (fresh) held_order.push_back(event.name);
  held_bytes += payload_size(event.payload);
  entry->second.push_back(std::move(event));
  while (held_bytes > kHeldBytesLimit && !held_order.empty()) {
    auto oldest = held.find(held_order.front());
    if (oldest != held.end()) {
      for (const auto& e : oldest->second) held_bytes -= payload_size(e.payload);
      held.erase(oldest);
    }
    held_order.pop_front();
  }
}

void Host::Impl::add_listener(const std::string& name) {
  ++listeners[name];
  if (name == kCloseRequestedEvent) page_reloading = false;
  ever_listened.insert(name);
  auto it = held.find(name);
  if (it == held.end()) return;
  // First listener: hand over what was held, in order, before anything newer.
  DeliveryScript script;
  for (const auto& event : it->second) {
    held_bytes -= payload_size(event.payload);
    append_delivery(script, event);
  }
  held.erase(it);
  std::erase(held_order, name);
  run_script(script.take());
}

void Host::Impl::remove_listener(const std::string& name) {
  auto it = listeners.find(name);
  if (it != listeners.end() && --it->second <= 0) listeners.erase(it);
}

namespace {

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

void Host::Impl::run_script(Delivery delivery) {
  if (view == nullptr || destroyed) return;
  ++scripts_in_flight;
  webkit_web_view_call_async_javascript_function(
      view, delivery.body.data(), static_cast<gssize>(delivery.body.size()),
      delivery_arguments(delivery.texts), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        // Called once the page has run the script, or failed to (an error,
        // a page that went away): either way the next delivery may go.
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        static_cast<Host::Impl*>(p)->script_done();
      },
      this);
}

void Host::Impl::script_done() {
  if (scripts_in_flight > 0) --scripts_in_flight;
  if (scripts_in_flight == 0 && drain_after_script) {
    drain_after_script = false;
    drain_outbox();
  }
}

// ---- window lifetime ----

void Host::Impl::request_close() {
  auto it = listeners.find(std::string(kCloseRequestedEvent));
  if (page_reloading && (it == listeners.end() || it->second <= 0)) {
    // Held for the new page, which shows the confirmation once it listens;
    // a page that never comes lets the window close after the limit.
    emit(PendingEvent{std::string(kCloseRequestedEvent), JsonPayload{"null"}});
    if (close_wait == 0) {
      close_wait = g_timeout_add(
          kCloseWaitMs,
          [](gpointer p) -> gboolean {
            auto* host = static_cast<Host::Impl*>(p);
            host->close_wait = 0;
            if (host->page_reloading) host->destroy_window();
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  if (it == listeners.end() || it->second <= 0) {
    destroy_window();
    return;
  }
  emit(PendingEvent{std::string(kCloseRequestedEvent), JsonPayload{"null"}});
}

void Host::Impl::destroy_window() {
  if (window != nullptr) gtk_widget_destroy(window);
}

void Host::Impl::reload_page() {
  if (view == nullptr || destroyed) return;
  // The page's listeners, and events held for names it had not asked for
  // yet, were the old page's; the new page asks again.
  listeners.clear();
  ever_listened.clear();
  held.clear();
  held_order.clear();
  held_bytes = 0;
  if (page_reset_handler) page_reset_handler();
  page_reloading = true;
  allow_navigation = true;
  webkit_web_view_reload(view);
}

void Host::Impl::follow_armed_move(int root_x, int root_y) {
  if (!move_armed || window == nullptr) return;
  if (!press_held) {
    move_armed = false;
    return;
  }
  if (!gtk_drag_check_threshold(GTK_WIDGET(view), press_root_x, press_root_y, root_x, root_y)) {
    return;
  }
  move_armed = false;
  press_held = false;  // the window manager takes the pointer, and its release
  gtk_window_begin_move_drag(GTK_WINDOW(window), press_button, press_root_x, press_root_y,
                             press_time);
}

// ---- the resize border ----

std::vector<ResizeZone> resize_zone_layout(int width, int height) {
  const int b = kResizeBorder;
  const int c = kResizeCorner;
  const int w = width;
  const int h = height;
  const int across = std::max(w - 2 * c, 1);
  const int down = std::max(h - 2 * c, 1);
  return {
      {GDK_WINDOW_EDGE_NORTH_WEST, {0, 0, c, b}},
      {GDK_WINDOW_EDGE_NORTH_WEST, {0, 0, b, c}},
      {GDK_WINDOW_EDGE_NORTH, {c, 0, across, b}},
      {GDK_WINDOW_EDGE_NORTH_EAST, {w - c, 0, c, b}},
      {GDK_WINDOW_EDGE_NORTH_EAST, {w - b, 0, b, c}},
      {GDK_WINDOW_EDGE_WEST, {0, c, b, down}},
      {GDK_WINDOW_EDGE_EAST, {w - b, c, b, down}},
      {GDK_WINDOW_EDGE_SOUTH_WEST, {0, h - b, c, b}},
      {GDK_WINDOW_EDGE_SOUTH_WEST, {0, h - c, b, c}},
      {GDK_WINDOW_EDGE_SOUTH, {c, h - b, across, b}},
      {GDK_WINDOW_EDGE_SOUTH_EAST, {w - c, h - b, c, b}},
      {GDK_WINDOW_EDGE_SOUTH_EAST, {w - b, h - c, b, c}},
  };
}

namespace {

const char* resize_cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

}  // namespace

void Host::Impl::create_resize_zones() {
  GdkWindow* parent = gtk_widget_get_window(window);
  if (parent == nullptr || !resize_zones.empty()) return;
  GdkDisplay* display = gdk_window_get_display(parent);
  for (const ResizeZone& z : resize_zone_layout(1, 1)) {
    GdkWindowAttr attrs{};
    attrs.window_type = GDK_WINDOW_CHILD;
    attrs.wclass = GDK_INPUT_ONLY;
    attrs.event_mask = GDK_BUTTON_PRESS_MASK;
    attrs.width = 1;
    attrs.height = 1;
    attrs.cursor = gdk_cursor_new_from_name(display, resize_cursor_name(z.edge));
    GdkWindow* zone = gdk_window_new(parent, &attrs, attrs.cursor != nullptr ? GDK_WA_CURSOR : 0);
    if (attrs.cursor != nullptr) g_object_unref(attrs.cursor);
    gtk_widget_register_window(window, zone);
    resize_zones.emplace_back(z.edge, zone);
  }
  place_resize_zones();
}

// Lays the zones out for the window's size; shows them above the view, or
// hides them while the window fills the screen and cannot be resized.
void Host::Impl::place_resize_zones() {
  if (window == nullptr || resize_zones.empty()) return;
  GdkWindow* gdk = gtk_widget_get_window(window);
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const bool fixed = (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  const auto layout = resize_zone_layout(gtk_widget_get_allocated_width(window),
                                         gtk_widget_get_allocated_height(window));
  for (std::size_t k = 0; k < resize_zones.size() && k < layout.size(); ++k) {
    GdkWindow* zone = resize_zones[k].second;
    if (fixed) {
      gdk_window_hide(zone);
      continue;
    }
    const GdkRectangle& r = layout[k].area;
    gdk_window_move_resize(zone, r.x, r.y, r.width, r.height);
    gdk_window_show(zone);  // shows it raised, above the view
  }
}

void Host::Impl::destroy_resize_zones(GtkWidget* owner) {
  for (auto& [edge, zone] : resize_zones) {
    gtk_widget_unregister_window(owner, zone);
    gdk_window_destroy(zone);
  }
  resize_zones.clear();
}

void Host::Impl::answer_maximize_waiters() {
  if (maximize_timeout != 0) {
    g_source_remove(maximize_timeout);
    maximize_timeout = 0;
  }
  std::vector<Responder> waiters;
  waiters.swap(maximize_waiters);
  for (auto& responder : waiters) responder.respond(std::string("null"));
}

// ---- context menus ----

namespace {

// WebKit's items that edit or copy text, by the names the test variant reports.
struct EditingAction {
  WebKitContextMenuAction action;
  const char* name;
};
constexpr std::array<EditingAction, 19> kEditingActions{{
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ignore-grammar"},
    {WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, "font-menu"},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, "bold"},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, "italic"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, "underline"},
    {WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, "outline"},
}};

const char* editing_action_name(WebKitContextMenuAction action) {
  for (const auto& a : kEditingActions) {
    if (a.action == action) return a.name;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> filter_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> unwanted;
  std::vector<std::string> names;
  WebKitContextMenuItem* last_kept = nullptr;  // null: nothing kept yet
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator stays only between two kept items (checked below).
      if (last_kept == nullptr || webkit_context_menu_item_is_separator(last_kept)) {
        unwanted.push_back(item);
      } else {
        last_kept = item;
      }
      continue;
    }
    const char* name = editing_action_name(webkit_context_menu_item_get_stock_action(item));
    if (name == nullptr) {
      unwanted.push_back(item);
      continue;
    }
    names.emplace_back(name);
    last_kept = item;
  }
  if (last_kept != nullptr && webkit_context_menu_item_is_separator(last_kept)) {
    unwanted.push_back(last_kept);
  }
  for (WebKitContextMenuItem* item : unwanted) webkit_context_menu_remove(menu, item);
  return names;
}

// ---- Host ----

Host::Host(const AppContext& context, std::shared_ptr<SshState> sessions, CommandTable commands,
           HostOptions options)
    : impl_(std::make_unique<Impl>(context, std::move(sessions), commands, options)) {
  impl_->event_sink = this;
}

Host::~Host() = default;

bool Host::emit(std::string_view name, std::string payload_json) {
  return impl_->emit(PendingEvent{std::string(name), JsonPayload{std::move(payload_json)}});
}

bool Host::emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  return impl_->emit(
      PendingEvent{std::string(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void Host::set_page_reset_handler(std::function<void()> handler) {
  impl_->page_reset_handler = std::move(handler);
}

void Host::set_output_ack_handler(OutputAckHandler handler) {
  impl_->output_ack_handler = std::move(handler);
}

Result<Unit, std::string> Host::build() {
  if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("cannot open the display"));
  Impl& s = *impl_;

  std::string data_dir = data_home() + "/quarnel-shell/webview";
  std::string cache_dir = cache_home() + "/quarnel-shell/webview";
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(s.web_context, scheme.c_str(), serve_asset, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (s.options.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), &s);
  }

  s.view = make_view(&s);
  g_signal_connect(s.view, "close", G_CALLBACK(on_view_close), &s);

  const WindowConfig& w = s.context.window;
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(s.window), w.decorations ? TRUE : FALSE);
  gtk_window_set_role(GTK_WINDOW(s.window), w.label.c_str());
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete_event), &s);
  g_signal_connect(s.window, "destroy", G_CALLBACK(on_destroy), &s);
  // After GTK's own handler, which updates the state the queries read.
  g_signal_connect_after(s.window, "window-state-event", G_CALLBACK(on_window_state), &s);
  g_signal_connect(s.window, "button-press-event", G_CALLBACK(on_window_press), &s);
  g_signal_connect_after(s.window, "size-allocate", G_CALLBACK(on_window_size_allocate), &s);
  g_signal_connect(s.window, "unrealize", G_CALLBACK(on_window_unrealize), &s);

  std::string page = std::string(kOrigin) + "/" + w.page;
  webkit_web_view_load_uri(s.view, page.c_str());
  gtk_widget_show_all(s.window);
  s.create_resize_zones();  // after the view's own window, so above it
  gtk_widget_grab_focus(GTK_WIDGET(s.view));
  return Unit{};
}

int Host::run() {
  gtk_main();
  return 0;
}

}  // namespace quarnel::host
