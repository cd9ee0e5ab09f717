#include "host/page_policy.h"

#include <array>
#include <string_view>
#include <utility>

#include "host/asset_scheme.h"

namespace quarnel::host {

void PagePolicy::attach(WebKitWebView* view, std::function<void()> page_gone) {
  page_gone_ = std::move(page_gone);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

gboolean PagePolicy::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* policy = static_cast<PagePolicy*>(data);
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
  if (own && (!policy->page_committed_ || policy->allow_navigation_)) {
    policy->allow_navigation_ = false;
    return FALSE;
  }
  ++policy->refused_navigations_;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PagePolicy::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PagePolicy*>(data)->page_committed_ = true;
}

gboolean PagePolicy::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult*, gpointer data) {
  auto* policy = static_cast<PagePolicy*>(data);
  policy->last_context_menu_ = filter_context_menu(menu);
  ++policy->context_menus_;
  return policy->last_context_menu_.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

void PagePolicy::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                           gpointer data) {
  // The page died with everything it showed; a new one takes its place, so
  // the window keeps its close confirmation and its commands.
  auto* policy = static_cast<PagePolicy*>(data);
  if (policy->page_gone_) policy->page_gone_();
}

namespace {

// Switches on the engine's runtime feature of that identifier; one this
// engine does not list is left alone.
void enable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void configure_view_settings(WebKitSettings* settings, const HostOptions& options) {
  // The developer tools would let anyone at the window run script with the
  // page's access to every command; only the test variant keeps them.
  webkit_settings_set_enable_developer_extras(settings, options.automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // A frame composites only the region that changed in it, not the whole
  // window: without a GPU a full composite of a large window costs tens of
  // milliseconds, so a small animation or a blinking cursor kept a core busy.
  enable_feature(settings, kCompositeDamageOnly);
}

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

}  // namespace quarnel::host
