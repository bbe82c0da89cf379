#pragma once
// The PostgreSQL v3 wire framing, as far as the fault proxy needs it: the untyped packets a
// client sends first (startup, SSLRequest, GSSENCRequest, CancelRequest), the typed messages
// that follow both ways (one type byte, a 4-byte big-endian length that counts itself), and
// the few fields of the frontend messages that name SQL, statements and portals.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor3::pgproxy {

// A message longer than this is treated as a broken stream (the server's own limit is 1 GB).
inline constexpr std::uint32_t kMaxMessageLength = 1u << 30;

// A stream that is not the protocol.
class WireError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The first packets of a connection, before the typed messages: a length, then a code.
enum class Opening { Startup, SslRequest, GssEncRequest, CancelRequest, Other };

struct OpeningPacket {
    Opening kind = Opening::Other;
    std::size_t size = 0;  // the whole packet, length field included
};

// The opening packet at the start of `bytes`; nullopt while it is incomplete. Throws
// WireError on a length that cannot be one.
std::optional<OpeningPacket> splitOpening(std::string_view bytes);

struct Message {
    char type = 0;
    std::uint32_t length = 0;  // the length field: the message less its type byte
    std::string_view body;     // what follows the length field
    std::size_t size() const { return 1 + length; }
};

// The typed message at the start of `bytes`; nullopt while it is incomplete. Throws
// WireError on a length that cannot be one.
std::optional<Message> splitMessage(std::string_view bytes);

// Whether `sql` is a COMMIT statement: COMMIT, COMMIT WORK or COMMIT TRANSACTION, in any
// letter case, with blanks around and an optional ';' at the end. A COMMIT among other
// statements of one query string is not one.
bool isCommit(std::string_view sql);

// The fields of a frontend message that the proxy follows: the SQL of a Query or a Parse,
// the statement a Parse names or a Bind binds, the portal a Bind opens or an Execute runs,
// the kind ('S' or 'P') and name of what a Close closes.
struct FrontendFields {
    std::string_view sql;
    std::string_view statement;
    std::string_view portal;
    char closes = 0;
};
FrontendFields frontendFields(const Message& message);

// The statements a connection's Parse messages prepared and the portals its Bind messages
// opened, so that an Execute can be known by the SQL it runs.
class PreparedSql {
  public:
    // Follows one frontend message (Parse, Bind, Close); returns the SQL it runs now:
    // a Query's, an Execute's portal's; empty for every other message.
    std::string run(const Message& message);

  private:
    std::map<std::string, std::string, std::less<>> statements_;
    std::map<std::string, std::string, std::less<>> portals_;
};

// The command tag of a backend CommandComplete ('C'), empty for any other message.
std::string_view commandTag(const Message& message);

// `text`'s first `maxChars` characters (UTF-8 aware, never splitting one) on one line:
// control characters, '"' and '\' escaped.
std::string printable(std::string_view text, std::size_t maxChars);

}  // namespace qor3::pgproxy
