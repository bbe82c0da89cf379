/*
 * Counts the frontend messages of a run and writes what became of them to an optional log and an
 * optional count file. The caller first gets a message's number from received(), then hands it
 * back to message() for the log line, while event() logs what happens to connections. The totals
 * live in memory and reach the count file only through writeCount(). A failed or short write to
 * either file throws ProxyError.
 */
#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

namespace qor3::pgproxy {
namespace {

constexpr std::size_t kSqlChars = 60;

Fd createFile(const std::filesystem::path& path) {
    // An empty path gives an empty Fd, which the writing methods test to skip their work.
    if (path.empty()) return {};
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) throw ProxyError(systemError("open " + path.string()));
    return fd;
}

std::string typeName(char type) {
    const auto byte = static_cast<unsigned char>(type);
    // A space, a control byte or a byte from 0x7f up goes through printable() instead, as it would
    // blur the line's fields.
    if (byte > 0x20 && byte < 0x7f) return std::string(1, type);
    return printable(std::string_view(&type, 1), 1);
}

}  // namespace

Journal::Journal(const std::filesystem::path& logFile, const std::filesystem::path& countFile)
    : log_(createFile(logFile)), count_(createFile(countFile)) {
    // Puts a full line of zero totals in the file before the first connection.
    writeCount();
}

std::uint64_t Journal::received(const Message& message) {
    if (message.type == 'S' || message.type == 'Q') ++roundTrips_;
    return ++messages_;
}

void Journal::message(std::uint64_t number, int connection, const Message& message,
                      std::string_view runs, std::string_view action) {
    if (!log_) return;
    std::string text = std::to_string(number) + " conn=" + std::to_string(connection) + " " +
                       typeName(message.type) + " len=" + std::to_string(message.length);
    if (message.type == 'Q' || message.type == 'P')
        text += " sql=\"" + printable(frontendFields(message).sql, kSqlChars) + "\"";
    if (message.type == 'E') text += " runs=\"" + printable(runs, kSqlChars) + "\"";
    if (!action.empty()) text += " -> " + std::string(action);
    line(std::move(text));
}

void Journal::event(int connection, std::string_view what) {
    if (log_) line("# conn=" + std::to_string(connection) + " " + std::string(what));
}

void Journal::writeCount() {
    if (!count_) return;
    // The totals only grow, so each line is at least as long as the one it overwrites.
    const std::string text = "messages=" + std::to_string(messages_) +
                             " round_trips=" + std::to_string(roundTrips_) +
                             " connections=" + std::to_string(connections_) + "\n";
    // Offset 0 overwrites the line in place, with no truncation that a reader could catch as an
    // empty file.
    if (::pwrite(count_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        throw ProxyError(systemError("write the count file"));
}

void Journal::line(std::string text) {
    text += '\n';
    if (::write(log_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw ProxyError(systemError("write the log"));
}

}  // namespace qor3::pgproxy
