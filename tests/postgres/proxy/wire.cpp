/*
 * Cuts a PostgreSQL connection's bytes into packets and works out which SQL a client message runs.
 * A caller offers its buffered bytes to splitOpening and, once startup is over, to splitMessage;
 * nullopt means read more and try again, WireError means the stream cannot be followed. A split
 * Message goes to PreparedSql::run when the client sent it, or to commandTag when the server did.
 * Messages and their fields are views into the caller's buffer, so they last only as long as it
 * does; PreparedSql copies what it keeps.
 */
#include "wire.h"

#include <cctype>

namespace qor3::pgproxy {
namespace {

// The major version sits in the upper 16 bits and the minor in the lower, so 3.0 is 196608.
constexpr std::uint32_t kProtocol3 = 3u << 16;
// This and the next two codes have 1234 in their upper half, so they cannot be mistaken for
// protocol version 3.
constexpr std::uint32_t kCancelCode = 80877102;
constexpr std::uint32_t kSslCode = 80877103;
constexpr std::uint32_t kGssEncCode = 80877104;
// The longest opening packet the server itself accepts.
constexpr std::uint32_t kMaxOpeningLength = 10000;

// Needs at least four bytes; both callers check the size first. The bytes 00 00 00 0c give 12.
std::uint32_t readUint32(std::string_view bytes) {
    std::uint32_t value = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended and spoil the higher bits.
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// A NUL-terminated string at the front of `body`; `body` moves past it.
std::string_view takeString(std::string_view& body) {
    const auto end = body.find('\0');
    if (end == std::string_view::npos) throw WireError("a string without its terminating NUL");
    const std::string_view value = body.substr(0, end);
    // Skipping the NUL too leaves `body` at the next field, so successive calls read successive
    // strings.
    body.remove_prefix(end + 1);
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Only `a` is lowered, so `b` must already be in lower case.
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

std::optional<OpeningPacket> splitOpening(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const std::uint32_t length = readUint32(bytes);
    // The smallest packet is the length and the code, 4 bytes each. The check comes before the
    // wait for the rest, so an impossible length fails at once, and the code can be read below.
    if (length < 8 || length > kMaxOpeningLength)
        throw WireError("an opening packet of length " + std::to_string(length));
    if (bytes.size() < length) return std::nullopt;
    const std::uint32_t code = readUint32(bytes.substr(4));
    OpeningPacket packet{Opening::Other, length};
    if (code == kSslCode) packet.kind = Opening::SslRequest;
    if (code == kGssEncCode) packet.kind = Opening::GssEncRequest;
    if (code == kCancelCode) packet.kind = Opening::CancelRequest;
    // Only the major version is compared: any 3.x is a Startup, while 131072 (2.0) stays Other.
    if ((code >> 16) == (kProtocol3 >> 16)) packet.kind = Opening::Startup;
    return packet;
}

std::optional<Message> splitMessage(std::string_view bytes) {
    if (bytes.size() < 5) return std::nullopt;
    const std::uint32_t length = readUint32(bytes.substr(1));
    // The length counts its own 4 bytes; a smaller one would make `length - 4` wrap around below.
    if (length < 4 || length > kMaxMessageLength)
        throw WireError("a message of length " + std::to_string(length));
    if (bytes.size() < 1 + std::size_t{length}) return std::nullopt;
    // A Query of "SELECT 1" has length 13: 4 for the field, 8 characters and the NUL. Its body is
    // 9 bytes and the whole message 14.
    return Message{bytes[0], length, bytes.substr(5, length - 4)};
}

bool isCommit(std::string_view sql) {
    std::string_view text = trimmed(sql);
    // One ';' comes off, then the blanks before it, so "Commit ;" becomes "Commit". In "COMMIT;
    // SELECT 1" the ';' is not last, so the first word is "COMMIT;" and does not match.
    if (!text.empty() && text.back() == ';') text = trimmed(text.substr(0, text.size() - 1));
    const auto gap = text.find_first_of(" \t\r\n\f\v");
    const std::string_view first = text.substr(0, gap);
    const std::string_view rest = gap == std::string_view::npos ? "" : trimmed(text.substr(gap));
    if (!sameWord(first, "commit")) return false;
    return rest.empty() || sameWord(rest, "work") || sameWord(rest, "transaction");
}

// The fields are taken in wire order, and what follows them in the body is left unread. The type
// byte is read as a client's: 'C' is Close here but CommandComplete from the server, so backend
// messages must not be passed in.
FrontendFields frontendFields(const Message& message) {
    FrontendFields fields;
    std::string_view body = message.body;
    switch (message.type) {
        case 'Q':
            fields.sql = takeString(body);
            break;
        case 'P':
            fields.statement = takeString(body);
            fields.sql = takeString(body);
            break;
        case 'B':
            fields.portal = takeString(body);
            fields.statement = takeString(body);
            break;
        case 'E':
            fields.portal = takeString(body);
            break;
        case 'C':
            if (body.empty()) throw WireError("a Close without its kind");
            fields.closes = body.front();
            body.remove_prefix(1);
            (fields.closes == 'S' ? fields.statement : fields.portal) = takeString(body);
            break;
        default:
            break;
    }
    return fields;
}

std::string PreparedSql::run(const Message& message) {
    // The fields are read before either map changes, so a malformed message throws and leaves the
    // maps as they were.
    const FrontendFields fields = frontendFields(message);
    const auto sqlOf = [](const auto& map, std::string_view name) {
        const auto found = map.find(name);
        return found == map.end() ? std::string() : found->second;
    };
    switch (message.type) {
        case 'Q':
            // A simple query drops the unnamed statement and portal.
            statements_.erase("");
            portals_.erase("");
            return std::string(fields.sql);
        case 'P':
            // Parsing a name again replaces its SQL; portals bound earlier keep their own copy.
            statements_.insert_or_assign(std::string(fields.statement), std::string(fields.sql));
            return {};
        case 'B':
            // The portal stores the SQL as it is at the Bind. An unknown statement stores an empty
            // text, so a later Execute reports nothing.
            portals_.insert_or_assign(std::string(fields.portal),
                                      sqlOf(statements_, fields.statement));
            return {};
        case 'E':
            return sqlOf(portals_, fields.portal);
        case 'C':
            if (fields.closes == 'S') {
                // Closing a name that is not known does nothing.
                const auto found = statements_.find(fields.statement);
                if (found != statements_.end()) statements_.erase(found);
            } else {
                const auto found = portals_.find(fields.portal);
                if (found != portals_.end()) portals_.erase(found);
            }
            return {};
        default:
            return {};
    }
}

std::string_view commandTag(const Message& message) {
    if (message.type != 'C') return {};
    std::string_view body = message.body;
    return takeString(body);
}

std::string printable(std::string_view text, std::size_t maxChars) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        // Only a byte that starts a character is counted, and the loop stops at the start of the
        // one past the limit. With a limit of 2, three two-byte letters stop at byte 4. An escape
        // counts as one character, so the result can be longer than `maxChars`.
        if (!continuation && chars++ == maxChars) break;
        switch (byte) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    // Two hex digits, high half first: byte 0x1b becomes \x1b.
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xf];
                } else {
                    // Bytes from 0x80 up are copied as they are, which keeps UTF-8 letters whole.
                    out += static_cast<char>(byte);
                }
        }
    }
    return out;
}

}  // namespace qor3::pgproxy
