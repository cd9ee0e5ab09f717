#include "host/window_frame.h"

#include <algorithm>
#include <string>

namespace quarnel::host {

namespace {

// How long a close request waits for a reloaded page to listen for it.
constexpr guint kCloseWaitMs = 10000;
// How long a maximise toggle waits for the window manager; without one (a
// bare X server) the state never changes and the answer comes after this.
constexpr guint kMaximizeWaitMs = 2000;

}  // namespace

void WindowFrame::attach(GtkWidget* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_pointer_motion), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  // After GTK's own handler, which updates the state the queries read.
  g_signal_connect_after(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_window_press), this);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(on_window_size_allocate), this);
  g_signal_connect(window, "unrealize", G_CALLBACK(on_window_unrealize), this);
}

gboolean WindowFrame::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* frame = static_cast<WindowFrame*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) frame->answer_maximize_waiters();
  frame->place_resize_zones();
  return FALSE;
}

gboolean WindowFrame::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* frame = static_cast<WindowFrame*>(data);
  frame->press_button_ = static_cast<int>(event->button);
  frame->press_root_x_ = static_cast<int>(event->x_root);
  frame->press_root_y_ = static_cast<int>(event->y_root);
  frame->press_time_ = event->time;
  frame->press_held_ = event->button == GDK_BUTTON_PRIMARY;
  frame->move_armed_ = false;  // only the page's answer to this press arms a move
  return FALSE;
}

gboolean WindowFrame::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* frame = static_cast<WindowFrame*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    frame->press_held_ = false;
    frame->move_armed_ = false;
  }
  return FALSE;
}

gboolean WindowFrame::on_pointer_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* frame = static_cast<WindowFrame*>(data);
  if (frame->move_armed_) {
    frame->follow_armed_move(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  }
  return FALSE;  // the page still sees the motion
}

// A press on the resize border resizes from that edge or corner.
gboolean WindowFrame::on_window_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* frame = static_cast<WindowFrame*>(data);
  for (const auto& [edge, zone] : frame->resize_zones_) {
    if (zone != event->window) continue;
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
      gtk_window_begin_resize_drag(
          GTK_WINDOW(frame->window_), edge, static_cast<gint>(event->button),
          static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    }
    return TRUE;
  }
  return FALSE;
}

void WindowFrame::on_window_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<WindowFrame*>(data)->place_resize_zones();
}

void WindowFrame::on_window_unrealize(GtkWidget* window, gpointer data) {
  static_cast<WindowFrame*>(data)->destroy_resize_zones(window);
}

gboolean WindowFrame::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowFrame*>(data)->request_close();
  return TRUE;  // the page decides; destroy() closes for good
}

void WindowFrame::request_close() {
  const bool listened = events_.listening(std::string(kCloseRequestedEvent));
  if (page_reloading_ && !listened) {
    // Held for the new page, which shows the confirmation once it listens;
    // a page that never comes lets the window close after the limit.
    events_.emit(PendingEvent{std::string(kCloseRequestedEvent), JsonPayload{"null"}});
    if (close_wait_ == 0) {
      close_wait_ = g_timeout_add(
          kCloseWaitMs,
          [](gpointer p) -> gboolean {
            auto* frame = static_cast<WindowFrame*>(p);
            frame->close_wait_ = 0;
            if (frame->page_reloading_) frame->destroy_window();
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  if (!listened) {
    destroy_window();
    return;
  }
  events_.emit(PendingEvent{std::string(kCloseRequestedEvent), JsonPayload{"null"}});
}

void WindowFrame::destroy_window() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void WindowFrame::follow_armed_move(int root_x, int root_y) {
  if (!move_armed_ || window_ == nullptr) return;
  if (!press_held_) {
    move_armed_ = false;
    return;
  }
  if (!gtk_drag_check_threshold(GTK_WIDGET(view_), press_root_x_, press_root_y_, root_x, root_y)) {
    return;
  }
  move_armed_ = false;
  press_held_ = false;  // the window manager takes the pointer, and its release
  gtk_window_begin_move_drag(GTK_WINDOW(window_), press_button_, press_root_x_, press_root_y_,
                             press_time_);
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

void WindowFrame::create_resize_zones() {
  GdkWindow* parent = gtk_widget_get_window(window_);
  if (parent == nullptr || !resize_zones_.empty()) return;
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
    gtk_widget_register_window(window_, zone);
    resize_zones_.emplace_back(z.edge, zone);
  }
  place_resize_zones();
}

// Lays the zones out for the window's size; shows them above the view, or
// hides them while the window fills the screen and cannot be resized.
void WindowFrame::place_resize_zones() {
  if (window_ == nullptr || resize_zones_.empty()) return;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const bool fixed = (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  const auto layout = resize_zone_layout(gtk_widget_get_allocated_width(window_),
                                         gtk_widget_get_allocated_height(window_));
  for (std::size_t k = 0; k < resize_zones_.size() && k < layout.size(); ++k) {
    GdkWindow* zone = resize_zones_[k].second;
    if (fixed) {
      gdk_window_hide(zone);
      continue;
    }
    const GdkRectangle& r = layout[k].area;
    gdk_window_move_resize(zone, r.x, r.y, r.width, r.height);
    gdk_window_show(zone);  // shows it raised, above the view
  }
}

void WindowFrame::destroy_resize_zones(GtkWidget* owner) {
  for (auto& [edge, zone] : resize_zones_) {
    gtk_widget_unregister_window(owner, zone);
    gdk_window_destroy(zone);
  }
  resize_zones_.clear();
}

void WindowFrame::answer_maximize_waiters() {
  if (maximize_timeout_ != 0) {
    g_source_remove(maximize_timeout_);
    maximize_timeout_ = 0;
  }
  std::vector<Responder> waiters;
  waiters.swap(maximize_waiters_);
  for (auto& responder : waiters) responder.respond(std::string("null"));
}

// Moves the window from the press the page answers with this call: once the
// pointer goes past the drag threshold with the button held. Starting the
// window manager's move on the press itself would hand it the pointer, and
// the page would never see the second press of a double click. A press
// released before the call came was a click: nothing moves.
void WindowFrame::arm_move() {
  if (!press_held_) return;
  move_armed_ = true;
  // The pointer may have gone past the threshold before the call came.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  follow_armed_move(x, y);
}

// The window manager maximises asynchronously: the toggle is answered once
// the window's state has changed, so that a query made after the answer
// reads the new state.
void WindowFrame::wait_for_maximize(Responder responder) {
  maximize_waiters_.push_back(std::move(responder));
  if (maximize_timeout_ == 0) {
    maximize_timeout_ = g_timeout_add(
        kMaximizeWaitMs,
        [](gpointer p) -> gboolean {
          auto* frame = static_cast<WindowFrame*>(p);
          frame->maximize_timeout_ = 0;
          frame->answer_maximize_waiters();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

}  // namespace quarnel::host
