// AppContext: everything start-up hands to the host. The product's identity,
// its one window and the embedded front end. Built once, read-only
// afterwards. (What the page may call of the host is the host's own table.)
#pragma once

#include <string>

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
};

}  // namespace quarnel
