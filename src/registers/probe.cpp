// Whether a register answers: one ICMP echo to the host named in its database path.

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "registers/error_log.h"
#include "registers/registers.h"
#include "run/register_number.h"
#include "values/text.h"
#include "values/value.h"

namespace qor3 {
namespace {

constexpr const char* kPayload = "Echo This";
constexpr int kTimeoutMs = 200;
// The status reported for an address that is never sent to (0: no host in the path).
constexpr std::int32_t kNotSent = 11018;
// The host is looked for among the first characters of the path only.
constexpr std::size_t kHostWalk = 50;

// The characters of a text, each as its own slice, so that positions count characters.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> chars;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t len = values::charLength(s, pos);
        chars.push_back(s.substr(pos, len));
        pos += len;
    }
    return chars;
}

// The host of a network path \\host\share\...: it starts after the last double backslash
// met before its end, and ends at the next backslash. Positions are 1-based, as the walk
// counts them. Empty optional when no start or no end is found within the walk.
std::optional<std::string> hostOf(std::string_view path) {
    const std::vector<std::string_view> chars = characters(path);
    auto at = [&](std::size_t k) -> std::string_view {
        return k >= 1 && k <= chars.size() ? chars[k - 1] : std::string_view{};
    };
    std::size_t start = 0, end = 0;
    for (std::size_t k = 1; k <= kHostWalk; ++k) {
        if (at(k) == "\\" && at(k + 1) == "\\") {
            start = k + 2;
            k += 2;
        }
        if (at(k) == "\\" && start > 0) {
            end = k;
            break;
        }
    }
    if (start == 0 || end == 0) return std::nullopt;
    std::string host;
    for (std::size_t k = start; k < end; ++k) host += at(k);
    return host;
}

// One part of a dotted address: a decimal number, blanks around it allowed.
std::int64_t addressPart(std::string_view part) {
    const std::string text = values::trimBlanks(part);
    std::int64_t n = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, n);
    if (text.empty() || ec != std::errc() || ptr != last || n < 0)
        throw values::ValueError("the address part \"" + std::string(part) + "\" is not a number");
    return n;
}

}  // namespace

std::int32_t parseIpv4Address(const std::string& host) {
    std::vector<std::string_view> parts;
    std::string_view rest = host;
    for (;;) {
        const auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (parts.size() > 4)
            throw values::ValueError("the address \"" + host + "\" has more than four parts");
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 4) return 0;
    std::uint32_t address = 0;
    for (std::size_t k = 0; k < 4; ++k)
        address |= static_cast<std::uint32_t>(addressPart(parts[k]) & 0xFF) << (8 * k);
    return static_cast<std::int32_t>(address);
}

std::int32_t pingHost(platform::IcmpEcho& icmp, const std::string& host) {
    const std::int32_t address = parseIpv4Address(host);
    if (address == 0) return kNotSent;
    return static_cast<std::int32_t>(
        icmp.echo(static_cast<std::uint32_t>(address), kPayload, kTimeoutMs));
}

namespace {

constexpr const char* kNotAnAddress =
    "not an IPv4 address (four numbers with dots); host names are not looked up";
constexpr const char* kNoPath = "no path in casse.percorsoint";
constexpr const char* kNoHost = "no network host in the path (\\\\address\\share\\...)";

// The reply status of an echo that had no answer, in words.
std::string noAnswer(std::int32_t status) {
    switch (status) {
        case 11002:
            return "network unreachable";
        case 11003:
            return "host unreachable";
        case 11010:
            return "no echo reply within " + std::to_string(kTimeoutMs) + " ms";
        case kNotSent:
            return "the address is never sent to (0.x.x.x)";
        case 11050:
            return kNoPing;
        default:
            return "no echo reply (status " + std::to_string(status) + ")";
    }
}

// Probes the register at `path`; "" when it answered, else why not.
std::string probe(platform::IcmpEcho& icmp, const platform::PathMapper& paths,
                  const std::string& path) {
    if (path.empty()) return kNoPath;
    const std::optional<std::string> host =
        values::splitAtBackslash(path).size() >= 3 ? hostOf(path) : std::nullopt;
    if (!host) return placeOf(paths, path) + kNoHost;
    const std::string named = "host \"" + values::printable(*host) + "\": ";
    std::int32_t address = 0;
    try {
        address = parseIpv4Address(*host);
    } catch (const std::exception&) {
        return placeOf(paths, path) + named + kNotAnAddress;
    }
    if (address == 0 && std::count(host->begin(), host->end(), '.') != 3)
        return placeOf(paths, path) + named + kNotAnAddress;
    if (address == 0) return named + noAnswer(kNotSent);
    const std::int32_t status = pingHost(icmp, *host);
    return status == 0 ? "" : named + noAnswer(status);
}

}  // namespace

bool neverAnswers(const std::string& probeProblem) {
    return probeProblem == kNoPath || probeProblem.ends_with(kNotAnAddress) ||
           probeProblem.ends_with(kNoHost);
}

bool registerAnswers(platform::IcmpEcho& icmp, const platform::PathMapper& paths,
                     const std::string& path, RegisterStatus* status) {
    std::string why;
    try {
        why = probe(icmp, paths, path);
    } catch (...) {
        // Whatever goes wrong, the register counts as not answering.
        why = "the probe failed";
    }
    if (status != nullptr) {
        status->probe = why.empty() ? ProbeState::Answering : ProbeState::NotAnswering;
        status->probeProblem = why;
    }
    return why.empty();
}

}  // namespace qor3
