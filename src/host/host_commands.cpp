// The host's own commands: events, window operations, native dialogs, the
// URL opener and the page's flow-control acknowledgements. Each is checked
// against the grants of the window "main" before it runs.
#include <array>
#include <memory>

#include "host/host_grants.h"
#include "host/host_impl.h"
#include "lib/runtime.h"

namespace quarnel::host {

namespace {

// Commands of this host that are not part of the granted catalogue but belong
// to the host layer itself.
constexpr std::string_view kFlowAck = "flow.ack";

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

std::string text_arg(const json& args, const char* key, const std::string& fallback = "") {
  if (args.is_object() && args.contains(key) && args[key].is_string()) {
    return args[key].get<std::string>();
  }
  return fallback;
}

bool bool_arg(const json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct MessageDialogState {
  std::unique_ptr<BridgeReply> reply;
  std::string ok_label;
  std::string cancel_label;
  Host::Impl* host;
};

enum : int { kOkResponse = 1, kCancelResponse = 2 };

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<MessageDialogState*>(data);
  // Closing the box without a button counts as the cancel button (or OK
  // when the box has only one).
  std::string label =
      response == kOkResponse || st->cancel_label.empty() ? st->ok_label : st->cancel_label;
  st->reply->resolve(to_json_text(json(label)));
  if (st->host->open_message_dialog == GTK_WIDGET(dialog)) st->host->open_message_dialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete st;
}

void show_message_dialog(Host::Impl& s, const json& args, std::unique_ptr<BridgeReply> reply) {
  auto* st = new MessageDialogState{std::move(reply), text_arg(args, "okLabel", "OK"),
                                    text_arg(args, "cancelLabel"), &s};
  GtkWidget* dialog = gtk_message_dialog_new(
      s.window != nullptr ? GTK_WINDOW(s.window) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(text_arg(args, "kind", "info")), GTK_BUTTONS_NONE, "%s",
      text_arg(args, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       text_arg(args, "title", s.context.identity.product_name).c_str());
  if (!st->cancel_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), st->cancel_label.c_str(), kCancelResponse);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), st->ok_label.c_str(), kOkResponse);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  st->cancel_label.empty() ? kOkResponse : kCancelResponse);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), st);
  s.open_message_dialog = dialog;
  gtk_widget_show_all(dialog);
}

// Where a file dialog keeps its state, for the test variant's answers.
constexpr const char* kFileDialogStateKey = "quarnel-file-dialog";

struct FileDialogState {
  std::unique_ptr<BridgeReply> reply;
  bool multiple;
  Host::Impl* host;
};

// The answer of the open and save dialogs: the chosen paths as a list when
// several may be chosen, else the first path; null when nothing was chosen.
json file_answer(const json& paths, bool multiple) {
  if (multiple) return paths;
  return paths.empty() ? json(nullptr) : paths[0];
}

void finish_file_dialog(GtkWidget* dialog, FileDialogState* st, const json& answer) {
  st->reply->resolve(to_json_text(answer));
  if (st->host->open_file_dialog == dialog) st->host->open_file_dialog = nullptr;
  gtk_widget_destroy(dialog);
  delete st;
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<FileDialogState*>(data);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    answer = file_answer(paths, st->multiple);
  }
  finish_file_dialog(GTK_WIDGET(dialog), st, answer);
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const json& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const json& ext : f["extensions"]) {
        if (ext.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void show_file_dialog(Host::Impl& s, const json& args, std::unique_ptr<BridgeReply> reply,
                      bool save) {
  bool directory = bool_arg(args, "directory");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      text_arg(args, "title", save ? "Save File" : "Open File").c_str(),
      s.window != nullptr ? GTK_WINDOW(s.window) : nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
      save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  bool multiple = !save && bool_arg(args, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string default_path = text_arg(args, "defaultPath");
  if (!default_path.empty()) {
    if (g_path_is_absolute(default_path.c_str())) {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
      if (save) {
        char* base = g_path_get_basename(default_path.c_str());
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
      }
    } else if (save) {
      gtk_file_chooser_set_current_name(chooser, default_path.c_str());
    }
  }
  add_filters(chooser, args);
  auto* state = new FileDialogState{std::move(reply), multiple, &s};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), state);
  g_object_set_data(G_OBJECT(dialog), kFileDialogStateKey, state);
  s.open_file_dialog = dialog;
  gtk_widget_show_all(dialog);
}

void open_url(const json& args, std::unique_ptr<BridgeReply> reply) {
  std::string url = text_arg(args, "url");
  if (!url_in_opener_scope(url)) {
    reply->reject("Not allowed to open url " + url);
    return;
  }
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BridgeReply> r(static_cast<BridgeReply*>(data));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &err)) {
          r->resolve("null");
        } else {
          r->reject(err != nullptr ? err->message : "cannot open the URL");
          if (err != nullptr) g_error_free(err);
        }
      },
      reply.release());
}

