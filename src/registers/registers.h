#pragma once
// The register link: where each register's database is, whether the register answers,
// its semaphore, and the launch of the companion loaders.

#include <cstdint>
#include <string>

#include "run/context.h"

namespace qor3 {

// The database path of register i from `casse`.`percorsoint`, trimmed; "" when there is
// no record or the field is Null. Database errors go to the caller.
std::string registerDatabasePath(Context& ctx, std::int16_t i);

// One ICMP echo to the host of a register path (\\host\share\...). Never fails: every
// problem means not reachable. Register i's status gets the probe's state and, when it had
// no answer, why not (probeProblem).
bool registerAnswers(Context& ctx, const std::string& path, std::int16_t i = 0);
// Whether a probe's reason for no answer is one no register can mend by coming on line: no
// path, a path without a network host, a host that is not an IPv4 address.
bool neverAnswers(const std::string& probeProblem);
// The end of a probe's reason when this user may not send the ping at all.
inline constexpr const char* kNoPing = "this user may not send ICMP echo requests (ping)";
std::int32_t pingHost(Context& ctx, const std::string& host);
// IPv4 address of a dotted text, first octet in the lowest-order byte; 0 when the text is
// not four parts. Fails (ValueError) on a fifth part or a part that is not a number.
std::int32_t parseIpv4Address(const std::string& host);

// Semaphore of a register's database: 1 busy, 0 free.
std::int16_t readSemaphore(Context& ctx, std::int16_t i);
void releaseSemaphore(Context& ctx, std::int16_t i);

// The companion loaders in c:\kelvo\.
void startArticleLoader(Context& ctx);
void startCustomerLoader(Context& ctx);

}  // namespace qor3
