#pragma once
// Windows paths of the data mapped onto the host.
//   X:\a\b          -> ROOT/X/a/b            (drive letter folder as the data writes it)
//   \\host\share\a  -> ROOT/UNC/host/share/a (the operator mounts each register's share there)
//   a\b (relative)  -> CWD/a/b
// Each existing component is matched without regard to case, as Windows does; a component
// that does not exist yet keeps the case the program wrote. Host names are never resolved.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_error.h"

namespace qor3::platform {

// The root folder: --root DIR, else $QOR3_ROOT, else /var/lib/qor3.
std::filesystem::path defaultRoot();

class PathMapper {
  public:
    PathMapper(std::filesystem::path root, std::filesystem::path workingDir);

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& workingDir() const { return cwd_; }

    // The host path of a Windows path. Fails with PlatformError naming the path when it
    // cannot be mapped (empty, a network path without a share, a bare drive "C:").
    std::filesystem::path toHost(std::string_view windowsPath) const;

    // The host file a Windows path leads to, with every symbolic link on the way followed.
    // The file must lie inside the tree the path names: below the root (below the working
    // directory for a relative path that leads outside the root). A link or a mount point at
    // one of the administrator's places, ROOT/UNC, ROOT/UNC/<host>, ROOT/<drive> and
    // ROOT/<drive>/<folder>, may lead anywhere; below it the path must stay inside where it
    // leads. Fails with PlatformError naming the path when it cannot be mapped or leads out.
    std::filesystem::path resolve(std::string_view windowsPath) const;

    // driveFolder: the drive folder of ROOT that holds the working directory, in lower case;
    // "c" when the working directory lies outside every drive folder.
    std::string currentDrive() const;

  private:
    std::filesystem::path root_;
    std::filesystem::path cwd_;
};

// File operations on Windows paths, on the file that resolve() finds.
// existingFile: the host file resolve() finds when a file (not a folder) is there; nullopt
// when none is, or the path cannot be mapped or leads outside the root.
std::optional<std::filesystem::path> existingFile(const PathMapper& paths,
                                                  std::string_view windowsPath);
// fileExists: whether existingFile() finds one.
bool fileExists(const PathMapper& paths, std::string_view windowsPath);
void deleteFile(const PathMapper& paths, std::string_view windowsPath);  // PlatformError on failure

}  // namespace qor3::platform
