// The host's own commands: events, the window's queries and operations,
// the system clipboard and the primary selection, native dialogs, the URL opener, the page's
// flow-control acknowledgements, the application's name and version, and the WebDriver variant's
// test commands; and their one table.
#include "host/host_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include "host/clipboard.h"
#include "host/host_impl.h"
#include "host/web_process_message.h"
#include "lib/args.h"
#include "lib/runtime.h"

namespace quarnel::host {

namespace {

void answer(Invoke& call, const json& value) { call.responder.respond(to_json_text(value)); }
void answer_null(Invoke& call) { call.responder.respond(std::string("null")); }
void refuse(Invoke& call, std::string text) { call.responder.respond(fail(std::move(text))); }

// An optional text argument: absent or null gives the fallback; any other
// value that is not text is refused.
ArgResult<std::string> text_or(const Invoke& call, std::string_view key, std::string fallback) {
  auto value = read_optional_string_arg(call, key);
  if (!value) return fail(std::move(value).error());
  return std::move(value).value().value_or(std::move(fallback));
}

// The same for a flag, false when absent or null.
ArgResult<bool> flag(const Invoke& call, std::string_view key) {
  auto value = read_optional_bool_arg(call, key);
  if (!value) return fail(std::move(value).error());
  return value->value_or(false);
}

// A handler that needs the window: once it is gone, the call is refused.
template <void (*Handler)(Host::Impl&, Invoke&)>
void on_window(Host::Impl& s, Invoke& call) {
  if (s.window == nullptr) return refuse(call, "the window is gone");
  Handler(s, call);
}

// ---- events ----

ArgResult<std::string> read_event_name(const Invoke& call) {
  auto event = read_string_arg(call, "event");
  if (!event) return event;
  if (!is_valid_event_name(*event)) return fail("invalid event name: " + *event);
  return event;
}

// The "payload" argument's JSON text; null when absent.
std::string payload_text(const Invoke& call) {
  const json* value = read_arg_value(call, "payload");
  return to_json_text(value != nullptr ? *value : json());
}

void listen(Host::Impl& s, Invoke& call) {
  auto event = read_event_name(call);
  if (!event) return refuse(call, std::move(event).error());
  s.add_listener(*event);
  answer_null(call);
}

void unlisten(Host::Impl& s, Invoke& call) {
  auto event = read_event_name(call);
  if (!event) return refuse(call, std::move(event).error());
  s.events.remove_listener(*event);
  answer_null(call);
}

void emit_event(Host::Impl& s, Invoke& call) {
  auto event = read_event_name(call);
  if (!event) return refuse(call, std::move(event).error());
  s.events.emit(PendingEvent{std::move(event).value(), JsonPayload{payload_text(call)}});
  answer_null(call);
}

// The page's terminal has processed `bytes` more of the session's output.
void acknowledge_output(Host::Impl& s, Invoke& call) {
  auto session_id = read_string_arg(call, "sessionId");
  if (!session_id) return refuse(call, std::move(session_id).error());
  auto bytes = read_u32_arg(call, "bytes");
  if (!bytes) return refuse(call, std::move(bytes).error());
  if (s.output_ack_handler && *bytes > 0) s.output_ack_handler(*session_id, *bytes);
  answer_null(call);
}

// ---- the window ----

GdkWindowState window_state(Host::Impl& s) {
  GdkWindow* gdk = gtk_widget_get_window(s.window);
  return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
}

GtkWindow* window_of(Host::Impl& s) { return GTK_WINDOW(s.window); }

void is_maximized(Host::Impl& s, Invoke& call) {
  answer(call, gtk_window_is_maximized(window_of(s)) == TRUE);
}
void is_minimized(Host::Impl& s, Invoke& call) {
  answer(call, (window_state(s) & GDK_WINDOW_STATE_ICONIFIED) != 0);
}
void is_fullscreen(Host::Impl& s, Invoke& call) {
  answer(call, (window_state(s) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
}
void is_focused(Host::Impl& s, Invoke& call) {
  answer(call, gtk_window_is_active(window_of(s)) == TRUE);
}
void is_decorated(Host::Impl& s, Invoke& call) {
  answer(call, gtk_window_get_decorated(window_of(s)) == TRUE);
}
void is_visible(Host::Impl& s, Invoke& call) {
  answer(call, gtk_widget_is_visible(s.window) == TRUE);
}
void is_resizable(Host::Impl& s, Invoke& call) {
  answer(call, gtk_window_get_resizable(window_of(s)) == TRUE);
}
void title(Host::Impl& s, Invoke& call) {
  const char* text = gtk_window_get_title(window_of(s));  // null when none was set
  answer(call, text != nullptr ? json(text) : json());
}
void scale_factor(Host::Impl& s, Invoke& call) {
  answer(call, gtk_widget_get_scale_factor(s.window));
}
// The inner and the outer size are the same: the window has no decorations.
void size(Host::Impl& s, Invoke& call) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_of(s), &width, &height);
  answer(call, {{"width", width}, {"height", height}});
}

void minimize(Host::Impl& s, Invoke& call) {
  gtk_window_iconify(window_of(s));
  answer_null(call);
}

// Answered once the window's state has changed (see wait_for_maximize).
void toggle_maximize(Host::Impl& s, Invoke& call) {
  if (gtk_window_is_maximized(window_of(s))) {
    gtk_window_unmaximize(window_of(s));
  } else {
    gtk_window_maximize(window_of(s));
  }
  s.frame.wait_for_maximize(std::move(call.responder));
}

void close(Host::Impl& s, Invoke& call) {
  answer_null(call);
  s.frame.request_close();
}

void destroy(Host::Impl& s, Invoke& call) {
  answer_null(call);
  s.frame.destroy_window();
}

// Moves the window from the press the page answers with this call (see
// arm_move).
void start_dragging(Host::Impl& s, Invoke& call) {
  answer_null(call);
  s.frame.arm_move();
}

// ---- the system clipboard and the primary selection ----

template <Selection Which>
void read_selection(Host::Impl& s, Invoke& call) {
  read_selection_text(s.window, Which, std::move(call.responder));
}

template <Selection Which>
void write_selection(Host::Impl& s, Invoke& call) {
  auto text = read_string_arg(call, "text");
  if (!text) return refuse(call, std::move(text).error());
  auto refused = write_selection_text(s.window, Which, std::move(text).value());
  if (refused) return refuse(call, std::move(*refused));
  answer_null(call);
}

// ---- message dialogs ----

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct MessageArgs {
  std::string message;
  std::string title;
  std::string kind;
  std::string ok_label;
  std::string cancel_label;  // empty: the box has only the OK button
};

ArgResult<MessageArgs> read_message_args(const Invoke& call, const std::string& default_title) {
  auto message = read_string_arg(call, "message");
  if (!message) return fail(std::move(message).error());
  auto title = text_or(call, "title", default_title);
  if (!title) return fail(std::move(title).error());
  auto kind = text_or(call, "kind", "info");
  if (!kind) return fail(std::move(kind).error());
  auto ok_label = text_or(call, "okLabel", "OK");
  if (!ok_label) return fail(std::move(ok_label).error());
  auto cancel_label = text_or(call, "cancelLabel", "");
  if (!cancel_label) return fail(std::move(cancel_label).error());
  return MessageArgs{std::move(message).value(), std::move(title).value(), std::move(kind).value(),
                     std::move(ok_label).value(), std::move(cancel_label).value()};
}

struct MessageDialogState {
  Responder responder;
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
  st->responder.respond(to_json_text(json(label)));
  if (st->host->dialogs.message == GTK_WIDGET(dialog)) st->host->dialogs.message = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete st;
}

void show_message_dialog(Host::Impl& s, Invoke& call) {
  auto args = read_message_args(call, s.context.identity.product_name);
  if (!args) return refuse(call, std::move(args).error());
  auto* st =
      new MessageDialogState{std::move(call.responder), args->ok_label, args->cancel_label, &s};
  GtkWidget* dialog = gtk_message_dialog_new(
      window_of(s), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(args->kind), GTK_BUTTONS_NONE, "%s", args->message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), args->title.c_str());
  if (!st->cancel_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), st->cancel_label.c_str(), kCancelResponse);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), st->ok_label.c_str(), kOkResponse);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  st->cancel_label.empty() ? kOkResponse : kCancelResponse);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), st);
  s.dialogs.message = dialog;
  gtk_widget_show_all(dialog);
}

