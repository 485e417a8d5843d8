#pragma once
// Runs a check that might block forever (an open() that waits on a FIFO, say)
// in a child process with a deadline, so that a fault fails the test at once
// instead of hanging it. Header only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace twk_test {

// True when `check` returned true within `limit`; a child that is still
// waiting then is killed.
inline bool returns_true_in_time(const std::function<bool()>& check,
                                 std::chrono::seconds limit = std::chrono::seconds(10)) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::alarm(static_cast<unsigned>(limit.count()));  // the default action ends the child
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace twk_test
