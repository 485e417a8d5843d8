/*
 * Runs GTK's native file chooser without blocking and hands its answer back as a callback or a
 * task. The show_*_dialog functions build a modal, local-only chooser with one filter, whose
 * patterns come from case_insensitive_glob. run stores the answer on the heap and hooks it to
 * "response". on_response takes it back, calls it once and releases the dialog. GtkFileDialogs
 * turns those callbacks into tasks through a one-shot channel.
 */
#include "desktop/host/native_file_dialogs.h"

#include <memory>
#include <utility>

#include "core/runtime/oneshot.h"

namespace twk_desktop::host {

using platform::FileTypeFilter;

namespace {

GtkFileFilter* make_filter(const FileTypeFilter& wanted) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, wanted.name.c_str());
  for (const auto& ext : wanted.extensions) {
    gtk_file_filter_add_pattern(filter, case_insensitive_glob(ext).c_str());
  }
  return filter;
}

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> out;
  // The list and every name in it belong to the caller, hence g_slist_free_full with g_free below.
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = names; it != nullptr; it = it->next) {
    out.emplace_back(static_cast<const char*>(it->data));  // the file system's own bytes
  }
  g_slist_free_full(names, g_free);
  return out;
}

using Answer = std::function<void(GtkFileChooserNative*, bool accepted)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Ownership of the Answer made in run comes back here, so it is deleted after this call.
  // Disconnecting first keeps a later response from reaching the freed pointer.
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  (*answer)(GTK_FILE_CHOOSER_NATIVE(dialog), response == GTK_RESPONSE_ACCEPT);
  // Drops the reference from gtk_file_chooser_native_new, held while the dialog was showing.
  g_object_unref(dialog);
}

void run(GtkFileChooserNative* dialog, Answer answer) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Answer(std::move(answer)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// Each letter becomes a bracket pair, and glob specials are escaped. For example, "tar.gz" gives
// "*.[tT][aA][rR].[gG][zZ]", and "a*" gives "*.[aA]\*".
std::string case_insensitive_glob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') glob.push_back('\\');
      glob.push_back(c);
      continue;
    }
    // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) gives 'c' (0x63), and a lower-case
    // letter stays as it is.
    char lower = static_cast<char>(c | 0x20);
    glob += '[';
    glob += lower;
    glob += static_cast<char>(lower - 'a' + 'A');
    glob += ']';
  }
  return glob;
}

void show_open_dialog(GtkWindow* parent, bool multiple, const FileTypeFilter& filter,
                      std::function<void(std::vector<std::filesystem::path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_add_filter(chooser, make_filter(filter));
  run(dialog, [done = std::move(done)](GtkFileChooserNative* d, bool accepted) {
    // A dismissed dialog and an empty choice both give an empty vector.
    done(accepted ? chosen_paths(GTK_FILE_CHOOSER(d)) : std::vector<std::filesystem::path>{});
  });
}

void show_save_dialog(GtkWindow* parent, const std::string& proposed_name,
                      const FileTypeFilter& filter,
                      std::function<void(std::optional<std::filesystem::path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_add_filter(chooser, make_filter(filter));
  gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
  run(dialog, [done = std::move(done)](GtkFileChooserNative* d, bool accepted) {
    std::optional<std::filesystem::path> path;
    if (accepted) {
      auto paths = chosen_paths(GTK_FILE_CHOOSER(d));
      // A save dialog is used for one path, so only the first is taken.
      if (!paths.empty()) path = std::move(paths.front());
    }
    done(std::move(path));
  });
}

// The dialog answers through a one-shot channel; an interface task that is
// cancelled meanwhile stops waiting and the late answer is dropped.
twk_core::runtime::Task<std::vector<std::filesystem::path>> GtkFileDialogs::open(bool multiple,
                                                                                 FileTypeFilter filter) {
  // Wrapping the sender in a shared_ptr keeps the lambda copyable, as std::function requires.
  auto [tx, rx] = twk_core::runtime::oneshot<std::vector<std::filesystem::path>>();
  show_open_dialog(window_, multiple, filter,
                   [tx = std::make_shared<decltype(tx)>(std::move(tx))](
                       std::vector<std::filesystem::path> paths) mutable { tx->send(std::move(paths)); });
  auto answer = co_await rx.recv();
  // A receive that yields nothing counts as no files chosen.
  co_return answer ? std::move(*answer) : std::vector<std::filesystem::path>{};
}

twk_core::runtime::Task<std::optional<std::filesystem::path>> GtkFileDialogs::save(std::string proposed_name,
                                                                                   FileTypeFilter filter) {
  auto [tx, rx] = twk_core::runtime::oneshot<std::optional<std::filesystem::path>>();
  show_save_dialog(window_, proposed_name, filter,
                   [tx = std::make_shared<decltype(tx)>(std::move(tx))](
                       std::optional<std::filesystem::path> path) mutable { tx->send(std::move(path)); });
  auto answer = co_await rx.recv();
  // A receive that yields nothing counts as a dismissed dialog.
  co_return answer ? std::move(*answer) : std::nullopt;
}

}  // namespace twk_desktop::host
