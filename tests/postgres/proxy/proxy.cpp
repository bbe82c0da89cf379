/*
 * Relays bytes between clients and a PostgreSQL server in one ppoll loop, adding delays, cuts and
 * dropped COMMIT answers. In each round of run(), readFrom() stores what arrived as a batch with a
 * due time, release() hands the due batches to fromClient() or fromServer(), which split them into
 * messages and fill the other side's pending bytes, and flush() writes those. close() only marks a
 * connection and shuts its sockets; run() removes it at the end of the round, so references to it
 * hold until then.
 */
#include "proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace qor3::pgproxy {
namespace {

// Bytes waiting for one side beyond which the other side is not read until they drain.
constexpr std::size_t kMaxPending = 4u << 20;
constexpr std::size_t kReadChunk = 64u << 10;
// A type byte, then a four-byte length that counts itself but not the type, so 4 means no body.
// The explicit size 5 keeps the NUL bytes, at which the view would otherwise end.
constexpr std::string_view kTerminate{"X\0\0\0\4", 5};
constexpr std::string_view kFlush{"H\0\0\0\4", 5};

}  // namespace

// One way of a connection: the batches read and held for their delay, the released bytes
// not yet a whole message, and what waits to be written to the other side.
struct Flow {
    // The end of the stream travels inside a batch, so it is delayed like the bytes and cannot
    // overtake them.
    struct Batch {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        bool end = false;  // the source closed after these bytes
    };
    std::deque<Batch> held;
    // The sum of the sizes in `held`: readFrom() adds to it and release() subtracts, and both must
    // stay in step with the queue.
    std::size_t heldBytes = 0;
    bool readEnded = false;  // the source closed (its end may still be held)
    bool ended = false;      // the end is released: close once `pending` is written
    std::string framed;
    std::string pending;

    // A threshold, not a hard cap: with just under 4 MiB waiting, one more readFrom() may add a
    // little over 4 MiB.
    bool mayRead() const { return !readEnded && heldBytes + pending.size() < kMaxPending; }
};

struct Proxy::Connection {
    int id = 0;
    Fd client, server;
    Flow up, down;            // client to server, server to client
    bool opened = false;      // the startup packet has gone to the server
    bool swallowing = false;  // a COMMIT has gone: the server's answers are dropped
    bool closed = false;
    PreparedSql prepared;
};

// The journal's files are opened before the listener, so a file that cannot be created leaves no
// socket behind.
Proxy::Proxy(Options options)
    : options_(std::move(options)), journal_(options_.logFile, options_.countFile) {
    listener_ = options_.listen.unixPath.empty() ? listenLoopback(options_.listen.tcpPort)
                                                 : listenUnix(options_.listen.unixPath);
}

// Does not run when the constructor throws, so a path that listenUnix() failed on is not removed
// here.
Proxy::~Proxy() {
    connections_.clear();
    listener_.reset();
    if (!options_.listen.unixPath.empty()) ::unlink(options_.listen.unixPath.c_str());
}

