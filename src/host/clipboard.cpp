// The clipboard and the primary selection. Reading under X goes through a
// connection of the host's own rather than GTK's, which gathers an
// incremental (INCR) transfer whole before its caller can look at its size
// and waits on each silent chunk anew: here each chunk is taken as it
// comes, counted against the size limit, and the read ends at the time
// limit, all on the main loop without blocking it.
#include "host/clipboard.h"

#include <glib-unix.h>

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lib/result.h"

// Xlib last: its macros (None, Status, True, False) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace quarnel::host {

namespace {

const std::string kTooLarge = "the clipboard's text is larger than 16 MiB";
const std::string kTooSlow = "the clipboard's owner did not hand over its text within 5 s";

std::string json_string(const std::string& text) { return to_json_text(json(text)); }

GdkAtom gdk_selection_atom(Selection which) {
  return which == Selection::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
}

// How the bytes of a text type read.
enum class Charset { utf8, latin1, compound_text };

struct TextType {
  const char* name;
  Charset charset;
};

// The text types other programs offer, the one read first first: UTF-8
// ones, then compound text, TEXT, Latin-1 STRING, and plain text/plain,
// whose charset is unsaid. text/plain and a value typed TEXT itself (the
// owner's choice, as xclip answers) are taken as UTF-8, what such owners
// send in practice.
constexpr std::array<TextType, 6> kTextTargets{{
    {"UTF8_STRING", Charset::utf8},
    {"text/plain;charset=utf-8", Charset::utf8},
    {"COMPOUND_TEXT", Charset::compound_text},
    {"TEXT", Charset::utf8},
    {"STRING", Charset::latin1},
    {"text/plain", Charset::utf8},
}};

// UTF-8 with bytes that are not becoming U+FFFD rather than losing the rest.
std::string valid_utf8(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text = valid;
  g_free(valid);
  return text;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// Xlib's conversion to UTF-8, which, unlike GDK's, does not go through the
// locale's character set (the C locale would lose every non-ASCII character).
std::string compound_text_to_utf8(Display* x, std::string_view bytes) {
  if (x == nullptr) return "";  // compound text is X's alone
  XTextProperty property{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                         XInternAtom(x, "COMPOUND_TEXT", False), 8,
                         static_cast<unsigned long>(bytes.size())};
  char** list = nullptr;
  int count = 0;
  std::string text;
  if (Xutf8TextPropertyToTextList(x, &property, &list, &count) >= 0 && count > 0) {
    text = list[0];
  }
  if (list != nullptr) XFreeStringList(list);
  return text;
}

// The text of an answer in `charset`; `x` converts compound text (null off X).
std::string text_of(Display* x, Charset charset, std::string_view bytes) {
  if (bytes.empty()) return "";
  switch (charset) {
    case Charset::utf8:
      return valid_utf8(bytes);
    case Charset::latin1:
      return latin1_to_utf8(bytes);
    case Charset::compound_text:
      return compound_text_to_utf8(x, bytes);
  }
  return "";
}

// ---- the X reader ----

class XSelectionReader {
 public:
  // The reader of GTK's display, or null when it is not X or cannot be
  // reached by a connection of its own.
  static XSelectionReader* of(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
    // Kept for the program's life; never destroyed at exit, when the page
    // that would be answered is gone.
    static bool opened = false;
    if (!opened) {
      opened = true;
      Display* x = XOpenDisplay(gdk_display_get_name(display));
      if (x != nullptr) instance_ = new XSelectionReader(x);
    }
    return instance_;
  }

  void read(Selection which, Responder responder) {
    Window window = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x_, window, PropertyChangeMask);
    auto read = std::make_unique<Read>();
    read->responder = std::move(responder);
    read->selection = which == Selection::primary ? XA_PRIMARY : clipboard_;
    read->timer = g_timeout_add(static_cast<guint>(kSelectionReadLimit.count()), on_timeout,
                                reinterpret_cast<gpointer>(static_cast<guintptr>(window)));
    reads_.emplace(window, std::move(read));
    XConvertSelection(x_, reads_.at(window)->selection, targets_, property_, window, CurrentTime);
    XFlush(x_);
    drain();
  }

 private:
  enum class Stage { targets, contents, incremental };

  struct Read {
    Responder responder;
    guint timer = 0;
    Stage stage = Stage::targets;
    Atom selection = 0;
    Charset asked = Charset::utf8;  // that of the type asked for
    Atom type = 0;                  // of the text, once it comes
    int format = 8;
    std::string bytes;
  };

  explicit XSelectionReader(Display* x) : x_(x) {
    clipboard_ = XInternAtom(x_, "CLIPBOARD", False);
    targets_ = XInternAtom(x_, "TARGETS", False);
    incr_ = XInternAtom(x_, "INCR", False);
    property_ = XInternAtom(x_, "QUARNEL_SELECTION", False);
    for (std::size_t k = 0; k < kTextTargets.size(); ++k) {
      text_targets_[k] = XInternAtom(x_, kTextTargets[k].name, False);
    }
    g_unix_fd_add(ConnectionNumber(x_), G_IO_IN, on_readable, this);
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<XSelectionReader*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_timeout(gpointer window) {
    XSelectionReader* self = instance_;
    auto it = self->reads_.find(static_cast<Window>(reinterpret_cast<guintptr>(window)));
    if (it != self->reads_.end()) {
      it->second->timer = 0;  // this source ends with this call
      self->finish(it->first, fail(kTooSlow));
    }
    return G_SOURCE_REMOVE;
  }

  // Handles every event that has come, including those Xlib queued while
  // waiting for a reply, so none waits for the next wake-up.
  void drain() {
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == SelectionNotify) {
        on_selection_notify(event.xselection);
      } else if (event.type == PropertyNotify && event.xproperty.atom == property_ &&
                 event.xproperty.state == PropertyNewValue) {
        on_new_chunk(event.xproperty.window);
      }
    }
  }

