#pragma once
// What the converter tells the person who runs it: the report of each converted file, and
// the listing of an old file's tables.

#include <ostream>
#include <vector>

#include "copier.h"
#include "old_file.h"

namespace qor3::migrate {

void printReport(std::ostream& out, const FileReport& report);
// The last lines after every file's report: how many files were written, values refused.
void printSummary(std::ostream& out, const std::vector<FileReport>& reports,
                  const std::vector<std::string>& problems);
// --inspect: each table with its row count and columns with their types.
void printInspection(std::ostream& out, const OldFile& file);

std::string typeName(const OldColumn& c);

}  // namespace qor3::migrate