// ---- file dialogs ----

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// A list of texts; the detail of what is wrong otherwise.
Result<std::vector<std::string>, std::string> parse_texts(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string()) return fail(invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<FileFilter>, std::string> parse_filters(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<FileFilter> out;
  for (const json& item : value) {
    if (!item.is_object()) return fail(invalid_type(item, "struct FileFilter"));
    auto name = required_field(item, "name");
    if (!name) return fail(std::move(name).error());
    if (!(*name)->is_string()) return fail(invalid_type(**name, "a string"));
    auto extensions = required_field(item, "extensions");
    if (!extensions) return fail(std::move(extensions).error());
    auto list = parse_texts(**extensions);
    if (!list) return fail(std::move(list).error());
    out.push_back(FileFilter{(*name)->get<std::string>(), std::move(list).value()});
  }
  return out;
}

struct FileDialogArgs {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::string default_path;
  std::vector<FileFilter> filters;
};

ArgResult<FileDialogArgs> read_file_dialog_args(const Invoke& call, bool save) {
  FileDialogArgs out;
  auto title = text_or(call, "title", save ? "Save File" : "Open File");
  if (!title) return fail(std::move(title).error());
  out.title = std::move(title).value();
  auto default_path = text_or(call, "defaultPath", "");
  if (!default_path) return fail(std::move(default_path).error());
  out.default_path = std::move(default_path).value();
  if (!save) {
    auto multiple = flag(call, "multiple");
    if (!multiple) return fail(std::move(multiple).error());
    out.multiple = *multiple;
    auto directory = flag(call, "directory");
    if (!directory) return fail(std::move(directory).error());
    out.directory = *directory;
  }
  auto filters = read_optional_record_arg(call, "filters", parse_filters);
  if (!filters) return fail(std::move(filters).error());
  out.filters = std::move(filters).value().value_or(std::vector<FileFilter>{});
  return out;
}

// Where a file dialog keeps its state, for the test variant's answers.
constexpr const char* kFileDialogStateKey = "quarnel-file-dialog";

struct FileDialogState {
  Responder responder;
  bool multiple;
  Host::Impl* host;
};

// The answer of the open and save dialogs: the chosen paths as a list when
// several may be chosen, else the first path; null when nothing was chosen.
json file_answer(const std::vector<std::string>& paths, bool multiple) {
  if (multiple) return paths;
  return paths.empty() ? json(nullptr) : json(paths[0]);
}

void finish_file_dialog(GtkWidget* dialog, FileDialogState* st, const json& answer) {
  st->responder.respond(to_json_text(answer));
  if (st->host->dialogs.file == dialog) st->host->dialogs.file = nullptr;
  gtk_widget_destroy(dialog);
  delete st;
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* st = static_cast<FileDialogState*>(data);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<std::string> paths;
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    answer = file_answer(paths, st->multiple);
  }
  finish_file_dialog(GTK_WIDGET(dialog), st, answer);
}

