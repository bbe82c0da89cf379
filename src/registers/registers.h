#pragma once
// The register link: where each register's database is, whether the register answers,
// its semaphore, and the launch of the companion loaders.

#include <cstdint>
#include <string>

#include "db/session.h"
#include "log/run_log.h"
#include "platform/interfaces.h"
#include "platform/paths.h"
#include "run/register_status.h"
#include "run/turn.h"

namespace qor3 {

// The database path of register i from `casse`.`percorsoint`, trimmed; "" when there is
// no record or the field is Null. Database errors go to the caller.
std::string registerDatabasePath(const BackOffice& office, std::int16_t i);

// One ICMP echo to the host of a register path (\\host\share\...). Never fails: every
// problem means not reachable. `status` (the register's, or none) gets the probe's state and,
// when it had no answer, why not (probeProblem).
bool registerAnswers(platform::IcmpEcho& icmp, const platform::PathMapper& paths,
                     const std::string& path, RegisterStatus* status = nullptr);
// Whether a probe's reason for no answer is one no register can mend by coming on line: no
// path, a path without a network host, a host that is not an IPv4 address.
bool neverAnswers(const std::string& probeProblem);
// The end of a probe's reason when this user may not send the ping at all.
inline constexpr const char* kNoPing = "this user may not send ICMP echo requests (ping)";
std::int32_t pingHost(platform::IcmpEcho& icmp, const std::string& host);
// IPv4 address of a dotted text, first octet in the lowest-order byte; 0 when the text is
// not four parts. Fails (ValueError) on a fifth part or a part that is not a number.
std::int32_t parseIpv4Address(const std::string& host);

// Semaphore of the register's database at `path` (the turn's): 1 busy, 0 free. The message
// box tells the operator when it has no record.
std::int16_t readSemaphore(db::Session& db, platform::MessageBox& box, const Turn& turn);
void releaseSemaphore(db::Session& db, platform::MessageBox& box, const Turn& turn);

// The companion loaders in c:\kelvo\.
void startArticleLoader(platform::FileSystem& files, platform::Launcher& launcher);
void startCustomerLoader(platform::FileSystem& files, platform::Launcher& launcher,
                         log::RunLog& log);

}  // namespace qor3
