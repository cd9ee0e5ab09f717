/*
 * Builds the web view and its window, starts loading the page, and runs the GTK main loop until
 * the window is destroyed. build() has to succeed before run(); it prepares the web context first,
 * because the view is created in it, and the window then takes the view in. The signal handlers
 * get the Impl as a raw pointer, so it has to stay alive while they can still fire. Events take
 * another path: emit() and emit_bytes() wrap their payload and pass it to the event delivery.
 */
#include "host/host.h"

#include <glib/gstdio.h>

#include <cstdlib>
#include <string>

#include "host/asset_scheme.h"
#include "host/host_impl.h"
#include "host/web_process_message.h"

namespace quarnel::host {

namespace {

std::string data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute path counts: /srv/data is returned as it is, while an empty or relative value
  // falls through to the home folder.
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

// The folder of the host's code for the web process, beside the executable,
// or none where it was not built (a sanitized build) or not copied.
std::string web_process_folder() {
  // The link gives the executable's full path, so the folder is found whatever the working
  // directory or the name used to start the program.
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return {};
  gchar* dir = g_path_get_dirname(exe);
  std::string folder = std::string(dir) + "/" + kWebProcessFolder;
  g_free(dir);
  g_free(exe);
  return g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) ? folder : std::string();
}

// Clears the state that later calls check: with window null, window commands are refused, and with
// destroyed set, reload_page() does nothing. Quitting the loop lets Host::run() return.
void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Host::Impl*>(data);
  impl->destroyed = true;
  impl->window = nullptr;
  impl->events.set_view(nullptr);
  impl->frame.window_gone();
  gtk_main_quit();
}

WebKitWebView* make_view(Host::Impl* impl) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  impl->bridge.attach(ucm);
  // Injected at document start, so it runs before the page's own scripts, and in the top frame
  // only, so embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  // These properties can only be given at construction, hence g_object_new. The automation flag is
  // what lets on_automation_create_view hand this view to a session.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context, "user-content-manager", ucm,
      "is-controlled-by-automation", impl->options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  configure_view_settings(webkit_web_view_get_settings(view), impl->options);
  impl->bridge.set_view(view);
  impl->events.set_view(view);
  impl->policy.attach(view, [impl] { impl->reload_page(); });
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

// Runs when the page's script closes its window; this goes straight to destroy_window(), not
// through request_close() as the window.close command does.
void on_view_close(WebKitWebView*, gpointer data) {
  static_cast<Host::Impl*>(data)->frame.destroy_window();
}

}  // namespace

void Host::Impl::add_listener(const std::string& name) {
  // The frame has to know that the page listens for close requests, so this one name is reported
  // to it as well.
  if (name == kCloseRequestedEvent) frame.page_listens_for_close();
  events.add_listener(name);
}

void Host::Impl::reload_page() {
  if (view == nullptr || destroyed) return;
  // The page's listeners, and events held for names it had not asked for
  // yet, were the old page's; the new page asks again.
  events.forget_page();
  if (page_reset_handler) page_reset_handler();
  frame.page_reloading();
  // The reload is itself a navigation, so the policy has to be told before it starts.
  policy.allow_next_navigation();
  webkit_web_view_reload(view);
}

// ---- Host ----

Host::Host(const AppContext& context, std::shared_ptr<SshState> sessions, CommandTable commands,
           HostOptions options)
    : impl_(std::make_unique<Impl>(context, std::move(sessions), commands, options, this)) {}

Host::~Host() = default;

bool Host::emit(std::string_view name, std::string payload_json) {
  return impl_->events.emit(PendingEvent{std::string(name), JsonPayload{std::move(payload_json)}});
}

// The bytes are copied because the span belongs to the caller, while delivery happens later on the
// main thread.
bool Host::emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  return impl_->events.emit(
      PendingEvent{std::string(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void Host::set_page_reset_handler(std::function<void()> handler) {
  impl_->page_reset_handler = std::move(handler);
}

void Host::set_output_ack_handler(OutputAckHandler handler) {
  impl_->output_ack_handler = std::move(handler);
}

Result<Unit, std::string> Host::build() {
  // Unlike gtk_init, this returns false instead of ending the process when no display opens, so
  // the caller gets an error.
  if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("cannot open the display"));
  Impl& s = *impl_;

  std::string data_dir = data_home() + "/quarnel-shell/webview";
  std::string cache_dir = cache_home() + "/quarnel-shell/webview";
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  serve_embedded_assets(s.web_context, s.context.assets);
  // Set before the view exists, because a web process loads its extensions as it starts.
  if (std::string folder = web_process_folder(); !folder.empty()) {
    webkit_web_context_set_web_extensions_directory(s.web_context, folder.c_str());
  }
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
  s.frame.attach(s.window, s.view);
  g_signal_connect(s.window, "destroy", G_CALLBACK(on_destroy), &s);

  std::string page = std::string(kOrigin) + "/" + w.page;
  webkit_web_view_load_uri(s.view, page.c_str());
  gtk_widget_show_all(s.window);
  s.frame.create_resize_zones();  // after the view's own window, so above it
  gtk_widget_grab_focus(GTK_WIDGET(s.view));
  return Unit{};
}

// Blocks until on_destroy quits the loop.
int Host::run() {
  gtk_main();
  return 0;
}

}  // namespace quarnel::host
