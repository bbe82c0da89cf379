#pragma once
// How full a folder is, as qor3 --check tells it for the run log's folder.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qor3::app {

// A size in bytes as an operator reads it (powers of 1000): "830 bytes", "7.5 MB".
std::string sizeText(std::uintmax_t bytes);

// "N files, SIZE, SIZE free": the files directly in `folder` and what they take, and the
// room this user has left on its file system (left out when it cannot be asked).
std::string folderUsage(const std::filesystem::path& folder);

}  // namespace qor3::app
