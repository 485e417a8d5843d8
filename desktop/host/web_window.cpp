/*
 * Creates a GTK window holding one WebKit view that shows only the app page. The page is served
 * from memory through a custom URI scheme, while other navigation, new windows, downloads and most
 * context-menu items are refused. Strings posted by the page through the "twk" script handler go
 * to hooks.on_page_message, and evaluate runs scripts in the view. File drags are caught before
 * the engine sees them. A motion adopts the drag and asks for its URI list, the data's arrival
 * emits Enter (or Drop), later motions emit Over, and leaves wait one idle turn so the leave GTK
 * sends before a drop does not end the drag. Impl holds the hooks, the document bytes and this
 * drag state; g_scheme_owner points the scheme handler at the most recently constructed window.
 */
#include "desktop/host/web_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace twk_desktop::host {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Only drags that offer a URI list are treated as file drags; all others are left to the view.
bool offers_uri_list(GdkDragContext* ctx) {
  for (GList* t = gdk_drag_context_list_targets(ctx); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

// Rounds to the nearest integer; for example 799.5 becomes 800.
int logical(double pixels) { return static_cast<int>(std::lround(pixels)); }

// Maps 0–255 channels to 0–1; 255 becomes 1.0, and 128 about 0.502.
GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// Context-menu entries that act on the page's text; everything else (reload,
// back, forward, stop, links, images, media, downloads, inspector, web search)
// would navigate or leave the app and is dropped.
bool is_editing_action(WebKitContextMenuAction action) {
  static constexpr std::array kKept = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
  };
  return std::find(kKept.begin(), kKept.end(), action) != kKept.end();
}

}  // namespace

// Accepts kAppPageUri exactly, or followed by a fragment. Anything longer, such as a path or query
// suffix, is refused.
bool is_app_page_uri(std::string_view uri) {
  std::string_view page = kAppPageUri;
  if (!uri.starts_with(page)) return false;
  uri.remove_prefix(page.size());
  return uri.empty() || uri.front() == '#';
}

struct WebWindow::Impl {
  WebWindowHooks hooks;
  // An owned reference, released in the destructor; the scheme handler streams from it.
  GBytes* document = nullptr;

  // The file drag over the view, if any. The engine never sees it.
  GdkDragContext* drag = nullptr;
  // Set by drag-drop, so the arriving data is handled as a drop and a pending leave is suppressed.
  bool dropping = false;
  // True once Enter has been emitted; Over is emitted only after that.
  bool have_paths = false;
  std::vector<std::filesystem::path> drag_paths;
  // The id of the idle source holding a deferred leave, or 0 when none is pending.
  guint leave_source = 0;

  DragPoint last_point;

  // Leave carries no point; every other phase reports the last motion or drop position.
  void emit_drag(DragPhase phase, std::vector<std::filesystem::path> paths) {
    std::optional<DragPoint> at;
    if (phase != DragPhase::Leave) at = last_point;
    if (hooks.on_file_drag) hooks.on_file_drag(FileDrag{phase, std::move(paths), at});
  }

  // A context already adopted keeps its state. A new one first ends the old drag, then takes its
  // own reference to the new context.
  void adopt_drag(GdkDragContext* ctx) {
    cancel_leave();
    if (drag == ctx) return;
    end_drag();
    drag = GDK_DRAG_CONTEXT(g_object_ref(ctx));
  }

  // Also cancels any pending leave, so one ending drag cannot emit a Leave for a later one.
  void end_drag() {
    cancel_leave();
    if (drag != nullptr) g_object_unref(drag);
    drag = nullptr;
    dropping = false;
    have_paths = false;
    drag_paths.clear();
  }

  void cancel_leave() {
    if (leave_source != 0) g_source_remove(leave_source);
    leave_source = 0;
  }

  ~Impl() {
    end_drag();
    if (document != nullptr) g_bytes_unref(document);
  }
};

