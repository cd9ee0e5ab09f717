// The frameless window's frame: the move the page arms from a press in its
// drag region, the resize border along the edges, the maximise toggles
// waiting for the window manager, and the close request, which the page is
// asked to confirm. Knows nothing of the bridge or the commands; of the page
// it knows only whether it listens for the close request (through the event
// delivery, which carries the request to it).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>
#include <utility>
#include <vector>

#include "host/event_delivery.h"
#include "lib/invoke.h"

namespace quarnel::host {

// The event the page listens to for the window's close requests.
inline constexpr std::string_view kCloseRequestedEvent = "host:close-requested";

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

class WindowFrame {
 public:
  explicit WindowFrame(EventDelivery& events) : events_(events) {}
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  // Follows `window`'s state, presses and close requests, and the presses
  // and motion on `view`, the window's one child.
  void attach(GtkWidget* window, WebKitWebView* view);
  // The resize border, above the view: once the window is shown.
  void create_resize_zones();
  // The window was destroyed.
  void window_gone() { window_ = nullptr; }

  // Moves the window from the press the page answers with this call: once
  // the pointer goes past the drag threshold with the button held. Nothing
  // moves for a press already released (a click).
  void arm_move();
  // Answers `responder` once the window's maximised state changes, or after
  // a limit.
  void wait_for_maximize(Responder responder);
  // Asks the page to confirm, or closes the window when nothing listens.
  void request_close();
  void destroy_window();

  // From a reload until the new page listens for close requests, a close
  // request waits for it (a limited time), so the window still asks first.
  void page_reloading() { page_reloading_ = true; }
  void page_listens_for_close() { page_reloading_ = false; }

 private:
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_pointer_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
  static gboolean on_window_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static void on_window_size_allocate(GtkWidget*, GdkRectangle*, gpointer data);
  static void on_window_unrealize(GtkWidget* window, gpointer data);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);

  // Begins the armed move if the pointer, now at (x, y) on the screen, has
  // gone past the drag threshold from the press.
  void follow_armed_move(int root_x, int root_y);
  void answer_maximize_waiters();
  void place_resize_zones();
  // Before the window's own GDK window goes (`owner`: the window, unrealized).
  void destroy_resize_zones(GtkWidget* owner);

  EventDelivery& events_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // The last button press on the view, for starting a window move.
  int press_button_ = 1;
  int press_root_x_ = 0;
  int press_root_y_ = 0;
  guint32 press_time_ = 0;
  bool press_held_ = false;  // the primary button is still down since that press
  // The page asked to move the window from that press: the move begins once
  // the pointer has gone past the drag threshold with the button still held,
  // so a click, and the second press of a double click, stay the page's.
  bool move_armed_ = false;

  // The frameless window's resize border: input-only windows along its edges
  // and corners above the view, each with its resize cursor; a press on one
  // hands the resize to the window manager. Hidden while the window is
  // maximised or full screen.
  std::vector<std::pair<GdkWindowEdge, GdkWindow*>> resize_zones_;

  // Toggles of maximisation waiting for the window manager's answer; they
  // are answered once the window's maximised state changes, or after a limit.
  std::vector<Responder> maximize_waiters_;
  guint maximize_timeout_ = 0;

  bool page_reloading_ = false;
  guint close_wait_ = 0;
};

}  // namespace quarnel::host
