/*
 * Answers two questions from fixed tables: whether a window's page may call a named host command,
 * and whether a URL starts with a scheme the opener accepts. Two lists split the known command
 * names into granted and refused, and a name in neither makes both lookups false, which is how a
 * caller tells an unknown command from a refused one. The functions keep no state between calls,
 * so they can be called in any order.
 */
#include "host/host_grants.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace quarnel::host {

namespace {

// The default sets of the host's core services, the dialog and opener
// plug-ins' defaults, and the five window operations the frame needs.
constexpr std::array<std::string_view, 102> kGranted{{
    // application information and listeners (8)
    "app.version",
    "app.name",
    "app.identifier",
    "app.runtime_version",
    "app.default_window_icon",
    "app.register_listener",
    "app.remove_listener",
    "app.bundle_type",
    // events (4)
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    // images (5)
    "image.new",
    "image.from_bytes",
    "image.from_path",
    "image.rgba",
    "image.size",
    // menus (22)
    "menu.new",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.remove_at",
    "menu.items",
    "menu.get",
    "menu.popup",
    "menu.create_default",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.text",
    "menu.set_text",
    "menu.is_enabled",
    "menu.set_enabled",
    "menu.set_accelerator",
    "menu.set_as_windows_menu_for_nsapp",
    "menu.set_as_help_menu_for_nsapp",
    "menu.is_checked",
    "menu.set_checked",
    "menu.set_icon",
    // paths (8)
    "path.resolve_directory",
    "path.resolve",
    "path.normalize",
    "path.join",
    "path.dirname",
    "path.extname",
    "path.basename",
    "path.is_absolute",
    // resources (1)
    "resources.close",
    // tray (12)
    "tray.new",
    "tray.get_by_id",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_menu",
    "tray.set_tooltip",
    "tray.set_title",
    "tray.set_visible",
    "tray.set_temp_dir_path",
    "tray.set_icon_as_template",
    "tray.set_show_menu_on_left_click",
    "tray.get_bounds",
    // web views (4)
    "webview.get_all_webviews",
    "webview.webview_position",
    "webview.webview_size",
    "webview.internal_toggle_devtools",
    // windows: queries (28) and operations (5)
    "window.get_all_windows",
    "window.scale_factor",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.is_fullscreen",
    "window.is_minimized",
    "window.is_maximized",
    "window.is_focused",
    "window.is_decorated",
    "window.is_resizable",
    "window.is_maximizable",
    "window.is_minimizable",
    "window.is_closable",
    "window.is_visible",
    "window.is_enabled",
    "window.is_always_on_top",
    "window.title",
    "window.current_monitor",
    "window.primary_monitor",
    "window.monitor_from_point",
    "window.available_monitors",
    "window.cursor_position",
    "window.theme",
    "window.internal_toggle_maximize",
    "window.is_skip_taskbar",
    "window.activity_state",
    "window.close",
    "window.destroy",
    "window.minimize",
    "window.start_dragging",
    "window.toggle_maximize",
    // dialogs (3)
    "dialog.message",
    "dialog.open",
    "dialog.save",
    // the opener (2)
    "opener.open_url",
    "opener.reveal_item_in_dir",
}};

// Host commands that exist but are not granted to the page.
constexpr std::array<std::string_view, 16> kUngranted{{
    "window.set_size",
    "window.set_position",
    "window.set_title",
    "window.maximize",
    "window.unmaximize",
    "window.show",
    "window.hide",
    "window.set_fullscreen",
    "window.set_decorations",
    "window.set_always_on_top",
    "window.center",
    "window.set_min_size",
    "window.set_max_size",
    "webview.create_webview",
    "opener.open_path",
    "app.exit",
}};

// A template because the two lists differ in length. Each array's size must equal its number of
// entries: a larger size would leave empty views at the end, and an empty name would then match.
template <std::size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view name) {
  // The whole name must match, case included: "window.maximize" is not found through
  // "window.toggle_maximize".
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool is_granted(std::string_view window_label, std::string_view command) {
  // The label is tested first, so a window other than "main" gets false even for a listed command
  // such as "app.version".
  return window_label == "main" && holds(kGranted, command);
}

// Takes no window label, as the refusal is the same for every window. Keep the two lists disjoint:
// a name in both would be granted to "main" and also reported here as granted to nobody.
bool is_ungranted(std::string_view command) { return holds(kUngranted, command); }

// Judges the start of the URL alone; what follows the scheme is not examined. An empty URL matches
// no prefix and gives false.
bool url_in_opener_scope(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
  std::string head(url.substr(0, 8));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // non-ASCII byte can be where char is signed.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For "TEL:12345" the head is "tel:1234", which starts with "tel:", so the result is true;
  // "http:/x" lacks the second slash and gives false.
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return std::string_view(head).starts_with(p); });
}

}  // namespace quarnel::host
