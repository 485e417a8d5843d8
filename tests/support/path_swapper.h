#pragma once
// A path that another program keeps swapping while it is read (a rename in a
// shared folder, a sync client): a thread renames a fresh hard link of each
// given file in turn over the path, so that the path is never missing, until
// the object goes. Header only.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace twk_test {

class PathSwapper {
 public:
  // `kinds`: the files (FIFOs, links) linked over `path` in turn, through the
  // spare name `scratch` in the same folder. A failed swap ends the process
  // (run it in a child, as returns_true_in_time does).
  PathSwapper(std::filesystem::path path, std::vector<std::filesystem::path> kinds, std::filesystem::path scratch)
      : path_(std::move(path)), kinds_(std::move(kinds)), scratch_(std::move(scratch)), thread_([this] { run(); }) {}
  ~PathSwapper() {
    stop_ = true;
    thread_.join();
  }
  PathSwapper(const PathSwapper&) = delete;
  PathSwapper& operator=(const PathSwapper&) = delete;

 private:
  void run() {
    while (!stop_.load()) {
      for (const std::filesystem::path& from : kinds_) {
        if (::link(from.c_str(), scratch_.c_str()) != 0 || std::rename(scratch_.c_str(), path_.c_str()) != 0) {
          std::perror("swap");
          std::_Exit(2);
        }
      }
    }
  }

  std::filesystem::path path_;
  std::vector<std::filesystem::path> kinds_;
  std::filesystem::path scratch_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the rest is in place
};

}  // namespace twk_test
