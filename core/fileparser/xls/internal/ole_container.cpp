#include "core/fileparser/xls/internal/ole_container.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace twk_core::fileparser::xls::internal {
namespace {

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libgsf reports damaged containers as GLib warnings on stderr; the reader
// turns them into its own errors, so those messages are dropped.
void ensure_gsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                    G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    for (const char* domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(domain, levels, drop_message, nullptr);
  });
}

template <class T>
struct Unref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GsfPtr = std::unique_ptr<T, Unref<T>>;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

AppError failure(std::string text) { return AppError(std::move(text), ErrorKind::BadInput); }

}  // namespace

namespace {

// The stream inside the compound file held in memory. Where the stream's
// sectors lie one after another in the file, which is how files are usually
// written, libgsf hands out the file's own bytes, so the stream is walked in
// place; elsewhere it gathers the sectors into a buffer of its own.
class GsfBiffStream final : public BiffStream {
 public:
  GsfBiffStream(std::unique_ptr<ByteBlock> data, GsfPtr<GsfInput> input, GsfPtr<GsfInfile> ole,
                GsfPtr<GsfInput> stream)
      : data_(std::move(data)), input_(std::move(input)), ole_(std::move(ole)), stream_(std::move(stream)) {
    size_ = static_cast<std::uint64_t>(gsf_input_size(stream_.get()));
  }

 private:
  // The window runs from `keep` to the stream's end.
  bool fill(std::uint64_t keep, std::uint64_t end) override {
    window_ = {};
    if (end > size_ || keep > end) return false;
    base_ = keep;
    if (keep == size_) return true;
    if (gsf_input_seek(stream_.get(), static_cast<gsf_off_t>(keep), G_SEEK_SET)) return false;
    const auto n = static_cast<std::size_t>(size_ - keep);
    const guint8* bytes = gsf_input_read(stream_.get(), n, nullptr);
    if (bytes == nullptr) return false;
    window_ = {reinterpret_cast<const char*>(bytes), n};
    return true;
  }

  std::unique_ptr<ByteBlock> data_;  // the compound file
  GsfPtr<GsfInput> input_;
  GsfPtr<GsfInfile> ole_;
  GsfPtr<GsfInput> stream_;
};

Result<std::unique_ptr<BiffStream>> stream_of(std::unique_ptr<ByteBlock> data, GsfPtr<GsfInput> input,
                                              std::uint64_t max_bytes) {
  GError* error = nullptr;
  GsfPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
  if (!ole) {
    std::string why = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return failure("the compound file is damaged (" + why + ")");
  }
  GsfPtr<GsfInput> stream;
  bool old_format = false;
  bool encrypted = false;
  const int children = gsf_infile_num_children(ole.get());
  for (int i = 0; i < children && !stream; ++i) {
    const char* name = gsf_infile_name_by_index(ole.get(), i);
    if (name == nullptr) continue;
    if (equal_ignoring_case(name, "Workbook")) {
      stream.reset(gsf_infile_child_by_index(ole.get(), i));
    } else if (equal_ignoring_case(name, "Book")) {
      old_format = true;
    } else if (equal_ignoring_case(name, "EncryptedPackage")) {
      encrypted = true;  // a password-protected XLSX lives in a compound file
    }
  }
  if (!stream) {
    if (encrypted) return failure("the workbook is password-protected");
    if (old_format) return failure("workbooks older than Excel 97 are not supported");
    return failure("the compound file holds no workbook");
  }
  const gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes) return failure("the workbook stream is too large");
  auto out = std::make_unique<GsfBiffStream>(std::move(data), std::move(input), std::move(ole), std::move(stream));
  // The whole stream is read here, so that a damaged one does not open.
  if (!out->cover(0, out->size())) return failure("the workbook stream is damaged");
  return std::unique_ptr<BiffStream>(std::move(out));
}

}  // namespace

Result<std::unique_ptr<BiffStream>> workbook_stream(ByteBlock bytes, std::uint64_t max_bytes) {
  ensure_gsf();
  auto data = std::make_unique<ByteBlock>(std::move(bytes));  // where the memory input reads from
  GsfPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(data->data()),
                                              static_cast<gsf_off_t>(data->size()), FALSE));
  if (!input) return failure("the compound file cannot be read");
  return stream_of(std::move(data), std::move(input), max_bytes);
}

}  // namespace twk_core::fileparser::xls::internal
