#pragma once
// ScopedEnv: an environment variable set (or removed) for a test's scope.
// Header only.
#include <cstdlib>
#include <optional>
#include <string>

namespace twk_test {

// Sets (or, with nullptr, removes) an environment variable for the guard's
// life and puts back what was there; e.g. HOME pointed at a TempDir so that
// settings saves land there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace twk_test