void Proxy::run(int stopFd) {
    std::vector<pollfd> fds;
    std::vector<std::pair<Connection*, bool>> owners;  // per entry after the first two: client?
    for (;;) {
        // `fds` and `owners` are filled in step, so an index means the same entry in both: the
        // stop descriptor, the listener, then client and server of each connection.
        fds.assign({{stopFd, POLLIN, 0}, {listener_.get(), POLLIN, 0}});
        owners.assign(2, {nullptr, false});
        auto next = Clock::time_point::max();
        for (auto& c : connections_) {
            // A socket is read for the flow it feeds and written for the flow that leads to it,
            // hence the swapped flows in the two calls.
            const auto entry = [&](const Fd& fd, const Flow& in, const Flow& out, bool client) {
                const short events = static_cast<short>((in.mayRead() ? POLLIN : 0) |
                                                        (out.pending.empty() ? 0 : POLLOUT));
                // An entry without events is left out: a hung-up socket would wake poll at once.
                fds.push_back({events ? fd.get() : -1, events, 0});
                owners.emplace_back(c.get(), client);
            };
            entry(c->client, c->up, c->down, true);
            entry(c->server, c->down, c->up, false);
            for (const Flow* flow : {&c->up, &c->down})
                if (!flow->held.empty() && flow->held.front().due < next)
                    next = flow->held.front().due;
        }
        timespec timeout{};
        // A null pointer makes ppoll wait without limit, which is right when no batch is held.
        timespec* wait = nullptr;
        if (next != Clock::time_point::max()) {
            // An overdue batch gives zero, since ppoll refuses a negative time. 1500000000 ns
            // become 1 s and 500000000 ns.
            const auto left = std::max(next - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            wait = &timeout;
        }
        if (::ppoll(fds.data(), fds.size(), wait, nullptr) < 0) {
            // The next round works out the time left afresh.
            if (errno == EINTR) continue;
            throw ProxyError(systemError("poll"));
        }
        // On a stop signal, what has been read is still passed on, its delay cut short.
        const bool stopping = fds[0].revents != 0;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *owners[i].first;
            if (c.closed || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            // POLLHUP and POLLERR are reported unasked, so an entry waiting only to write can get
            // here. It is not read, which would pass the limit of mayRead(); the write in flush()
            // meets the error.
            if ((fds[i].events & POLLIN) != 0) readFrom(c, owners[i].second);
        }
        if (!stopping && (fds[1].revents & POLLIN) != 0) accept();
        // With the latest possible time as now, every held batch is due, those read in this round
        // included.
        const auto now = stopping ? Clock::time_point::max() : Clock::now();
        // All connections are released before any is flushed, so the totals written in release()
        // are in the count file before flush() passes the messages on.
        for (auto& c : connections_)
            if (!c->closed) release(*c, now);
        for (auto& c : connections_)
            if (!c->closed) flush(*c);
        // Removal waits until the loops above and the raw pointers in `owners` are done with.
        connections_.remove_if([](const auto& c) { return c->closed; });
        if (stopping) break;
    }
    journal_.writeCount();
}

void Proxy::accept() {
    for (Fd client = acceptOne(listener_.get()); client; client = acceptOne(listener_.get())) {
        auto c = std::make_unique<Connection>();
        // The number is taken and the connection counted before the server is tried, so one that
        // finds no server still has its own number in the log.
        c->id = nextId_++;
        c->client = std::move(client);
        journal_.connectionOpened();
        try {
            c->server = connectUnix(options_.serverSocket);
            journal_.event(c->id, "accepted");
        } catch (const ProxyError& e) {
            journal_.event(c->id, std::string("server unreachable: ") + e.what());
            continue;  // the client sees its connection closed
        }
        connections_.push_back(std::move(c));
    }
}

// Reads until the socket would block, so the descriptor has to be non-blocking or the whole loop
// would stall here.
void Proxy::readFrom(Connection& c, bool fromClient) {
    Flow& flow = fromClient ? c.up : c.down;
    const int fd = fromClient ? c.client.get() : c.server.get();
    // The due time is taken once, before reading, and holds for all bytes of the batch.
    Flow::Batch batch{Clock::now() + std::chrono::milliseconds(options_.delayMs), {}};
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            batch.bytes.append(buffer, static_cast<std::size_t>(n));
            // Stops a fast sender from keeping the loop here; what is left in the socket waits for
            // a later round.
            if (batch.bytes.size() >= kMaxPending) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        batch.end = true;  // closed, or reset: either way the end of this side
        flow.readEnded = true;
        break;
    }
    if (batch.bytes.empty() && !batch.end) return;  // woken for nothing
    flow.heldBytes += batch.bytes.size();
    flow.held.push_back(std::move(batch));
}

void Proxy::release(Connection& c, Clock::time_point now) {
    for (const bool fromClient : {true, false}) {
        Flow& flow = fromClient ? c.up : c.down;
        bool released = false;
        while (!c.closed && !flow.held.empty() && flow.held.front().due <= now) {
            Flow::Batch batch = std::move(flow.held.front());
            flow.held.pop_front();
            flow.heldBytes -= batch.bytes.size();
            released = true;
            try {
                // The loop variable hides the method of the same name, hence the this->.
                if (fromClient)
                    this->fromClient(c, batch.bytes);
                else
                    fromServer(c, batch.bytes);
            } catch (const WireError& e) {
                close(c, std::string(fromClient ? "client" : "server") +
                             " sent what is not the protocol: " + e.what());
            }
            // Set after the batch's bytes are handled, so that flush() does not close ahead of
            // them.
            if (batch.end) flow.ended = true;
        }
        // Once for all batches released, not for each message.
        if (released && fromClient) journal_.writeCount();
    }
}

// The messages are views into `framed`, so nothing is erased while they are in use: `used` adds up
// their sizes and one erase at the end drops them. A partial message stays for the next batch.
void Proxy::fromClient(Connection& c, std::string_view bytes) {
    c.up.framed.append(bytes);
    if (!c.opened) opening(c);
    std::size_t used = 0;
    while (c.opened && !c.closed) {
        const auto message = splitMessage(std::string_view(c.up.framed).substr(used));
        if (!message) break;
        frontendMessage(c, *message);
        used += message->size();
    }
    if (!c.closed) c.up.framed.erase(0, used);
}