// The text for the save dialog's name field. GTK's field reads a text that
// starts with "~" as a path from a home folder ("~name" is that user's home,
// or the parent of one's own when there is no such user), so that name would
// be saved outside the folder the dialog shows; "./" before it keeps it a
// name in that folder, and the field shows it so.
std::string name_field_text(const char* name) {
  return name[0] == '~' ? std::string("./") + name : std::string(name);
}

void show_file_dialog(Host::Impl& s, Invoke& call, bool save) {
  auto args = read_file_dialog_args(call, save);
  if (!args) return refuse(call, std::move(args).error());
  GtkFileChooserAction action = save              ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : args->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      args->title.c_str(), window_of(s), action, "_Cancel", GTK_RESPONSE_CANCEL,
      save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, args->multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string& default_path = args->default_path;
  if (!default_path.empty()) {
    if (g_path_is_absolute(default_path.c_str())) {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
      if (save) {
        char* base = g_path_get_basename(default_path.c_str());
        gtk_file_chooser_set_current_name(chooser, name_field_text(base).c_str());
        g_free(base);
      }
    } else if (save) {
      gtk_file_chooser_set_current_name(chooser, name_field_text(default_path.c_str()).c_str());
    }
  }
  for (const FileFilter& f : args->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* state = new FileDialogState{std::move(call.responder), args->multiple, &s};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), state);
  g_object_set_data(G_OBJECT(dialog), kFileDialogStateKey, state);
  s.dialogs.file = dialog;
  gtk_widget_show_all(dialog);
}

void open_dialog(Host::Impl& s, Invoke& call) { show_file_dialog(s, call, false); }
void save_dialog(Host::Impl& s, Invoke& call) { show_file_dialog(s, call, true); }

