#pragma once
// qor3 --check: reads the configuration as start-up does and tells, for the company, main,
// sales and loyalty databases and each register, whether the file is found, opens and has
// every table and field that the program uses (schema/catalogue.h), whether each register's host
// answers, and whether the ICMP probe is permitted. Opens every database read-only and leaves
// its journal mode as it is: writes no database and no log.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/context.h"

namespace qor3::app {

// One line of the report.
struct CheckLine {
    std::string subject;  // "company", "main", "sales", "loyalty", "register 2", "ICMP probe"
    std::string path;     // the Windows path looked at, "" when none
    bool ok = false;
    std::string detail;     // what was found, or what is wrong
    bool pingOnly = false;  // not ok only because this user may not send the ping
};

// Checks the store that ctx's platform sees. Fills ctx.settings as start-up would (paths,
// companyCode, registerCount) as far as the configuration can be read.
std::vector<CheckLine> checkStore(Context& ctx);

// Prints the report of checkStore on `out`; returns 0 when every line is well, else 1.
int runCheck(Context& ctx, std::ostream& out);

}  // namespace qor3::app