json window_query(Host::Impl& s, const std::string& name) {
  GtkWindow* w = GTK_WINDOW(s.window);
  GdkWindow* gdk = gtk_widget_get_window(s.window);
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  if (name == "window.is_maximized") return gtk_window_is_maximized(w) == TRUE;
  if (name == "window.is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (name == "window.is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (name == "window.is_focused") return gtk_window_is_active(w) == TRUE;
  if (name == "window.is_decorated") return gtk_window_get_decorated(w) == TRUE;
  if (name == "window.is_visible") return gtk_widget_is_visible(s.window) == TRUE;
  if (name == "window.is_resizable") return gtk_window_get_resizable(w) == TRUE;
  if (name == "window.title") {
    const char* title = gtk_window_get_title(w);  // null when none was set
    return title != nullptr ? json(title) : json();
  }
  if (name == "window.scale_factor") return gtk_widget_get_scale_factor(s.window);
  if (name == "window.inner_size" || name == "window.outer_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(w, &width, &height);
    return {{"width", width}, {"height", height}};
  }
  return json();  // discarded: the caller checks the name first
}

bool is_window_query(const std::string& name) {
  static const std::array<std::string_view, 11> kQueries{
      "window.is_maximized", "window.is_minimized", "window.is_fullscreen", "window.is_focused",
      "window.is_decorated", "window.is_visible",   "window.is_resizable",  "window.title",
      "window.scale_factor", "window.inner_size",   "window.outer_size"};
  return std::find(kQueries.begin(), kQueries.end(), name) != kQueries.end();
}

// A reply that a worker answers: the box is made on the main loop and travels
// by plain pointer, so the reply is only touched on the main loop, which owns
// it.
using ReplyBox = std::unique_ptr<BridgeReply>;

// From a worker, after it has emitted: answers null on the main loop, so the
// answer reaches the page after the events are queued for it.
void resolve_on_main_loop(ReplyBox* box) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<ReplyBox*>(p))->resolve("null");
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer p) { delete static_cast<ReplyBox*>(p); });
}

asio::awaitable<void> emit_all(EventSink* sink, std::shared_ptr<std::vector<PendingEvent>> events,
                               ReplyBox* reply) {
  for (PendingEvent& e : *events) {
    if (e.bytes) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(e.payload.data());
      sink->emit_bytes(e.name, std::span<const std::uint8_t>(p, e.payload.size()));
    } else {
      sink->emit(e.name, std::move(e.payload));
    }
  }
  resolve_on_main_loop(reply);
  co_return;
}

// What the test variant tells of the file dialog that is showing: open or
// save, whether several files may be chosen, and the name it proposes.
json file_dialog_info(GtkWidget* dialog) {
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
  char* name = save ? gtk_file_chooser_get_current_name(chooser) : nullptr;
  json info = {{"kind", save ? "save" : "open"},
               {"title", gtk_window_get_title(GTK_WINDOW(dialog))},
               {"multiple", gtk_file_chooser_get_select_multiple(chooser) == TRUE},
               {"currentName", name != nullptr ? name : ""}};
  g_free(name);
  return info;
}

