// Serving the embedded assets: the page's origin under our own scheme, and
// the answer to each of the web view's requests on it, from the asset table.
// Knows nothing of the window, the bridge, events or what the page does with
// what it loads; it neither reads nor writes any file.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "lib/asset_table.h"

namespace quarnel::host {

// The page's origin: the embedded assets under our own scheme.
inline constexpr std::string_view kScheme = "quarnel";
inline constexpr std::string_view kOrigin = "quarnel://app";

// Registers the scheme on `context` (secure and CORS-enabled) and answers its
// requests from `assets`, which outlives the context.
void serve_embedded_assets(WebKitWebContext* context, const AssetTable* assets);

}  // namespace quarnel::host
