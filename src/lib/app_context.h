// AppContext: everything start-up hands to the host. The product's identity,
// its one window, the host commands the page may call (and the URL scope of
// the opener), and the embedded front end. Built once, read-only afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/asset_table.h"

namespace quarnel {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool decorations;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  const AssetTable* assets = nullptr;

  // Whether the host command `command` may be called by the page of the
  // window `window_label`.
  bool is_granted(std::string_view window_label, std::string_view command) const;
  // Whether the opener may open this URL.
  static bool url_in_opener_scope(std::string_view url);
};

// The host commands granted to the window "main", by service.
std::span<const std::string_view> granted_host_commands();

}  // namespace quarnel
