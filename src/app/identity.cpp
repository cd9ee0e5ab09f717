/*
 * Fills in the fixed identity and window settings, and refuses to start without the page the
 * window opens.
 */
#include "app/identity.h"

#include "lib/version.h"

namespace quarnel {

AppResult<AppContext> build_app_context(const AssetTable& assets) {
  AppContext ctx;
  ctx.identity = {"Quarnel-Shell", std::string(kAppVersion), "lab.quarnel.shell",
                  "Quarnel Lab SSH terminal with AI sidebar", "quarnel-shell"};
  ctx.window = {"main", "index.html", "Quarnel-Shell", 1280, 800, 800, 500, false};
  if (assets.find("/index.html") == nullptr) {
    return fail(AppError::config("the embedded assets hold no index.html"));
  }
  // Only the address is kept, so the asset table must outlive the context.
  ctx.assets = &assets;
  return ctx;
}

}  // namespace quarnel