namespace {

using Impl = WebWindow::Impl;
Impl* g_scheme_owner = nullptr;  // the window whose page the app scheme serves

// Serves only the exact page URI, and only while a window owns the scheme; everything else fails
// with not found. Local references to the stream and response are dropped after the request is
// finished.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (g_scheme_owner == nullptr || uri == nullptr || std::string_view(uri) != kAppPageUri) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(g_scheme_owner->document);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(
      stream, static_cast<gint64>(g_bytes_get_size(g_scheme_owner->document)));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Returning TRUE marks every decision as handled. Navigation is allowed only to the app page;
// responses are used only for the app page with a supported MIME type; new-window and all other
// decisions are ignored.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
      // Only the app's page is shown; nothing is ever downloaded.
      if (uri != nullptr && is_app_page_uri(uri) &&
          webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

// Returning no view means the page can never open a second one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
  return keep_editing_items(menu) ? FALSE : TRUE;  // TRUE: show no menu at all
}

}  // namespace

// Collects items before removing them, so the menu's list is not changed while being walked. The
// second pass drops separators at the start or next to another separator, and a trailing one goes
// last. For example, [Back, sep, Copy, sep, sep] becomes [sep, Copy, sep, sep], then [Copy, sep],
// then [Copy]. Returns whether any item remains.
bool keep_editing_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) drop.push_back(item);
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // Tidy the separators that removals left at the ends or side by side.
  bool last_was_separator = true;
  drop.clear();
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    bool sep = webkit_context_menu_item_is_separator(item);
    if (sep && last_was_separator) drop.push_back(item);
    last_was_separator = sep;
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    auto* tail = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(tail)) webkit_context_menu_remove(menu, tail);
  }
  return webkit_context_menu_get_n_items(menu) > 0;
}

namespace {

// Only string values reach the hook; the copied text is freed with g_free after the call.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value) || !impl->hooks.on_page_message) return;
  char* text = jsc_value_to_string(value);
  impl->hooks.on_page_message(text != nullptr ? text : "");
  g_free(text);
}

// Native file drags: handlers connected here run before the web view's own
// class handlers; returning TRUE or stopping the emission keeps the engine from
// ever seeing a file drag, so it can neither navigate to nor open the file.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                        gpointer data) {
  // Offers copy when the source allows it, otherwise the suggested action. The first motion of a
  // new context adopts it and requests the data; later motions cancel a pending leave and report
  // Over once paths are known.
  auto* impl = static_cast<Impl*>(data);
  if (!offers_uri_list(ctx)) return FALSE;  // text or element drags inside the page
  impl->last_point = DragPoint{static_cast<double>(x), static_cast<double>(y)};
  GdkDragAction action = (gdk_drag_context_get_actions(ctx) & GDK_ACTION_COPY)
                             ? GDK_ACTION_COPY
                             : gdk_drag_context_get_suggested_action(ctx);
  gdk_drag_status(ctx, action, time);
  if (impl->drag != ctx) {
    impl->adopt_drag(ctx);
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);  // Enter once the paths arrive
  } else {
    impl->cancel_leave();
    if (impl->have_paths) impl->emit_drag(DragPhase::Over, impl->drag_paths);
  }
  return TRUE;
}

// Clears leave_source first, since returning G_SOURCE_REMOVE ends this source and it must not be
// removed again. If a drop started in the meantime, nothing is emitted.
gboolean emit_pending_leave(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->leave_source = 0;
  if (!impl->dropping) {
    impl->end_drag();
    impl->emit_drag(DragPhase::Leave, {});
  }
  return G_SOURCE_REMOVE;
}

// Ignores contexts it has not adopted, and schedules at most one pending leave.
void on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->drag != ctx) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before every drop: wait a turn to tell them apart.
  if (impl->leave_source == 0) impl->leave_source = g_idle_add(&emit_pending_leave, impl);
}

// Takes either the adopted drag or an unadopted drag that offers a URI list. Drop is emitted from
// data arrival, not here.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                      gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->drag != ctx && !offers_uri_list(ctx)) return FALSE;
  impl->adopt_drag(ctx);
  impl->last_point = DragPoint{static_cast<double>(x), static_cast<double>(y)};
  impl->dropping = true;
  gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
  return TRUE;
}

