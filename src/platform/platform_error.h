#pragma once
#include <stdexcept>
#include <string>

namespace qor3::platform {

// Raised by the platform layer: a path that cannot be mapped, a file that cannot be
// opened, deleted or started. The message names what failed and the path.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace qor3::platform
