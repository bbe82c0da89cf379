#pragma once
// The PostgreSQL engine: the back office's three databases as the schemas main, vendite and
// fidel of one database on a server.

#include <memory>
#include <string>

#include "db/engine.h"

namespace qor3::db {

// An engine for the one database that `conninfo` names (libpq's connection string: a service
// name, or host, port and dbname; the password comes from libpq's password file). Its open()
// connects to that database whatever path it is given, and create() is refused: the schema is
// loaded with the server's tools. The conninfo is never written into a message.
std::shared_ptr<Engine> postgresEngine(std::string conninfo);

}  // namespace qor3::db