// Answers the file dialog that is showing as if the user had chosen `paths`
// (a list of texts) or cancelled (no list).
void answer_file_dialog(Host::Impl& s, const json& args, BridgeReply& reply) {
  GtkWidget* dialog = s.open_file_dialog;
  if (dialog == nullptr) {
    reply.reject("no file dialog is showing");
    return;
  }
  auto* st =
      static_cast<FileDialogState*>(g_object_get_data(G_OBJECT(dialog), kFileDialogStateKey));
  json paths = json::array();
  bool chosen = args.is_object() && args.contains("paths") && args["paths"].is_array();
  if (chosen) {
    for (const json& p : args["paths"]) {
      if (p.is_string()) paths.push_back(p);
    }
  }
  finish_file_dialog(dialog, st, chosen ? file_answer(paths, st->multiple) : json(nullptr));
  reply.resolve("null");
}

// How long a maximise toggle waits for the window manager; without one (a
// bare X server) the state never changes and the answer comes after this.
constexpr guint kMaximizeWaitMs = 2000;

// The window manager maximises asynchronously: the toggle is answered once
// the window's state has changed, so that a query made after the answer
// reads the new state.
void toggle_maximize(Host::Impl& s, std::unique_ptr<BridgeReply> reply) {
  if (gtk_window_is_maximized(GTK_WINDOW(s.window))) {
    gtk_window_unmaximize(GTK_WINDOW(s.window));
  } else {
    gtk_window_maximize(GTK_WINDOW(s.window));
  }
  s.maximize_waiters.push_back(std::move(reply));
  if (s.maximize_timeout == 0) {
    s.maximize_timeout = g_timeout_add(
        kMaximizeWaitMs,
        [](gpointer p) -> gboolean {
          auto* host = static_cast<Host::Impl*>(p);
          host->maximize_timeout = 0;
          host->answer_maximize_waiters();
          return G_SOURCE_REMOVE;
        },
        &s);
  }
}

// The test variant's commands: emit events from a worker thread, read or
// answer the message dialog that is showing, the same for file dialogs,
// reload the page as a restart would, and tell what the host did with
// context menus and navigations and whether the page listens for close
// requests.
bool run_test_command(Host::Impl& s, const std::string& name, const json& args,
                      std::unique_ptr<BridgeReply>& reply) {
  // Both answer once their events are queued for the page, so the page's
  // next call comes after them.
  if (name == "test.emit") {
    std::string event = text_arg(args, "event");
    std::string payload =
        to_json_text(args.is_object() && args.contains("payload") ? args["payload"] : json());
    EventSink* sink = s.event_sink;
    spawn_detached([](EventSink* sink, std::string event, std::string payload,
                      ReplyBox* reply) -> asio::awaitable<void> {
      sink->emit(event, std::move(payload));
      resolve_on_main_loop(reply);
      co_return;
    }(sink, std::move(event), std::move(payload), new ReplyBox(std::move(reply))));
    return true;
  }
  if (name == "test.emit_sequence") {
    // Each item {event, bytes: [..]} goes out as a byte event, any other
    // {event, payload} as a JSON one, in order, from one worker task.
    auto events = std::make_shared<std::vector<PendingEvent>>();
    const json list = args.is_object() && args.contains("events") ? args["events"] : json();
    for (const json& item : list.is_array() ? list : json::array()) {
      PendingEvent e{text_arg(item, "event"), {}, false};
      const bool bytes = item.is_object() && item.contains("bytes") && item["bytes"].is_array();
      if (bytes) {
        for (const json& b : item["bytes"]) {
          if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
            reply->reject("bytes must be integers 0 to 255");
            return true;
          }
          e.payload.push_back(static_cast<char>(b.get<std::uint64_t>()));
        }
        e.bytes = true;
      } else {
        e.payload =
            to_json_text(item.is_object() && item.contains("payload") ? item["payload"] : json());
      }
      events->push_back(std::move(e));
    }
    spawn_detached(emit_all(s.event_sink, std::move(events), new ReplyBox(std::move(reply))));
    return true;
  }
  if (name == "test.reload") {
    reply->resolve("null");
    s.reload_page();
    return true;
  }
  if (name == "test.host_state") {
    auto close = s.listeners.find(std::string(kCloseRequestedEvent));
    json state = {{"contextMenus", s.context_menus},
                  {"contextMenu", s.last_context_menu},
                  {"refusedNavigations", s.refused_navigations},
                  {"closeListened", close != s.listeners.end() && close->second > 0}};
    reply->resolve(to_json_text(state));
    return true;
  }
  if (name == "test.dialog_state") {
    if (s.open_message_dialog == nullptr) {
      reply->resolve("null");
      return true;
    }
    json info = {{"title", gtk_window_get_title(GTK_WINDOW(s.open_message_dialog))}};
    reply->resolve(to_json_text(info));
    return true;
  }
  if (name == "test.file_dialog_state") {
    reply->resolve(to_json_text(s.open_file_dialog != nullptr ? file_dialog_info(s.open_file_dialog)
                                                              : json()));
    return true;
  }
  if (name == "test.file_dialog_answer") {
    answer_file_dialog(s, args, *reply);
    return true;
  }
  if (name == "test.dialog_answer") {
    if (s.open_message_dialog == nullptr) {
      reply->reject("no dialog is showing");
      return true;
    }
    bool ok = text_arg(args, "button") == "ok";
    gtk_dialog_response(GTK_DIALOG(s.open_message_dialog), ok ? kOkResponse : kCancelResponse);
    reply->resolve("null");
    return true;
  }
  return false;
}

}  // namespace