// ---- the opener and the application ----

void open_url(Host::Impl&, Invoke& call) {
  auto url = read_string_arg(call, "url");
  if (!url) return refuse(call, std::move(url).error());
  if (!url_in_opener_scope(*url)) return refuse(call, "Not allowed to open url " + *url);
  g_app_info_launch_default_for_uri_async(
      url->c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &err)) {
          responder->respond(std::string("null"));
        } else {
          responder->respond(
              fail(std::string(err != nullptr ? err->message : "cannot open the URL")));
          if (err != nullptr) g_error_free(err);
        }
      },
      new Responder(std::move(call.responder)));
}

void app_name(Host::Impl& s, Invoke& call) { answer(call, s.context.identity.product_name); }
void app_version(Host::Impl& s, Invoke& call) { answer(call, s.context.identity.version); }

// The desktop's cursor blink settings, which GTK's own text fields follow:
// whether a cursor blinks, and for how many seconds after the last input
// before it stays lit (0: it does not blink). GTK's defaults without settings.
//
// The web engine's own caret, in the focused text field that takes the
// terminal's keys, blinks by GTK's blink time for as long as it has the
// focus (the engine takes no timeout), and each blink costs the view a frame
// and the display's refresh clock; with gtk-cursor-blink off the engine
// redraws its caret at every refresh instead. That caret is never seen (the
// terminal draws its own cursor), so while no terminal cursor blinks the
// page asks for a steady engine caret (engine.caret_blink): this process's
// GTK settings then say blinking on with a blink time of an hour,
// which the engine follows; the desktop's own values come back (GTK's
// settings file or XSETTINGS) when the page asks for blinking again. The
// desktop's blink switch is read before the first override and kept in the
// host's state.
// An hour: GTK's own text fields multiply the blink time in an int, which
// the largest value the setting takes would overflow.
constexpr gint kSteadyBlinkTimeMs = 3'600'000;

void cursor_blink(Host::Impl& s, Invoke& call) {
  gboolean blink = TRUE;
  gint timeout = 10;
  if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
    g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeout,
                 nullptr);
  }
  if (s.desktop_blink) blink = *s.desktop_blink ? TRUE : FALSE;
  answer(call, {{"blink", blink == TRUE}, {"timeout", timeout}});
}

void engine_caret_blink(Host::Impl& s, Invoke& call) {
  auto on = read_bool_arg(call, "on");
  if (!on) return refuse(call, std::move(on).error());
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return answer_null(call);
  if (*on) {
    if (s.desktop_blink) {
      gtk_settings_reset_property(settings, "gtk-cursor-blink");
      gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
      s.desktop_blink.reset();
    }
  } else if (!s.desktop_blink) {
    gboolean blink = TRUE;
    g_object_get(settings, "gtk-cursor-blink", &blink, nullptr);
    s.desktop_blink = blink == TRUE;
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kSteadyBlinkTimeMs,
                 nullptr);
  }
  answer_null(call);
}

// Passes the page's word that it has let go of something large (a closed
// tab) to the host's code in the web process, which collects the page's
// JavaScript heap: the engine itself collects only as the page allocates.
// Without that code (a sanitized build) the message goes unanswered.
void collect_garbage(Host::Impl& s, Invoke& call) {
  if (s.view != nullptr) {
    webkit_web_view_send_message_to_page(s.view,
                                         webkit_user_message_new(kCollectGarbageMessage, nullptr),
                                         nullptr, nullptr, nullptr);
  }
  answer_null(call);
}

// ---- the WebDriver variant's test commands ----

// Emits from a worker thread and answers once its event is queued for the
// page, so the page's next call comes after it.
void test_emit(Host::Impl& s, Invoke& call) {
  auto event = read_string_arg(call, "event");
  if (!event) return refuse(call, std::move(event).error());
  spawn_detached([](EventSink* sink, std::string event, std::string payload,
                    Responder responder) -> asio::awaitable<void> {
    sink->emit(event, std::move(payload));
    responder.respond(std::string("null"));
    co_return;
  }(s.event_sink, std::move(event).value(), payload_text(call), std::move(call.responder)));
}

