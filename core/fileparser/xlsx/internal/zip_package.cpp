/*
 * Adapts minizip to read a ZIP archive from a std::istream and indexes its central directory once
 * at open, keyed by a normalised name. Later reads jump straight to the saved directory position.
 * read positions minizip on an entry, refuses encrypted ones, and inflates it into a Target chunk
 * by chunk, counting inflated bytes against a limit. The Sink overload wraps a callback in a
 * single 64 KiB buffer. The package owns the istream that minizip uses as its file handle; source_
 * is destroyed only after the destructor body has closed the unzFile.
 */
#include "core/fileparser/xlsx/internal/zip_package.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <vector>

namespace twk_core::fileparser::xlsx::internal {
namespace {

// minizip file functions over a std::istream: the "file name" handed to
// unzOpen2_64 is the stream itself.
voidpf stream_open(voidpf, const void* filename, int) { return const_cast<void*>(filename); }

// A short read at the end sets failbit. It is cleared so later tells and seeks still work, and the
// count actually read is returned (0 at the end).
uLong stream_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* in = static_cast<std::istream*>(stream);
  in->read(static_cast<char*>(buf), static_cast<std::streamsize>(size));
  const auto got = in->gcount();
  if (!*in) in->clear();
  return static_cast<uLong>(got);
}

// The archive is only read, so writes report zero bytes written.
uLong stream_write(voidpf, voidpf, const void*, uLong) { return 0; }

// tellg gives -1 on a failed stream; the state is cleared and -1 is passed on as minizip's error
// value.
ZPOS64_T stream_tell(voidpf, voidpf stream) {
  auto* in = static_cast<std::istream*>(stream);
  const auto pos = in->tellg();
  if (pos < 0) {
    in->clear();
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(pos);
}

// Clears the state first, because a failbit left from an earlier read would make seekg fail. Any
// origin other than CUR or END seeks from the beginning.
long stream_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* in = static_cast<std::istream*>(stream);
  in->clear();
  std::ios_base::seekdir dir = std::ios_base::beg;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) dir = std::ios_base::cur;
  if (origin == ZLIB_FILEFUNC_SEEK_END) dir = std::ios_base::end;
  in->seekg(static_cast<std::streamoff>(offset), dir);
  if (!*in) {
    in->clear();
    return -1;
  }
  return 0;
}

int stream_close(voidpf, voidpf) { return 0; }
// Only badbit counts as an error; eof and fail are cleared by the other callbacks.
int stream_error(voidpf, voidpf stream) { return static_cast<std::istream*>(stream)->bad() ? 1 : 0; }

Result<void> failure(std::string text) { return AppError(std::move(text), ErrorKind::BadInput); }

}  // namespace

ZipPackage::~ZipPackage() {
  if (zip_ != nullptr) unzClose(static_cast<unzFile>(zip_));
}

// "\XL\Workbook.xml" becomes "xl/workbook.xml" and "//xl/a" becomes "xl/a". Only ASCII letters
// change case; other bytes, such as those of UTF-8 names, pass unchanged.
std::string ZipPackage::normalise(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  while (!out.empty() && out.front() == '/') out.erase(out.begin());
  return out;
}

Result<std::unique_ptr<ZipPackage>> ZipPackage::open(std::unique_ptr<std::istream> source) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<ZipPackage> package(new ZipPackage());
  package->source_ = std::move(source);
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = stream_open;
  funcs.zread_file = stream_read;
  funcs.zwrite_file = stream_write;
  funcs.ztell64_file = stream_tell;
  funcs.zseek64_file = stream_seek;
  funcs.zclose_file = stream_close;
  funcs.zerror_file = stream_error;
  // The stream pointer stands as the file name, which stream_open hands back as the handle that
  // each callback receives.
  unzFile zip = unzOpen2_64(package->source_.get(), &funcs);
  if (zip == nullptr) return AppError("the file is not a readable ZIP archive", ErrorKind::BadInput);
  package->zip_ = zip;

  // Index every entry once; the first of two entries with one name wins.
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    // Names of 1024 bytes or more do not fit; those entries are skipped below instead of failing
    // the open.
    char name[1024];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return AppError("the ZIP directory is damaged", ErrorKind::BadInput);
    }
    unz64_file_pos pos{};
    if (unzGetFilePos64(zip, &pos) != UNZ_OK) return AppError("the ZIP directory is damaged", ErrorKind::BadInput);
    // size_filename is the full name length. A name cut short by the buffer is left out of the
    // index rather than stored under a wrong name.
    if (info.size_filename < sizeof name) {
      package->entries_.try_emplace(normalise(std::string_view(name, info.size_filename)),
                                    Entry{pos.pos_in_zip_directory, pos.num_of_file, info.uncompressed_size});
    }
    // Any result other than end-of-list means the directory could not be walked to its end.
    rc = unzGoToNextFile(zip);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return AppError("the ZIP directory is damaged", ErrorKind::BadInput);
  return package;
}