  Read* find(Window window) {
    auto it = reads_.find(window);
    return it != reads_.end() ? it->second.get() : nullptr;
  }

  // Ends the read: its window goes (and any chunk an owner still sends with
  // it), then it is answered.
  void finish(Window window, CommandResult result) {
    auto it = reads_.find(window);
    if (it == reads_.end()) return;
    std::unique_ptr<Read> read = std::move(it->second);
    reads_.erase(it);
    if (read->timer != 0) g_source_remove(read->timer);
    XDestroyWindow(x_, window);
    XFlush(x_);
    read->responder.respond(std::move(result));
  }

  // A property value as it was read: what it holds, at most the room left.
  struct Property {
    bool ok = false;         // it could be read
    bool too_large = false;  // it holds more than the room left
    Atom type = 0;
    int format = 8;
    std::string bytes;  // for format 32, the values as Xlib's longs
    unsigned long items = 0;
  };

  // Reads and deletes our property on `window`, taking at most `room`
  // bytes of it: Xlib is asked for one 32-bit unit more than fits, so a
  // larger value is told by what remains and never held whole. An
  // incremental transfer announcing more than the limit is left in place:
  // deleting it would ask its owner for the first chunk.
  Property take_property(Window window, std::size_t room) {
    Property out;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const long units = static_cast<long>(room / 4 + 1);
    if (XGetWindowProperty(x_, window, property_, 0, units, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success) {
      return out;
    }
    out.ok = type != 0;
    out.type = type;
    out.format = format;
    out.items = items;
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    const std::size_t length = static_cast<std::size_t>(items) * unit;
    const std::size_t wire = static_cast<std::size_t>(items) * static_cast<std::size_t>(format / 8);
    out.too_large = after > 0 || wire > room;
    if (data != nullptr && !out.too_large) out.bytes.assign(reinterpret_cast<char*>(data), length);
    if (data != nullptr) XFree(data);
    if (!announces_too_much(out)) XDeleteProperty(x_, window, property_);
    return out;
  }

  bool announces_too_much(const Property& value) const {
    return value.type == incr_ && value.format == 32 && value.items >= 1 &&
           static_cast<unsigned long>(*reinterpret_cast<const long*>(value.bytes.data())) >
               kSelectionTextLimit;
  }

  void on_selection_notify(const XSelectionEvent& event) {
    Read* read = find(event.requestor);
    if (read == nullptr || read->stage == Stage::incremental) return;
    if (event.property == 0) return finish(event.requestor, json_string(""));  // no such type
    if (read->stage == Stage::targets) return on_targets(event.requestor, *read);
    Property value = take_property(event.requestor, kSelectionTextLimit);
    if (!value.ok) return finish(event.requestor, json_string(""));
    if (value.too_large) return finish(event.requestor, fail(kTooLarge));
    if (value.type == incr_) {
      // The owner sends the text in chunks, each once the last is deleted;
      // the deletion in take_property asked for the first. Its value is a
      // lower bound of the size.
      if (announces_too_much(value)) return finish(event.requestor, fail(kTooLarge));
      read->stage = Stage::incremental;
      return;
    }
    read->type = value.type;
    read->format = value.format;
    read->bytes = std::move(value.bytes);
    complete(event.requestor, *read);
  }

  // The owner's list of types: the best text type among them is asked for.
  void on_targets(Window window, Read& read) {
    Property list = take_property(window, 64u << 10);
    if (!list.ok || list.too_large || list.format != 32) return finish(window, json_string(""));
    const auto* atoms = reinterpret_cast<const long*>(list.bytes.data());
    for (std::size_t t = 0; t < text_targets_.size(); ++t) {
      for (unsigned long k = 0; k < list.items; ++k) {
        if (static_cast<Atom>(atoms[k]) != text_targets_[t]) continue;
        read.stage = Stage::contents;
        read.asked = kTextTargets[t].charset;
        XConvertSelection(x_, read.selection, text_targets_[t], property_, window, CurrentTime);
        XFlush(x_);
        return;
      }
    }
    // Nothing on the selection, or nothing that is text.
    finish(window, json_string(""));
  }

  void on_new_chunk(Window window) {
    Read* read = find(window);
    if (read == nullptr || read->stage != Stage::incremental) return;
    Property chunk = take_property(window, kSelectionTextLimit - read->bytes.size());
    if (!chunk.ok) return;
    if (chunk.too_large) return finish(window, fail(kTooLarge));
    if (chunk.items == 0) return complete(window, *read);  // the empty chunk ends it
    read->type = chunk.type;
    read->format = chunk.format;
    read->bytes += chunk.bytes;
  }

  // The text is read by the type it came as, or, when that is none of the
  // text types, by the type asked for.
  void complete(Window window, Read& read) {
    Charset charset = read.asked;
    for (std::size_t t = 0; t < text_targets_.size(); ++t) {
      if (text_targets_[t] == read.type) charset = kTextTargets[t].charset;
    }
    const std::string text = read.format == 8 ? text_of(x_, charset, read.bytes) : std::string();
    finish(window, json_string(text));
  }

  static inline XSelectionReader* instance_ = nullptr;
  Display* x_;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  Atom incr_ = 0;
  Atom property_ = 0;
  std::array<Atom, kTextTargets.size()> text_targets_{};
  std::unordered_map<Window, std::unique_ptr<Read>> reads_;
};

// ---- GTK's reader, on other displays ----

// One read through GTK: answered by GTK's callback or by the time limit,
// whichever comes first; freed once GTK is done with it.
struct GtkRead {
  Responder responder;
  guint timer = 0;
};

void gtk_read_done(GtkRead* read, CommandResult result) {
  if (read->timer != 0) g_source_remove(read->timer);
  read->responder.respond(std::move(result));
  delete read;
}

// The charset of an answer of type `type` to a request for `asked`, as the
// X reader takes it.
Charset charset_of(GdkAtom type, GdkAtom asked) {
  for (const TextType& text : kTextTargets) {
    if (type == gdk_atom_intern_static_string(text.name)) return text.charset;
  }
  for (const TextType& text : kTextTargets) {
    if (asked == gdk_atom_intern_static_string(text.name)) return text.charset;
  }
  return Charset::utf8;
}

void on_gtk_contents(GtkClipboard* clipboard, GtkSelectionData* data, gpointer p) {
  auto* read = static_cast<GtkRead*>(p);
  const gint length = gtk_selection_data_get_length(data);
  if (length < 0) return gtk_read_done(read, json_string(""));  // the owner failed
  if (static_cast<std::size_t>(length) > kSelectionTextLimit) {
    return gtk_read_done(read, fail(kTooLarge));
  }
  GdkDisplay* display = gtk_clipboard_get_display(clipboard);
  Display* x = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
  const Charset charset =
      charset_of(gtk_selection_data_get_data_type(data), gtk_selection_data_get_target(data));
  const std::string_view bytes(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                               static_cast<std::size_t>(length));
  const bool text = gtk_selection_data_get_format(data) == 8;
  gtk_read_done(read, json_string(text ? text_of(x, charset, bytes) : std::string()));
}

void on_gtk_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer p) {
  for (const TextType& text : kTextTargets) {
    GdkAtom wanted = gdk_atom_intern_static_string(text.name);
    for (gint k = 0; k < count; ++k) {
      if (atoms[k] != wanted) continue;
      gtk_clipboard_request_contents(clipboard, wanted, on_gtk_contents, p);
      return;
    }
  }
  gtk_read_done(static_cast<GtkRead*>(p), json_string(""));
}

