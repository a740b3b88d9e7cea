#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ovrenta::test {

TempDir::TempDir(std::string_view label) {
  std::string pattern = "/tmp/ovrenta-" + std::string(label) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    // Tests cannot go on without their folder; GoogleTest reports the exception.
    throw std::runtime_error("TempDir: cannot create " + pattern);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace ovrenta::test
