/*
 * Makes a fresh folder with mkdtemp under the system's temporary folder, writes files into it, and
 * removes it with all it holds on destruction; TempFile keeps a UTF-8 named path inside a TempDir
 * of its own.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace twk_test {

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp overwrites the six trailing X's in place, so the template must live in a writable
  // buffer.
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, std::string_view bytes) const {
  const std::filesystem::path p = path_ / name;
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

// Building the path from a u8string makes the name's bytes read as UTF-8 rather than the native
// narrow encoding.
TempFile::TempFile(const std::string& name)
    : dir_("twk-file"), path_(dir_.path() / std::filesystem::path(std::u8string(name.begin(), name.end()))) {}

std::string TempFile::text() const {
  const std::u8string u8 = path_.u8string();
  return std::string(u8.begin(), u8.end());
}

void TempFile::write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

}  // namespace twk_test
