// Internals shared by the host's source files. Main thread only, except
// where a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "host/delivery_script.h"
#include "host/host.h"

namespace quarnel::host {

// The page's origin: the embedded assets under our own scheme.
inline constexpr std::string_view kScheme = "quarnel";
inline constexpr std::string_view kOrigin = "quarnel://app";
// The event the page listens to for the window's close requests.
inline constexpr std::string_view kCloseRequestedEvent = "host:close-requested";

// Answers one bridge call: on the main thread only. The answer carries no
// JavaScript value: the envelope travels as the reply's error message, which
// the page script reads back from the rejection. A value would have to be
// made in a JavaScript context, and WebKit replaces the context of message
// values after a few seconds without messages; a value made in a context
// other than its current one (the message's, kept by the reply, or one of
// the host's own) left freed strings in the engine's string table, and the
// program crashed once a context was released.
class BridgeReply {
 public:
  explicit BridgeReply(WebKitScriptMessageReply* reply);
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  void resolve(const std::string& json_text);
  void reject(const std::string& text);

 private:
  void send(const std::string& envelope);
  WebKitScriptMessageReply* reply_;
};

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

struct Host::Impl {
  const AppContext& context;
  std::shared_ptr<SshState> sessions;
  CommandTable commands;  // the program commands
  HostOptions options;
  EventSink* event_sink = nullptr;  // the Host itself, handed to commands

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool destroyed = false;

  // The last button press on the view, for starting a window move.
  int press_button = 1;
  int press_root_x = 0;
  int press_root_y = 0;
  guint32 press_time = 0;
  bool press_held = false;  // the primary button is still down since that press
  // The page asked to move the window from that press: the move begins once
  // the pointer has gone past the drag threshold with the button still held,
  // so a click, and the second press of a double click, stay the page's.
  bool move_armed = false;

  // The frameless window's resize border: input-only windows along its edges
  // and corners above the view, each with its resize cursor; a press on one
  // hands the resize to the window manager. Hidden while the window is
  // maximised or full screen.
  std::vector<std::pair<GdkWindowEdge, GdkWindow*>> resize_zones;

  // Events: emitted from any thread into `outbox` (under outbox_mutex), then
  // delivered on the main thread in emit order.
  std::mutex outbox_mutex;
  std::deque<PendingEvent> outbox;
  bool drain_scheduled = false;  // guarded by outbox_mutex

  // Main thread only.
  std::unordered_map<std::string, int> listeners;
  std::unordered_set<std::string> ever_listened;
  std::unordered_map<std::string, std::deque<PendingEvent>> held;
  std::size_t held_bytes = 0;
  std::deque<std::string> held_order;  // names in the order they were first held
  // Delivery scripts the page has not finished running yet; while there is
  // one, a drain waits for it (drain_after_script) and takes what came
  // meanwhile in one script.
  int scripts_in_flight = 0;
  bool drain_after_script = false;

  OutputAckHandler output_ack_handler;

  // Main-frame navigation: only the first load of the page, and loads the
  // host starts itself (allow_navigation, taken by the next decision).
  bool page_committed = false;
  bool allow_navigation = false;
  int refused_navigations = 0;  // for the test variant's checks
  // Called when the page and everything it held are gone (its web process
  // ended, or the host reloads it): the back end ends what the page owned.
  std::function<void()> page_reset_handler;
  // Set from a reload until the new page listens for close requests: a close
  // request meanwhile waits for it (a limited time), so the window still
  // asks first.
  bool page_reloading = false;
  guint close_wait = 0;

  // Toggles of maximisation waiting for the window manager's answer; they
  // are answered once the window's maximised state changes, or after a limit.
  std::vector<Responder> maximize_waiters;
  guint maximize_timeout = 0;

  // The items of the last context menu WebKit offered, as the host left
  // them (names of WebKit's stock actions), and how many menus were asked
  // for: for the test variant's checks.
  std::vector<std::string> last_context_menu;
  int context_menus = 0;

  // The message dialog that is showing, for the test variant's answers.
  GtkWidget* open_message_dialog = nullptr;
  // The open or save dialog that is showing, likewise.
  GtkWidget* open_file_dialog = nullptr;

  Impl(const AppContext& c, std::shared_ptr<SshState> s, CommandTable t, HostOptions o)
      : context(c), sessions(std::move(s)), commands(t), options(o) {}

  // Reads one message (wiping its text) and runs or dispatches it.
  void handle_bridge_message(std::string& text, std::unique_ptr<BridgeReply> reply);
  // Runs a host command by its row in the table, or refuses it.
  void run_host_command(Invoke call);
  bool emit(PendingEvent event);
  void drain_outbox();
  void deliver(PendingEvent& event, DeliveryScript& script);
  void add_listener(const std::string& name);
  void remove_listener(const std::string& name);
  void request_close();
  void destroy_window();
  void run_script(Delivery delivery);
  void script_done();
  // Forgets the page's listeners and held events, tells the back end, and
  // loads the page again.
  void reload_page();
  void answer_maximize_waiters();
  // Begins the armed move if the pointer, now at (x, y) on the screen, has
  // gone past the drag threshold from the press.
  void follow_armed_move(int root_x, int root_y);
  void create_resize_zones();
  void place_resize_zones();
  // Before the window's own GDK window goes (`owner`: the window, unrealized).
  void destroy_resize_zones(GtkWidget* owner);
};

// Where the resize border's zones lie in a window of this size: a strip
// kResizeBorder pixels deep along each edge, and at each corner an L of two
// such strips kResizeCorner pixels long, which resizes both ways.
inline constexpr int kResizeBorder = 4;
inline constexpr int kResizeCorner = 16;
struct ResizeZone {
  GdkWindowEdge edge;
  GdkRectangle area;
};
std::vector<ResizeZone> resize_zone_layout(int width, int height);

// Takes WebKit's own items that navigate, reload, open or inspect out of a
// context menu, and the separators left at its ends or doubled; the editing
// items stay. Returns the names of the items left (empty: show no menu).
std::vector<std::string> filter_context_menu(WebKitContextMenu* menu);

// The web view's settings: the clipboard for the page, and the developer
// tools in the test variant only.
void configure_view_settings(WebKitSettings* settings, const HostOptions& options);

// The page script: the bridge object, the URL opener's click takeover, the
// replaced alert and confirm, and the drag region.
extern const char* const kPageScript;

}  // namespace quarnel::host