// Opening packets have no type byte and so need their own splitter. Several may come before the
// startup packet; what follows that one stays in `framed` for the message loop.
void Proxy::opening(Connection& c) {
    while (!c.opened) {
        const auto packet = splitOpening(c.up.framed);
        if (!packet) return;
        switch (packet->kind) {
            case Opening::SslRequest:
            case Opening::GssEncRequest:
                // N declines encryption, after which the client may go on in plain text on the
                // same connection. The reply is the proxy's own: it skips the server and the
                // delay.
                c.down.pending += 'N';
                journal_.event(c.id, packet->kind == Opening::SslRequest
                                         ? "SSLRequest answered N"
                                         : "GSSENCRequest answered N");
                break;
            case Opening::Startup:
                c.up.pending.append(c.up.framed, 0, packet->size);
                c.opened = true;
                journal_.event(c.id, "startup packet forwarded");
                break;
            case Opening::CancelRequest:
            case Opening::Other:
                // The server answers these itself (a cancel, a refused protocol version).
                c.up.pending.append(c.up.framed, 0, packet->size);
                journal_.event(c.id, "opening packet forwarded");
                break;
        }
        c.up.framed.erase(0, packet->size);
    }
}

void Proxy::frontendMessage(Connection& c, const Message& message) {
    // Numbers start at 1, so a cutAt of 0 never matches. With 7, six messages come before the cut.
    // Discarded messages take numbers too.
    const std::uint64_t number = journal_.received(message);
    if (c.swallowing) {
        journal_.message(number, c.id, message, {}, "discarded");
        return;
    }
    if (number == options_.cutAt) {
        journal_.message(number, c.id, message, {}, "cut");
        // close() gives up whatever is pending and flush() skips closed connections, so these
        // bytes have to go out here.
        sendAll(c.server.get(), c.up.pending);  // every message before this one
        close(c, "cut at message " + std::to_string(number));
        return;
    }
    const std::string runs = c.prepared.run(message);
    // The order matters: takeCommitDrop() uses up the single drop of Once, so it may be asked only
    // for a COMMIT.
    const bool drop = isCommit(runs) && takeCommitDrop();
    journal_.message(number, c.id, message, runs, drop ? "commit forwarded, answer dropped" : "");
    // The body is a view into `framed`, and the type byte and the length field are the 5 bytes in
    // front of it. Stepping back over them copies the message unchanged.
    c.up.pending.append(message.body.data() - 5, message.size());
    // The server holds the answers to an Execute until a Sync or a Flush; the client's Sync
    // is discarded with the rest, so a Flush of the proxy's own brings the COMMIT's answer.
    if (drop && message.type == 'E') c.up.pending.append(kFlush);
    // Set after the COMMIT itself is queued, so discarding begins with the next message.
    c.swallowing = drop;
}

void Proxy::fromServer(Connection& c, std::string_view bytes) {
    c.down.framed.append(bytes);
    std::size_t used = 0;
    while (!c.closed) {
        const auto message = splitMessage(std::string_view(c.down.framed).substr(used));
        if (!message) break;
        used += message->size();
        if (!c.swallowing) {
            c.down.pending.append(message->body.data() - 5, message->size());
            continue;
        }
        // While swallowing, other messages are dropped and the wait goes on. ROLLBACK ends it as
        // well, because the server answers the COMMIT of a failed transaction with that tag.
        const std::string_view tag = commandTag(*message);
        if (message->type == 'E' || tag == "COMMIT" || tag == "ROLLBACK") {
            // Ends the server's session in the regular way; the client just loses its connection
            // without an answer.
            sendAll(c.server.get(), kTerminate);
            close(c, "the server answered after the COMMIT (" +
                         std::string(message->type == 'E' ? "an error" : tag) +
                         "); the answer was dropped");
        }
    }
    if (!c.closed) c.down.framed.erase(0, used);
}

void Proxy::flush(Connection& c) {
    const auto write = [&](const Fd& fd, Flow& flow, std::string_view side) {
        while (!c.closed && !flow.pending.empty()) {
            // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the
            // proxy.
            const ssize_t n =
                ::send(fd.get(), flow.pending.data(), flow.pending.size(), MSG_NOSIGNAL);
            if (n > 0) {
                flow.pending.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The rest stays in `pending`, for which run() asks for POLLOUT in the next round.
                return;
            } else {
                close(c, systemError("write to the " + std::string(side)));
            }
        }
        // The flow to the server ends when the client has closed, so the log names the side
        // opposite to the one written.
        if (!c.closed && flow.ended && flow.pending.empty())
            close(c, std::string(side == "server" ? "client" : "server") + " closed");
    };
    write(c.server, c.up, "server");
    write(c.client, c.down, "client");
}

void Proxy::close(Connection& c, std::string_view why) {
    journal_.event(c.id, "closed: " + std::string(why));
    c.client.reset();
    c.server.reset();
    c.closed = true;
}

bool Proxy::takeCommitDrop() {
    switch (options_.dropCommitReply) {
        case DropCommitReply::Never:
            return false;
        case DropCommitReply::Once:
            // With the counter at 0 this is true and leaves 1, so later calls return false.
            return commitDrops_++ == 0;
        case DropCommitReply::All:
            ++commitDrops_;
            return true;
    }
    return false;
}

}  // namespace qor3::pgproxy
