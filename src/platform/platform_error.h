#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace qor3::platform {

// Raised by the platform layer: a path that cannot be mapped, a file that cannot be
// opened, deleted or started. The message names what failed and the path.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file operation that the system refused: the host file and the errno it gave.
class FileError : public PlatformError {
  public:
    FileError(const std::string& message, std::filesystem::path host, int error)
        : PlatformError(message), host_(std::move(host)), error_(error) {}
    const std::filesystem::path& hostPath() const { return host_; }
    int error() const { return error_; }

  private:
    std::filesystem::path host_;
    int error_;
};

}  // namespace qor3::platform
