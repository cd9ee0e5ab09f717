// The context start-up hands to the host: the product's identity, its one
// window and the embedded front end.
#pragma once

#include "lib/app_context.h"

namespace quarnel {

AppResult<AppContext> build_app_context(const AssetTable& assets);

}  // namespace quarnel
