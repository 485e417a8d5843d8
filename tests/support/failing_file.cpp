/*
 * Serves a one-file FUSE file system straight over /dev/fuse, so a test can read a file whose
 * reads fail with EIO from a chosen byte offset. mount() opens /dev/fuse, mounts it under dir_/mnt
 * with the descriptor in the mount options, then runs serve() on a thread. serve() reads one
 * kernel request at a time and answers by opcode: the root is a folder holding one read-only file.
 * Reads below fail_at return the stored bytes, and reads at or past it return EIO. The destructor
 * detaches the mount, wakes serve() through the eventfd and joins before closing descriptors.
 */
#include "tests/support/failing_file.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace twk_test {
namespace {

// Node id of the single file; the root uses FUSE_ROOT_ID.
constexpr std::uint64_t kFileNode = 2;
constexpr std::uint32_t kMaxWrite = 128 * 1024;
// A request holds at most a write's bytes and its headers.
constexpr std::size_t kRequestBuffer = kMaxWrite + 4096;

std::string error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The reply to request `unique`: its header, then `payload` (none for an error).
void reply(int fuse, std::uint64_t unique, int error, const void* payload = nullptr, std::size_t size = 0) {
  // The header's error is the negated errno, 0 on success. A payload is sent only on success with
  // a nonzero size, and len counts header plus payload. For example, reply(fd, u, ENOENT) writes
  // only the header, with error -ENOENT.
  fuse_out_header out{};
  out.unique = unique;
  out.error = -error;
  iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(payload), size}};
  const int count = error == 0 && size > 0 ? 2 : 1;
  out.len = static_cast<std::uint32_t>(sizeof out + (count == 2 ? size : 0));
  // A request the kernel has since given up (interrupted) refuses its reply: nothing to do.
  (void)::writev(fuse, parts, count);
}

template <class T>
void reply_with(int fuse, std::uint64_t unique, const T& payload) {
  reply(fuse, unique, 0, &payload, sizeof payload);
}

// A regular file reports 512-byte blocks rounded up, e.g. size 1000 gives 2 blocks; both kinds are
// owned by the calling user and group.
fuse_attr attributes(std::uint64_t node, std::uint64_t size) {
  fuse_attr a{};
  a.ino = node;
  a.blksize = 4096;
  if (node == FUSE_ROOT_ID) {
    a.mode = S_IFDIR | 0755;
    a.nlink = 2;
  } else {
    a.mode = S_IFREG | 0444;
    a.nlink = 1;
    a.size = size;
    a.blocks = (size + 511) / 512;
  }
  a.uid = ::getuid();
  a.gid = ::getgid();
  return a;
}

}  // namespace

FailingFile::FailingFile(std::string name, std::string bytes, std::uint64_t fail_at)
    : dir_("twk-fuse"), name_(std::move(name)), bytes_(std::move(bytes)), fail_at_(fail_at) {}

