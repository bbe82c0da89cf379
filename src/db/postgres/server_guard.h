#pragma once
// What a run checks of the back office's server before it works on it, on a connection of
// its own held for the whole run: that the server writes durably, and that no other qor3
// works on the same back office (a session-level advisory lock, released by the server when
// the holding session ends, however it ends).

#include <memory>
#include <string>

namespace qor3::db::pg {

class Connection;

// What a connection string names, without connecting: "database DB on HOST:PORT", "service
// NAME", with what it leaves out taken as libpq's defaults; never a password or another
// setting. "" when it does not parse.
std::string describeConninfo(const std::string& conninfo);

// Why a connection string may not name the back office ("" when it may): it does not parse,
// or it holds a password, which the command line and the unit's environment would show; the
// password belongs in libpq's password file. Never quotes the string.
std::string conninfoProblem(const std::string& conninfo);

class ServerGuard {
  public:
    // Connects to the database that `conninfo` names; DbError (Io) when it cannot.
    explicit ServerGuard(const std::string& conninfo);
    ~ServerGuard();
    ServerGuard(const ServerGuard&) = delete;
    ServerGuard& operator=(const ServerGuard&) = delete;

    // "DATABASE on HOST:PORT": never the connection string, never a password.
    const std::string& server() const;

    // The first of the settings fsync and synchronous_commit that is off ("" when both are
    // on): with either off a commit the server confirmed may be lost in a crash, and the
    // registers' lines would be marked as taken with their sale lines gone.
    std::string durabilityOff();

    // Takes the back office's lock for the life of this guard; false when another session
    // holds it (holder() then says which).
    bool lock();
    // Before each cycle: whether this guard still holds the lock. The server lets it go with
    // the session (a restart, the session ended): then it is taken again on a new session.
    // "" when held, else why the run may not work the back office now (another session took
    // it, or the server cannot be reached). Never raises.
    std::string confirm();
    // The session that holds the lock: "server process PID (APPLICATION_NAME, CLIENT)", or
    // "" when none is seen.
    std::string holder();

  private:
    std::string confirmOnce();  // raises DbError
    std::unique_ptr<Connection> conn_;
};

}  // namespace qor3::db::pg