void Host::Impl::run_host_command(const std::string& name, const json& args,
                                  std::unique_ptr<BridgeReply> reply) {
  if (options.automation && name.starts_with("test.") &&
      run_test_command(*this, name, args, reply)) {
    return;
  }
  if (name == kFlowAck) {
    std::string event = text_arg(args, "event");
    std::uint64_t bytes =
        args.is_object() && args.contains("bytes") && args["bytes"].is_number_unsigned()
            ? args["bytes"].get<std::uint64_t>()
            : 0;
    AckHandler handler;
    {
      std::lock_guard lock(ack_mutex);
      handler = ack_handler;
    }
    if (handler && bytes > 0) handler(event, bytes);
    reply->resolve("null");
    return;
  }
  if (!is_granted(context.window.label, name)) {
    if (is_ungranted(name)) {
      reply->reject(name + " not allowed on window " + context.window.label +
                    ": it is not in the application's granted commands");
    } else {
      reply->reject(not_found(name));
    }
    return;
  }
  if (name == "event.listen" || name == "event.unlisten") {
    std::string event = text_arg(args, "event");
    if (!is_valid_event_name(event)) {
      reply->reject("invalid event name: " + event);
      return;
    }
    if (name == "event.listen") {
      add_listener(event);
    } else {
      remove_listener(event);
    }
    reply->resolve("null");
    return;
  }
  if (name == "event.emit" || name == "event.emit_to") {
    std::string event = text_arg(args, "event");
    json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
    if (!emit(PendingEvent{event, to_json_text(payload)})) {
      reply->reject("invalid event name: " + event);
      return;
    }
    reply->resolve("null");
    return;
  }
  if (window == nullptr) {
    reply->reject("the window is gone");
    return;
  }
  if (is_window_query(name)) {
    reply->resolve(to_json_text(window_query(*this, name)));
    return;
  }
  if (name == "window.minimize") {
    gtk_window_iconify(GTK_WINDOW(window));
  } else if (name == "window.toggle_maximize" || name == "window.internal_toggle_maximize") {
    toggle_maximize(*this, std::move(reply));
    return;
  } else if (name == "window.close") {
    reply->resolve("null");
    request_close();
    return;
  } else if (name == "window.destroy") {
    reply->resolve("null");
    destroy_window();
    return;
  } else if (name == "window.start_dragging") {
    gtk_window_begin_move_drag(GTK_WINDOW(window), press_button, press_root_x, press_root_y,
                               press_time);
  } else if (name == "dialog.message") {
    show_message_dialog(*this, args, std::move(reply));
    return;
  } else if (name == "dialog.open" || name == "dialog.save") {
    show_file_dialog(*this, args, std::move(reply), name == "dialog.save");
    return;
  } else if (name == "opener.open_url") {
    open_url(args, std::move(reply));
    return;
  } else if (name == "app.name") {
    reply->resolve(to_json_text(json(context.identity.product_name)));
    return;
  } else if (name == "app.version") {
    reply->resolve(to_json_text(json(context.identity.version)));
    return;
  } else {
    reply->reject("Command " + name + " is not supported by this host");
    return;
  }
  reply->resolve("null");
}

}  // namespace quarnel::host
