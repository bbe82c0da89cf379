#pragma once
// What the proxy tells a test about its run: with --log, a line for each frontend message
// (and lines starting with '#' for what happened to connections); with --count, the run's
// totals in one line, rewritten in place.
//
// Log line:   N conn=C T len=L[ sql="..."][ runs="..."][ -> ACTION]
//   N the message's number in the run (over all connections, from 1), C the connection's
//   (from 1, in the order accepted), T the type byte, L the length field; sql: the first 60
//   characters of a Query's or Parse's SQL; runs: those of the SQL an Execute runs; ACTION
//   when the message was not simply forwarded ("cut", "commit forwarded, answer dropped",
//   "discarded").
// Count file: messages=M round_trips=R connections=K
//   R counts the Sync and Query messages: each ends one round trip to the server.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sockets.h"
#include "wire.h"

namespace qor3::pgproxy {

class Journal {
  public:
    // Either file may be empty: not written. Throws ProxyError when one cannot be created.
    Journal(const std::filesystem::path& logFile, const std::filesystem::path& countFile);

    // Counts a frontend message; returns its number in the run.
    std::uint64_t received(const Message& message);
    void connectionOpened() { ++connections_; }

    void message(std::uint64_t number, int connection, const Message& message,
                 std::string_view runs, std::string_view action);
    void event(int connection, std::string_view what);

    // Writes the totals to the count file; called before what they count is passed on, so
    // that a client that has its answer reads totals that include its request.
    void writeCount();

  private:
    void line(std::string text);

    Fd log_, count_;
    std::uint64_t messages_ = 0, roundTrips_ = 0, connections_ = 0;
};

}  // namespace qor3::pgproxy
