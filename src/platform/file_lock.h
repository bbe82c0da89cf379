#pragma once
// An exclusive lock on one file of the host (flock), taken without waiting and held while
// the object lives. The kernel releases it when the process ends, however it ends, so a
// lock file left behind by a killed process is simply taken again. The holder writes its
// process id into the file, so that a process refused can say who holds it.

#include <filesystem>
#include <string>

namespace qor3::platform {

class FileLock {
  public:
    // Opens the file (created when missing; a link is not followed) and tries the lock
    // once. Throws FileError naming the file when it cannot be opened or locked for another
    // reason than another holder (ENOENT when its folder is missing).
    explicit FileLock(std::filesystem::path hostFile);
    ~FileLock();  // closes the file, which releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Whether this object holds the lock (false: another open of the file holds it).
    bool held() const { return held_; }
    // When not held: the process id that the holder wrote into the file, digits only; ""
    // when the file holds none (yet).
    const std::string& holder() const { return holder_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    int fd_ = -1;
    bool held_ = false;
    std::string holder_;
};

}  // namespace qor3::platform
