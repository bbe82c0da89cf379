#pragma once
// The fault proxy's command line.
//
//   qor3-pg-proxy --listen PATH|127.0.0.1:PORT --server-dir DIR [--server-port PORT]
//                 [--delay-ms N] [--drop-commit-reply[=once|all]] [--cut-at N]
//                 [--log FILE] [--count FILE]
//
// --listen takes a unix socket path (any value with a '/') or 127.0.0.1:PORT; every other
// address is refused, so the proxy is reachable from this machine only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor3::pgproxy {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class DropCommitReply { Never, Once, All };

struct ListenAddress {
    std::filesystem::path unixPath;  // set for a unix socket
    std::uint16_t tcpPort = 0;       // set for 127.0.0.1:PORT
};

struct Options {
    ListenAddress listen;
    std::filesystem::path serverSocket;  // DIR/.s.PGSQL.PORT
    int delayMs = 0;
    DropCommitReply dropCommitReply = DropCommitReply::Never;
    std::uint64_t cutAt = 0;  // 0: never
    std::filesystem::path logFile;
    std::filesystem::path countFile;
};

struct ParseResult {
    std::optional<Options> options;  // empty after --help
    std::string help;                // the text --help prints
};

// The options of `args` (without the program's name). Throws UsageError on a mistake,
// a refused listen address among them.
ParseResult parseOptions(const std::vector<std::string>& args);

// The --listen value as an address. Throws UsageError for anything but a unix socket path
// or 127.0.0.1 with a port.
ListenAddress parseListenAddress(const std::string& value);

}  // namespace qor3::pgproxy
