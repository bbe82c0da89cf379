#pragma once
// The fault proxy: accepts connections on its listening socket and forwards each to the
// server's unix socket, one thread for all of them. Frontend messages are framed and
// counted; the run's faults (a cut, a dropped COMMIT answer) and delays act on them.
//
// - Delay: every batch of bytes read, either way, is held `delayMs` before it is framed
//   and passed on, so each round trip takes at least twice the delay longer.
// - SSLRequest and GSSENCRequest are answered 'N' (go on in the clear) by the proxy.
// - Cut: the connection that sends the run's N-th frontend message is closed on both
//   sides; that message is not forwarded, all before it are.
// - Dropped COMMIT answer: a Query, or an Execute of a portal, whose SQL is a COMMIT is
//   forwarded (an Execute followed by a Flush of the proxy's own, as the server holds its
//   answers until a Sync or a Flush). Whatever the server answers from then on is
//   swallowed; once the COMMIT's answer has come (its CommandComplete, or an
//   ErrorResponse) both sides are closed, so the commit is done on the server before the
//   client sees its connection lost. The client's messages after the COMMIT are discarded.
// - Messages are numbered in the order the proxy passes them on; over connections that
//   send at the same time that order is the proxy's own.

#include <chrono>
#include <list>
#include <memory>

#include "journal.h"
#include "options.h"
#include "sockets.h"

namespace qor3::pgproxy {

class Proxy {
  public:
    // Opens the listening socket and the log and count files. Throws ProxyError.
    explicit Proxy(Options options);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Serves until `stopFd` (a signalfd) becomes readable. Throws ProxyError.
    void run(int stopFd);

  private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void accept();
    void readFrom(Connection& c, bool fromClient);
    void release(Connection& c, Clock::time_point now);
    void fromClient(Connection& c, std::string_view bytes);
    void fromServer(Connection& c, std::string_view bytes);
    void opening(Connection& c);
    void frontendMessage(Connection& c, const Message& message);
    void flush(Connection& c);
    void close(Connection& c, std::string_view why);
    bool takeCommitDrop();

    Options options_;
    Journal journal_;
    Fd listener_;
    std::list<std::unique_ptr<Connection>> connections_;
    int nextId_ = 1;
    std::uint64_t commitDrops_ = 0;
};

}  // namespace qor3::pgproxy
