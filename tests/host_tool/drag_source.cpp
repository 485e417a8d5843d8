// A stand-in for a file manager: a small window that drags files (as
// text/uri-list) to a point of the screen through real X input, so that the
// window test drops files on the app exactly as a user would.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tests/host_tool/modes.h"

namespace twk_host_tool {

namespace {

struct Drag {
  std::vector<std::string> uris;
  int to_x = 0;
  int to_y = 0;
  GtkWidget* source = nullptr;
  GdkDragContext* context = nullptr;  // from drag-begin
  bool target_told = false;           // the target point went to the target
  int step = 0;
  int from_x = 0;
  int from_y = 0;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* drag = static_cast<Drag*>(p);
  std::vector<gchar*> uris;
  for (auto& uri : drag->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Real input through the XTEST extension, as a mouse would give it.
void move_to(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void button(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
  XFlush(x_display());
}

// Lets go once the target has been told of the target point and accepts the
// drag. GDK sends the target no new position while it waits for the answer to
// the one before, so on a slow target the last moves may never have reached
// it (it would take the drop at a point on the way): once GDK has taken every
// move, the target point is sent again, until GDK sends it.
gboolean release_at_target(gpointer p) {
  auto* drag = static_cast<Drag*>(p);
  XSync(x_display(), False);
  if (gdk_events_pending() || drag->context == nullptr) return G_SOURCE_CONTINUE;
  GdkDragContext* ctx = drag->context;
  GdkWindow* dest = gdk_drag_context_get_dest_window(ctx);
  if (dest == nullptr) return G_SOURCE_CONTINUE;
  if (!drag->target_told) {
    // True: held back for the answer to the position before.
    drag->target_told = !gdk_drag_motion(ctx, dest, gdk_drag_context_get_protocol(ctx), drag->to_x, drag->to_y,
                                         gdk_drag_context_get_suggested_action(ctx),
                                         gdk_drag_context_get_actions(ctx), GDK_CURRENT_TIME);
    return G_SOURCE_CONTINUE;
  }
  if (gdk_drag_context_get_selected_action(ctx) == 0) return G_SOURCE_CONTINUE;
  button(false);  // the drop; drag-end follows once the target answered
  return G_SOURCE_REMOVE;
}

// Moves the pointer in small steps from the source to the target, then lets go.
gboolean step(gpointer p) {
  auto* drag = static_cast<Drag*>(p);
  constexpr int kSteps = 40;
  ++drag->step;
  if (drag->step <= kSteps) {
    int x = drag->from_x + (drag->to_x - drag->from_x) * drag->step / kSteps;
    int y = drag->from_y + (drag->to_y - drag->from_y) * drag->step / kSteps;
    move_to(x, y);
    return G_SOURCE_CONTINUE;
  }
  g_timeout_add(20, &release_at_target, drag);
  return G_SOURCE_REMOVE;
}

gboolean press(gpointer p) {
  auto* drag = static_cast<Drag*>(p);
  GdkWindow* window = gtk_widget_get_window(drag->source);
  gdk_window_get_origin(window, &drag->from_x, &drag->from_y);
  drag->from_x += 20;
  drag->from_y += 20;
  move_to(drag->from_x, drag->from_y);
  button(true);
  g_timeout_add(20, &step, drag);
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_drag_source(const std::vector<std::string>& paths, int to_x, int to_y) {
  gtk_init(nullptr, nullptr);
  Drag drag;
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return 2;
    drag.uris.emplace_back(uri);
    g_free(uri);
  }
  drag.to_x = to_x;
  drag.to_y = to_y;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 1100, 900);
  GtkWidget* box = gtk_event_box_new();
  gtk_widget_set_size_request(box, 120, 80);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &drag);
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gpointer d) {
                     static_cast<Drag*>(d)->context = ctx;
                   }),
                   &drag);
  drag.source = box;
  bool ended = false;
  bool failed = false;
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer ended) {
                     *static_cast<bool*>(ended) = true;
                     gtk_main_quit();
                   }),
                   &ended);
  g_signal_connect(box, "drag-failed", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer failed) {
                     *static_cast<bool*>(failed) = true;
                     return FALSE;
                   }),
                   &failed);
  // Press once the window is on screen; give up if the drag never ends (a
  // guard against a hang only: the drop waits for the target's answers).
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     g_timeout_add(200, &press, d);
                     return FALSE;
                   }),
                   &drag);
  g_timeout_add_seconds(120, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return ended && !failed ? 0 : 1;
}

}  // namespace twk_host_tool
