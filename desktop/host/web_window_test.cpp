/*
 * Tests the window host's helpers without building a window: the app-page URI check, the
 * context-menu filter run on a hand-built menu, and the glob the native file chooser uses to match
 * an extension in any letter case.
 */
#include "desktop/host/web_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "desktop/host/native_file_dialogs.h"

namespace twk_desktop::host {
namespace {

TEST(AppPageUri, OnlyTheAppsOwnPageIsAllowed) {
  EXPECT_TRUE(is_app_page_uri("tarnwick://app/"));
  EXPECT_TRUE(is_app_page_uri("tarnwick://app/#results"));
  // Each refused URI differs from the app page in one way: an extra path, a missing slash, a
  // query, another host or scheme, upper case, or nothing at all; only the exact URI or one with a
  // fragment passes.
  for (const char* other : {"tarnwick://app/x", "tarnwick://app", "tarnwick://app/?q", "tarnwick://apps/",
                            "file:///home/u/list.csv", "https://tarnwick.example/", "about:blank",
                            "TARNWICK://app/", ""}) {
    EXPECT_FALSE(is_app_page_uri(other)) << other;
  }
}

TEST(ContextMenu, OffersNoReloadNavigationOrDownload) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  // Link, new-window, download and inspector items are mixed in with copy and paste, so the filter
  // must drop them and keep the editing items in their order.
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                      WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));

  EXPECT_TRUE(keep_editing_items(menu));
  std::vector<WebKitContextMenuAction> left;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(it->data)));
  }
  // The second separator stays, read back as NO_ACTION, between paste and select all; the first,
  // which would lead the menu, is gone.
  EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                         WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                                         WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                                         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
  g_object_unref(menu);

  // A page-only menu (back, forward, reload) is not shown at all.
  WebKitContextMenu* page_menu = webkit_context_menu_new();
  webkit_context_menu_append(page_menu,
                             webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  EXPECT_FALSE(keep_editing_items(page_menu));
  g_object_unref(page_menu);
}

TEST(FileFilterGlob, MatchesTheExtensionInAnyLetterCase) {
  // Each letter becomes a bracket of both cases, a digit stays as it is, and a glob sign such as
  // "*" is escaped so it matches only itself.
  EXPECT_EQ(case_insensitive_glob("csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(case_insensitive_glob("XLSX"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(case_insensitive_glob("7z"), "*.7[zZ]");
  EXPECT_EQ(case_insensitive_glob("a*"), "*.[aA]\\*");
}

}  // namespace
}  // namespace twk_desktop::host
