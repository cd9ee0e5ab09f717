// The page's policy: what the web view may do with the page it shows. Only
// the first load of the embedded page and the host's own reloads navigate;
// no second window opens; WebKit's context menu keeps only its editing
// items; a web process that ends is told to the owner, which reloads the
// page. Also the web view's settings. Knows nothing of the bridge, of events
// or of the window around the view; the reload itself is the owner's.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace quarnel::host {

class PagePolicy {
 public:
  PagePolicy() = default;
  PagePolicy(const PagePolicy&) = delete;
  PagePolicy& operator=(const PagePolicy&) = delete;

  // Decides for `view`; `page_gone` is called when its web process ends.
  void attach(WebKitWebView* view, std::function<void()> page_gone);
  // Lets the next main-frame load of our own page pass (the host's reload).
  void allow_next_navigation() { allow_navigation_ = true; }

  // For the test variant's checks.
  int refused_navigations() const { return refused_navigations_; }
  int context_menus() const { return context_menus_; }
  const std::vector<std::string>& last_context_menu() const { return last_context_menu_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data);

  // Main-frame navigation: only the first load of the page, and loads the
  // host starts itself (allow_navigation_, taken by the next decision).
  bool page_committed_ = false;
  bool allow_navigation_ = false;
  int refused_navigations_ = 0;
  // Called when the page and everything it held are gone with its web process.
  std::function<void()> page_gone_;
  // The items of the last context menu WebKit offered, as the host left
  // them (names of WebKit's stock actions), and how many menus were asked for.
  std::vector<std::string> last_context_menu_;
  int context_menus_ = 0;
};

// Takes WebKit's own items that navigate, reload, open or inspect out of a
// context menu, and the separators left at its ends or doubled; the editing
// items stay. Returns the names of the items left (empty: show no menu).
std::vector<std::string> filter_context_menu(WebKitContextMenu* menu);

// The engine's feature that limits a frame's composite to its damaged region.
inline constexpr const char* kCompositeDamageOnly = "UseDamagingInformationForCompositing";

// The web view's settings: the clipboard for the page, the developer tools
// in the test variant only, and composites limited to what changed.
void configure_view_settings(WebKitSettings* settings, const HostOptions& options);

}  // namespace quarnel::host