void read_through_gtk(GtkWidget* window, Selection which, Responder responder) {
  auto* read = new GtkRead{std::move(responder)};
  read->timer = g_timeout_add(
      static_cast<guint>(kSelectionReadLimit.count()),
      [](gpointer p) -> gboolean {
        auto* late = static_cast<GtkRead*>(p);
        late->timer = 0;
        late->responder.respond(fail(kTooSlow));  // GTK's callback frees it later
        return G_SOURCE_REMOVE;
      },
      read);
  gtk_clipboard_request_targets(gtk_widget_get_clipboard(window, gdk_selection_atom(which)),
                                on_gtk_targets, read);
}

// What the selection hands a program asking for `target`: GTK's conversion
// for each text type, but UTF-8 for plain text/plain, as it is read here
// (GTK's own gives ASCII there, with every other character as a "\u" escape).
void give_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer p) {
  const auto* text = static_cast<const std::string*>(p);
  if (gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("text/plain")) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(text->data()),
                           static_cast<gint>(text->size()));
    return;
  }
  gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

}  // namespace

void read_selection_text(GtkWidget* window, Selection which, Responder responder) {
  XSelectionReader* reader = XSelectionReader::of(gtk_widget_get_display(window));
  if (reader == nullptr) return read_through_gtk(window, which, std::move(responder));
  reader->read(which, std::move(responder));
}

std::optional<std::string> write_selection_text(GtkWidget* window, Selection which,
                                                std::string text) {
  if (text.size() > kSelectionTextLimit) return kTooLarge;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* held = new std::string(std::move(text));
  const gboolean owned = gtk_clipboard_set_with_data(
      gtk_widget_get_clipboard(window, gdk_selection_atom(which)), targets,
      static_cast<guint>(count), give_text,
      [](GtkClipboard*, gpointer p) { delete static_cast<std::string*>(p); }, held);
  gtk_target_table_free(targets, count);
  if (!owned) {
    delete held;
    return std::string("the clipboard could not be taken");
  }
  return std::nullopt;
}

}  // namespace quarnel::host