// During a drop, finishes the drag as successful without deleting the source. It then ends the
// drag before emitting, which keeps last_point for the Drop. Otherwise only the first delivery
// emits Enter and stores the paths for later Over events.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->drag != ctx) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::filesystem::path> paths;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  if (bytes != nullptr && length > 0) {
    paths = paths_from_uri_list(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  }
  if (impl->dropping) {
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    impl->end_drag();
    impl->emit_drag(DragPhase::Drop, std::move(paths));
  } else if (!impl->have_paths) {
    impl->have_paths = true;
    impl->drag_paths = paths;
    impl->emit_drag(DragPhase::Enter, std::move(paths));
  }
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// A WebDriver session (tests only) drives the one view the window has.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  // Gives the session application info, and lets it take over the existing view instead of
  // creating a new one.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tarnwick");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// Returning FALSE lets GTK go on to destroy the window after the hook runs.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->hooks.on_close) impl->hooks.on_close();
  return FALSE;
}

// window.close() from the page, or an automation session ending.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->hooks.on_close) impl->hooks.on_close();
}

}  // namespace

// The static flag registers the scheme only once per process on the default context, yet each new
// window becomes the scheme's owner.
WebWindow::WebWindow(const WindowDescription& config, std::string page_document, WebWindowHooks hooks,
                     Options options)
    : impl_(new Impl) {
  impl_->hooks = std::move(hooks);
  impl_->document = g_bytes_new(page_document.data(), page_document.size());

  WebKitWebContext* context = webkit_web_context_get_default();
  static bool scheme_registered = false;
  if (!scheme_registered) {
    webkit_web_context_register_uri_scheme(context, "tarnwick", &serve_app_scheme, nullptr,
                                           nullptr);
    scheme_registered = true;
  }
  g_scheme_owner = impl_;
  if (options.automation) webkit_web_context_set_automation_allowed(context, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail and the registered handler share the name "twk", the name the page posts its
  // messages to.
  g_signal_connect(content, "script-message-received::twk", G_CALLBACK(on_script_message), impl_);
  webkit_user_content_manager_register_script_message_handler(content, "twk");

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);  // the view holds it
  if (options.automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view_);
  }

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Stops scripts from opening windows, and disables developer tools and swipe navigation.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  GdkRGBA background = to_gdk(config.background);
  webkit_web_view_set_background_color(view_, &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), impl_);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), impl_);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), impl_);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), impl_);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), impl_);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), impl_);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), impl_);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), impl_);

  // GTK sizes are logical pixels; the display scale maps them to physical ones.
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  // Uses the configured inner size as the default size of the window.
  gtk_window_set_default_size(window_, logical(config.inner_size.width),
                              logical(config.inner_size.height));
  gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
  // The view's size request is the window's lower limit.
  gtk_widget_set_size_request(GTK_WIDGET(view_), logical(config.min_inner_size.width),
                              logical(config.min_inner_size.height));

  // The same colour behind the view, so nothing else shows before the first paint.
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }",
                unsigned{config.background.r}, unsigned{config.background.g},
                unsigned{config.background.b}, config.background.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), impl_);
  // Clears both pointers once GTK destroys the window, so the destructor does not destroy it again
  // and evaluate becomes a no-op.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<WebWindow*>(self);
                     w->window_ = nullptr;
                     w->view_ = nullptr;
                   }),
                   this);

  // The load goes through decide-policy and is answered by serve_app_scheme.
  webkit_web_view_load_uri(view_, kAppPageUri);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

WebWindow::~WebWindow() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  // Clears the owner only if a later window has not already taken it.
  if (g_scheme_owner == impl_) g_scheme_owner = nullptr;
  delete impl_;
}

// Does nothing once the view is gone; the script runs with no callback, so its result and errors
// are ignored.
void WebWindow::evaluate(std::string_view script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace twk_desktop::host
