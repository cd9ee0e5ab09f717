// The web view's settings per build variant.
#include <gtest/gtest.h>

#include "host/host_impl.h"

namespace quarnel::host {
namespace {

TEST(ViewSettingsTest, OnlyTheTestVariantHasDeveloperTools) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (ctest runs it under xvfb-run)";
  for (bool automation : {false, true}) {
    WebKitSettings* settings = webkit_settings_new();
    HostOptions options;
    options.automation = automation;
    configure_view_settings(settings, options);
    EXPECT_EQ(webkit_settings_get_enable_developer_extras(settings) == TRUE, automation);
    EXPECT_TRUE(webkit_settings_get_javascript_can_access_clipboard(settings));
    g_object_unref(settings);
  }
}

}  // namespace
}  // namespace quarnel::host
