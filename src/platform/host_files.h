#pragma once
// The file system of the host, reached through the Windows paths of the data
// (platform/paths.h): the real FileSystem of a run.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/interfaces.h"
#include "platform/paths.h"

namespace qor3::platform {

// Tests, deletions and the links refused follow PathMapper::resolve (a link out of the root
// is refused); the appended file is created at PathMapper::toHost, with the case the
// program wrote. The file a test found last is tested again where it was found, with one
// lstat, while a file that is no link is still there; else its path is resolved
// again (it was removed, renamed in another case, replaced by a link). Used by one thread.
class HostFileSystem : public FileSystem {
  public:
    explicit HostFileSystem(const PathMapper& paths) : paths_(paths) {}

    bool fileExists(std::string_view windowsPath) const override;
    bool isExecutable(std::string_view windowsPath) const override;
    void refuseLinkOutOfRoot(std::string_view windowsPath) const override;
    void deleteFile(std::string_view windowsPath) override;
    std::unique_ptr<AppendFile> openForAppend(std::string_view windowsPath) override;
    std::filesystem::path hostPath(std::string_view windowsPath) const override;
    void replaceFile(const std::filesystem::path& host, std::string_view bytes,
                     std::filesystem::perms mode) override;

  private:
    struct FoundFile {
        std::string windowsPath;
        std::filesystem::path host;  // where PathMapper::resolve led
    };
    const PathMapper& paths_;
    mutable std::optional<FoundFile> lastFound_;
};

// The permissions that a file created with mode 0666 gets under this process's umask (as a
// file written with an ofstream gets them). Reads the umask by setting it and setting it
// back, so it is called before a second thread runs.
std::filesystem::perms createdFileMode();

}  // namespace qor3::platform
