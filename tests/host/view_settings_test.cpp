// The web view's settings per build variant, and the context menus the host
// leaves WebKit to show.
#include <gtest/gtest.h>

#include "host/page_policy.h"

namespace quarnel::host {
namespace {

// The feature of that identifier among the engine's, or null.
WebKitFeature* find_feature(WebKitFeatureList* features, const char* identifier) {
  // The feature returned belongs to the list, so the caller keeps the list for as long as it uses
  // the feature. Identifiers are compared exactly, case included.
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) return feature;
  }
  return nullptr;
}

TEST(ViewSettingsTest, OnlyTheTestVariantHasDeveloperTools) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (ctest runs it under xvfb-run)";
  // Each variant gets fresh settings, so nothing set for one can carry over and satisfy the checks
  // of the other.
  for (bool automation : {false, true}) {
    WebKitSettings* settings = webkit_settings_new();
    HostOptions options;
    options.automation = automation;
    configure_view_settings(settings, options);
    // Comparing with TRUE turns the gboolean into a bool: developer extras must be on with
    // automation and off without it. Clipboard access, checked next, must be on in both.
    EXPECT_EQ(webkit_settings_get_enable_developer_extras(settings) == TRUE, automation);
    EXPECT_TRUE(webkit_settings_get_javascript_can_access_clipboard(settings));
    g_object_unref(settings);
  }
}

TEST(ViewSettingsTest, FramesCompositeOnlyTheirDamageInEveryVariant) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (ctest runs it under xvfb-run)";
  WebKitFeatureList* features = webkit_settings_get_all_features();
  WebKitFeature* damage_only = find_feature(features, kCompositeDamageOnly);
  // Stops the test here, because the calls below need a real feature.
  ASSERT_NE(damage_only, nullptr) << "the engine no longer lists " << kCompositeDamageOnly;
  // The damage the feature works from is the engine's own default.
  WebKitFeature* propagate = find_feature(features, "PropagateDamagingInformation");
  ASSERT_NE(propagate, nullptr);
  for (bool automation : {false, true}) {
    WebKitSettings* settings = webkit_settings_new();
    // Shows that the feature is off before the host configures the settings. Without this, the
    // check after the call could pass although the host had changed nothing.
    EXPECT_FALSE(webkit_settings_get_feature_enabled(settings, damage_only)) << "engine default";
    HostOptions options;
    options.automation = automation;
    configure_view_settings(settings, options);
    EXPECT_TRUE(webkit_settings_get_feature_enabled(settings, damage_only)) << automation;
    EXPECT_TRUE(webkit_settings_get_feature_enabled(settings, propagate)) << automation;
    g_object_unref(settings);
  }
  // Released only now, since both features looked up above belong to this list.
  webkit_feature_list_unref(features);
}

struct MenuCase {
  const char* name;
  std::vector<WebKitContextMenuAction> offered;  // NO_ACTION: a separator
  std::vector<std::string> kept;
  // Counts what remains in the menu, while `kept` names only the actions. The text field keeps
  // five actions and the separator before "select-all", hence 6.
  int items_left;  // separators included
};

TEST(ContextMenuTest, KeepsOnlyTheEditingItems) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (ctest runs it under xvfb-run)";
  constexpr auto kSep = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  // Separators stay only between kept items. In the text field the second one goes, because
  // nothing kept follows it. In the link menu the two before "copy" and the one after it all go,
  // which leaves 1 item. The page menu keeps no action and so ends up empty.
  const std::vector<MenuCase> cases{
      {"page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSep,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {},
       0},
      {"text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSep,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSep, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {"cut", "copy", "paste", "delete", "select-all"},
       6},
      {"link over selected text",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, kSep, kSep,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, kSep, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW},
       {"copy"},
       1},
  };
  for (const MenuCase& c : cases) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : c.offered) {
      // The menu takes over the new item's floating reference, so releasing the menu below is
      // enough. A separator needs its own constructor, as kSep is no stock action.
      webkit_context_menu_append(
          menu, action == kSep ? webkit_context_menu_item_new_separator()
                               : webkit_context_menu_item_new_from_stock_action(action));
    }
    // The filter changes the menu in place and returns the names it kept. It has to run before the
    // items are counted on the next line.
    EXPECT_EQ(filter_context_menu(menu), c.kept) << c.name;
    EXPECT_EQ(static_cast<int>(webkit_context_menu_get_n_items(menu)), c.items_left) << c.name;
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace quarnel::host