std::unique_ptr<FailingFile> FailingFile::mount(const std::string& name, std::string bytes, std::uint64_t fail_at,
                                                std::string& why_not) {
  // On either failure the object is freed on return: fuse_ is closed if open, and no unmount is
  // tried since mounted_ is still false. rootmode=40000 is the octal directory mode bits for the
  // root.
  std::unique_ptr<FailingFile> f(new FailingFile(name, std::move(bytes), fail_at));
  const std::filesystem::path point = f->dir_ / "mnt";
  std::filesystem::create_directory(point);
  f->fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (f->fuse_ < 0) {
    why_not = "/dev/fuse cannot be opened: " + error_text(errno);
    return nullptr;
  }
  const std::string options = "fd=" + std::to_string(f->fuse_) + ",rootmode=40000,user_id=" +
                              std::to_string(::getuid()) + ",group_id=" + std::to_string(::getgid());
  if (::mount("twk-failing-file", point.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not = "a FUSE file system cannot be mounted here: " + error_text(errno);
    return nullptr;
  }
  // Set only after mount succeeds, so the destructor unmounts only what was mounted.
  f->mounted_ = true;
  f->stop_ = ::eventfd(0, EFD_CLOEXEC);
  // The thread holds a raw pointer; the destructor joins it before the object goes away.
  f->server_ = std::thread([raw = f.get()] { raw->serve(); });
  return f;
}

FailingFile::~FailingFile() {
  // Detaching first means a later read on fuse_ fails, and serve() returns on that too.
  if (mounted_) ::umount2((dir_ / "mnt").c_str(), MNT_DETACH);
  if (server_.joinable()) {
    const std::uint64_t one = 1;
    (void)::write(stop_, &one, sizeof one);
    server_.join();
  }
  if (stop_ >= 0) ::close(stop_);
  if (fuse_ >= 0) ::close(fuse_);
}

std::string FailingFile::path() const { return (dir_ / "mnt" / name_).string(); }

void FailingFile::serve() {
  std::vector<char> buffer(kRequestBuffer);
  for (;;) {
    pollfd wait[2] = {{fuse_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(wait, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (wait[1].revents != 0) return;
    // Each read returns one whole request, so the buffer must fit the largest write plus headers.
    const ssize_t n = ::read(fuse_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == ENOENT || errno == EAGAIN) continue;
      return;  // ENODEV: unmounted
    }
    // Too short to hold a header: ignored.
    if (static_cast<std::size_t>(n) < sizeof(fuse_in_header)) continue;
    fuse_in_header in;
    std::memcpy(&in, buffer.data(), sizeof in);
    const char* body = buffer.data() + sizeof in;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in asked{};
        // Copies only the bytes that arrived; the rest stays zero.
        std::memcpy(&asked, body, std::min(sizeof asked, static_cast<std::size_t>(n) - sizeof in));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = asked.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = kMaxWrite;
        out.time_gran = 1;
        reply_with(fuse_, in.unique, out);
        break;
      }
      case FUSE_LOOKUP: {
        // Only the one name directly under the root exists; the body is the NUL-terminated name
        // looked up.
        if (in.nodeid != FUSE_ROOT_ID || std::string_view(body) != name_) {
          reply(fuse_, in.unique, ENOENT);
          break;
        }
        fuse_entry_out out{};
        out.nodeid = kFileNode;
        out.generation = 1;
        out.entry_valid = 60;
        out.attr_valid = 60;
        out.attr = attributes(kFileNode, bytes_.size());
        reply_with(fuse_, in.unique, out);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr_valid = 60;
        out.attr = attributes(in.nodeid, bytes_.size());
        reply_with(fuse_, in.unique, out);
        break;
      }
      case FUSE_OPEN:
      case FUSE_OPENDIR: {
        fuse_open_out out{};
        // Direct I/O: each read(2) reaches serve() at its own offset, with
        // no page cache or read-ahead in between.
        out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
        reply_with(fuse_, in.unique, out);
        break;
      }
      case FUSE_READ: {
        fuse_read_in asked{};
        std::memcpy(&asked, body, sizeof asked);
        if (in.nodeid != kFileNode) {
          reply(fuse_, in.unique, 0);  // a folder lists nothing
          break;
        }
        // Example with 10000 bytes and fail_at 4096: a read at offset 0 of 8192 returns 4096 bytes
        // (end = min(8192, 4096, 10000)); the next read, at 4096, gets EIO.
        if (asked.offset >= fail_at_) {
          reply(fuse_, in.unique, EIO);
          break;
        }
        const std::uint64_t end = std::min<std::uint64_t>({asked.offset + asked.size, fail_at_, bytes_.size()});
        // Past the end of the bytes, from equals end and zero bytes are returned, which reads as
        // end of file.
        const std::uint64_t from = std::min<std::uint64_t>(asked.offset, end);
        reply(fuse_, in.unique, 0, bytes_.data() + from, static_cast<std::size_t>(end - from));
        break;
      }
      case FUSE_READDIR:
        // The folder lists nothing, not even "." or "..".
        reply(fuse_, in.unique, 0);
        break;
      case FUSE_FLUSH:
      case FUSE_RELEASE:
      case FUSE_RELEASEDIR:
      case FUSE_ACCESS:
      case FUSE_DESTROY:
        reply(fuse_, in.unique, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  // answered by no reply
      default:
        // Any other opcode gets ENOSYS.
        reply(fuse_, in.unique, ENOSYS);
        break;
    }
  }
}

}  // namespace twk_test