// Each item {event, bytes: [..]} as a byte event, any other {event, payload}
// as a JSON one.
Result<std::vector<PendingEvent>, std::string> parse_event_sequence(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<PendingEvent> out;
  for (const json& item : value) {
    if (!item.is_object()) return fail(invalid_type(item, "struct Event"));
    auto event = required_field(item, "event");
    if (!event) return fail(std::move(event).error());
    if (!(*event)->is_string()) return fail(invalid_type(**event, "a string"));
    PendingEvent e{(*event)->get<std::string>(), JsonPayload{}};
    if (auto bytes = item.find("bytes"); bytes != item.end()) {
      auto values = parse_bytes(*bytes);
      if (!values) return fail(std::move(values).error());
      e.payload = std::move(values).value();
    } else {
      auto payload = item.find("payload");
      e.payload = JsonPayload{to_json_text(payload != item.end() ? *payload : json())};
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Emits the events in order from one worker task; answers like test.emit.
void test_emit_sequence(Host::Impl& s, Invoke& call) {
  auto events = read_record_arg(call, "events", parse_event_sequence);
  if (!events) return refuse(call, std::move(events).error());
  spawn_detached([](EventSink* sink, std::vector<PendingEvent> events,
                    Responder responder) -> asio::awaitable<void> {
    for (PendingEvent& e : events) {
      if (auto* json = std::get_if<JsonPayload>(&e.payload)) {
        sink->emit(e.name, std::move(json->text));
      } else {
        sink->emit_bytes(e.name, std::get<std::vector<std::uint8_t>>(e.payload));
      }
    }
    responder.respond(std::string("null"));
    co_return;
  }(s.event_sink, std::move(events).value(), std::move(call.responder)));
}

// Reloads the page as a restart would.
void test_reload(Host::Impl& s, Invoke& call) {
  answer_null(call);
  s.reload_page();
}

// What the host did with context menus and navigations, and whether the
// page listens for close requests.
void test_host_state(Host::Impl& s, Invoke& call) {
  answer(call, {{"contextMenus", s.policy.context_menus()},
                {"contextMenu", s.policy.last_context_menu()},
                {"refusedNavigations", s.policy.refused_navigations()},
                {"closeListened", s.events.listening(std::string(kCloseRequestedEvent))}});
}

// The message dialog that is showing: its title; null when none is.
void test_dialog_state(Host::Impl& s, Invoke& call) {
  if (s.dialogs.message == nullptr) return answer_null(call);
  answer(call, {{"title", gtk_window_get_title(GTK_WINDOW(s.dialogs.message))}});
}

// Presses the OK button ("ok") or the cancel button (any other text) of the
// message dialog that is showing.
void test_dialog_answer(Host::Impl& s, Invoke& call) {
  auto button = read_string_arg(call, "button");
  if (!button) return refuse(call, std::move(button).error());
  if (s.dialogs.message == nullptr) return refuse(call, "no dialog is showing");
  gtk_dialog_response(GTK_DIALOG(s.dialogs.message),
                      *button == "ok" ? kOkResponse : kCancelResponse);
  answer_null(call);
}

// The file dialog that is showing: open or save, its title, whether several
// files may be chosen, the name it proposes and the folder it shows (empty
// while it has none of its own); null when none is.
void test_file_dialog_state(Host::Impl& s, Invoke& call) {
  GtkWidget* dialog = s.dialogs.file;
  if (dialog == nullptr) return answer_null(call);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
  char* name = save ? gtk_file_chooser_get_current_name(chooser) : nullptr;
  char* folder = gtk_file_chooser_get_current_folder(chooser);
  json info = {{"kind", save ? "save" : "open"},
               {"title", gtk_window_get_title(GTK_WINDOW(dialog))},
               {"multiple", gtk_file_chooser_get_select_multiple(chooser) == TRUE},
               {"currentName", name != nullptr ? name : ""},
               {"currentFolder", folder != nullptr ? folder : ""}};
  g_free(name);
  g_free(folder);
  answer(call, info);
}

// Answers the file dialog that is showing as if the user had chosen `paths`
// (a list of texts) or cancelled (no list).
void test_file_dialog_answer(Host::Impl& s, Invoke& call) {
  auto paths = read_optional_record_arg(call, "paths", parse_texts);
  if (!paths) return refuse(call, std::move(paths).error());
  GtkWidget* dialog = s.dialogs.file;
  if (dialog == nullptr) return refuse(call, "no file dialog is showing");
  auto* st =
      static_cast<FileDialogState*>(g_object_get_data(G_OBJECT(dialog), kFileDialogStateKey));
  finish_file_dialog(dialog, st, *paths ? file_answer(**paths, st->multiple) : json(nullptr));
  answer_null(call);
}

// ---- the table ----

constexpr Caller kPage = Caller::page;
constexpr Caller kTest = Caller::webdriver;

constexpr HostCommand kHostCommands[] = {
    {"event.listen", kPage, listen},
    {"event.unlisten", kPage, unlisten},
    {"event.emit", kPage, emit_event},
    {"event.emit_to", kPage, emit_event},  // one page: the same as event.emit
    {"flow.ack", kPage, acknowledge_output},
    {"window.is_maximized", kPage, on_window<is_maximized>},
    {"window.is_minimized", kPage, on_window<is_minimized>},
    {"window.is_fullscreen", kPage, on_window<is_fullscreen>},
    {"window.is_focused", kPage, on_window<is_focused>},
    {"window.is_decorated", kPage, on_window<is_decorated>},
    {"window.is_visible", kPage, on_window<is_visible>},
    {"window.is_resizable", kPage, on_window<is_resizable>},
    {"window.title", kPage, on_window<title>},
    {"window.scale_factor", kPage, on_window<scale_factor>},
    {"window.inner_size", kPage, on_window<size>},
    {"window.outer_size", kPage, on_window<size>},
    {"window.minimize", kPage, on_window<minimize>},
    {"window.toggle_maximize", kPage, on_window<toggle_maximize>},
    // The page script's double press on the drag region.
    {"window.internal_toggle_maximize", kPage, on_window<toggle_maximize>},
    {"window.close", kPage, on_window<close>},
    {"window.destroy", kPage, on_window<destroy>},
    {"window.start_dragging", kPage, on_window<start_dragging>},
    {"clipboard.read_text", kPage, on_window<read_selection<Selection::clipboard>>},
    {"clipboard.write_text", kPage, on_window<write_selection<Selection::clipboard>>},
    {"clipboard.read_primary_text", kPage, on_window<read_selection<Selection::primary>>},
    {"clipboard.write_primary_text", kPage, on_window<write_selection<Selection::primary>>},
    {"dialog.message", kPage, on_window<show_message_dialog>},
    {"dialog.open", kPage, on_window<open_dialog>},
    {"dialog.save", kPage, on_window<save_dialog>},
    {"opener.open_url", kPage, open_url},
    {"app.name", kPage, app_name},
    {"app.version", kPage, app_version},
    {"desktop.cursor_blink", kPage, cursor_blink},
    {"engine.caret_blink", kPage, engine_caret_blink},
    {"engine.collect_garbage", kPage, collect_garbage},
    // Changing the window's geometry and opening local paths are the
    // host's, never the page's.
    {"window.set_size", Caller::nobody, nullptr},
    {"opener.open_path", Caller::nobody, nullptr},
    {"test.emit", kTest, test_emit},
    {"test.emit_sequence", kTest, test_emit_sequence},
    {"test.reload", kTest, test_reload},
    {"test.host_state", kTest, test_host_state},
    {"test.dialog_state", kTest, test_dialog_state},
    {"test.dialog_answer", kTest, test_dialog_answer},
    {"test.file_dialog_state", kTest, test_file_dialog_state},
    {"test.file_dialog_answer", kTest, test_file_dialog_answer},
};

}  // namespace

std::span<const HostCommand> host_commands() { return kHostCommands; }

Result<const HostCommand*, std::string> find_host_command(std::string_view name,
                                                          std::string_view window_label,
                                                          bool webdriver) {
  auto row = std::find_if(std::begin(kHostCommands), std::end(kHostCommands),
                          [&](const HostCommand& c) { return c.name == name; });
  if (row == std::end(kHostCommands) || (row->caller == Caller::webdriver && !webdriver)) {
    return fail("Command " + std::string(name) + " not found");
  }
  if (row->caller == Caller::nobody || window_label != "main") {
    return fail(std::string(name) + " not allowed on window " + std::string(window_label) +
                ": it is not in the application's granted commands");
  }
  return &*row;
}

bool url_in_opener_scope(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return std::string_view(head).starts_with(p); });
}

void Host::Impl::run_host_command(Invoke call) {
  auto row = find_host_command(call.command, context.window.label, options.automation);
  if (!row) return refuse(call, std::move(row).error());
  (*row)->handler(*this, call);
}

}  // namespace quarnel::host
