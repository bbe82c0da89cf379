#pragma once
// A whole store converted in one go. OLD_ROOT holds the old files as ROOT will hold the new
// ones: each Windows path of the data mapped under it (README, "The root folder"), so
// c:\vask\kelvo.mdb is OLD_ROOT/C/vask/kelvo.mdb and a register's
// \\127.0.0.2\cassa\archivi\cassa.mdb is OLD_ROOT/UNC/127.0.0.2/cassa/archivi/cassa.mdb, its
// parts found without regard to case. The files are the ones start-up reads: the company
// file on drive C:, the main file its `società` record names (code 1), the sales and
// loyalty files beside it, and the file of each register 1..nrpos (at most 10) that
// `casse`.`percorsoint` of the old main file names.

#include <filesystem>
#include <string>
#include <vector>

#include "copier.h"

namespace qor3::migrate {

struct StoreReport {
    std::vector<FileReport> files;
    std::vector<std::string> problems;  // files that could not even be looked for
};

StoreReport convertStore(const OldFileOpener& open, const std::filesystem::path& oldRoot,
                         const std::filesystem::path& root, const ConvertOptions& options);

}  // namespace qor3::migrate