// The query is normalised the same way, so "XL/Workbook.xml" and "/xl/workbook.xml" find one
// entry.
bool ZipPackage::has(std::string_view name) const { return entries_.count(normalise(name)) != 0; }

std::uint64_t ZipPackage::stated_size(std::string_view name) const {
  const auto found = entries_.find(normalise(name));
  return found == entries_.end() ? 0 : found->second.stated_size;
}

Result<void> ZipPackage::read(std::string_view name, std::uint64_t max_bytes, const Sink& sink) {
  // One buffer, handed to the sink after each inflate.
  class BufferTarget final : public Target {
   public:
    // sink_ is a reference; it stays valid because the target lives only for this read call. After
    // the sink returns false, room gives an empty span, which read treats as a stop without
    // failure.
    explicit BufferTarget(const Sink& sink) : sink_(sink), buffer_(64 * 1024) {}
    std::span<char> room() override {
      if (stopped_) return {};
      return buffer_;
    }
    // filled(0) marks the end or an abort and is never passed to the sink.
    void filled(std::size_t size) override {
      if (size > 0 && !sink_(buffer_.data(), size)) stopped_ = true;
    }

   private:
    const Sink& sink_;
    std::vector<char> buffer_;
    bool stopped_ = false;
  };
  BufferTarget target(sink);
  return read(name, max_bytes, target);
}

Result<void> ZipPackage::read(std::string_view name, std::uint64_t max_bytes, Target& target) {
  const auto found = entries_.find(normalise(name));
  const std::string shown(name);
  if (found == entries_.end()) return failure("part " + shown + " is missing");
  auto* zip = static_cast<unzFile>(zip_);
  // Goes straight to the entry saved at open instead of searching the directory by name again.
  unz64_file_pos pos{found->second.dir_offset, found->second.entry_number};
  if (unzGoToFilePos64(zip, &pos) != UNZ_OK) return failure("part " + shown + " cannot be located");
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return failure("part " + shown + " cannot be located");
  }
  // Bit 0 of the general purpose flag marks an encrypted entry. No password is ever supplied, so
  // such parts are refused.
  if ((info.flag & 1U) != 0) return failure("part " + shown + " is encrypted");
  if (unzOpenCurrentFile(zip) != UNZ_OK) return failure("part " + shown + " cannot be inflated");

  std::uint64_t total = 0;
  bool stopped = false;
  for (;;) {
    const std::span<char> room = target.room();
    if (room.empty()) {
      stopped = true;
      break;
    }
    // unzReadCurrentFile takes an unsigned length, so each read asks for at most 1 GiB; a larger
    // room is simply filled partway.
    const auto want = static_cast<unsigned>(std::min<std::size_t>(room.size(), 1u << 30));
    const int got = unzReadCurrentFile(zip, room.data(), want);
    // Every exit calls filled(0), so a target that handed out a buffer gets it back before reading
    // ends.
    if (got < 0) {
      target.filled(0);
      unzCloseCurrentFile(zip);
      return failure("part " + shown + " is damaged (inflate error " + std::to_string(got) + ")");
    }
    if (got == 0) {
      target.filled(0);
      break;
    }
    total += static_cast<std::uint64_t>(got);
    // The limit applies to bytes actually inflated, not the stated size. With max_bytes 1000, a
    // part inflating to 1001 bytes fails on the read that passes 1000, before that chunk reaches
    // the target.
    if (total > max_bytes) {
      target.filled(0);
      unzCloseCurrentFile(zip);
      return failure("part " + shown + " inflates to more than " + std::to_string(max_bytes) + " bytes");
    }
    target.filled(static_cast<std::size_t>(got));
  }
  const int closed = unzCloseCurrentFile(zip);
  // A read stopped by the target never reached the end of the entry, so a CRC result from close is
  // ignored then.
  if (!stopped && closed == UNZ_CRCERROR) return failure("part " + shown + " is damaged (checksum mismatch)");
  return {};
}

}  // namespace twk_core::fileparser::xlsx::internal
