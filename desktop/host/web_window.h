#pragma once
// The one native window and the web view inside it (GTK 3 + WebKitGTK 4.1).
//
// The page comes from memory under the app's own URI; nothing else may be
// loaded into the view, no new window opens, the context menu offers no
// navigation, and files dragged from the desktop are taken before the engine
// sees them (they are reported as FileDrag and never open in the view).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/host/file_drop.h"
#include "desktop/window_description.h"

namespace twk_desktop::host {

struct WebWindowHooks {
  std::function<void(std::string_view)> on_page_message;  // a text posted by the page
  std::function<void(const FileDrag&)> on_file_drag;
  std::function<void()> on_close;  // the user closed the window
};

// The URI of the app's page; the only document the view ever shows.
inline constexpr const char* kAppPageUri = "tarnwick://app/";

// Whether a navigation to `uri` stays on the app's page (a fragment change
// included). Everything else is refused.
bool is_app_page_uri(std::string_view uri);

// Leaves only the context-menu entries that act on text (copy, paste, select
// all, spelling, input methods); false when nothing is left to show.
bool keep_editing_items(WebKitContextMenu* menu);

class WebWindow {
 public:
  struct Options {
    // The view may be driven by WebKit's automation (WebDriver); tests only.
    bool automation = false;
  };

  // Builds the window, loads `page_document` (served as kAppPageUri) and shows it.
  WebWindow(const WindowDescription& config, std::string page_document, WebWindowHooks hooks,
            Options options);
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;
  ~WebWindow();

  // Runs a script in the page, fire-and-forget. Scripts run in the order given.
  void evaluate(std::string_view script);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  struct Impl;  // opaque: the GTK signal state

 private:
  Impl* impl_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace twk_desktop::host
