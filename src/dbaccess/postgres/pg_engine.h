#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbaccess/engine.h"

namespace tessary::db {

// The engine for PostgreSQL's dialect over libpq. Each compiled statement is prepared once on the
// connection under a name of its own; values travel as parameters. The connection stays in
// libpq's pipeline mode: inside a transaction a statement run with Engine::ExecuteAhead is only
// sent, and the statements sent ahead are synced with the next statement that is run at once,
// with the commit, or when many have gathered; a failure among them is raised there, naming the
// statement that failed. Rows are read one at a time into the result as they arrive.
// parameters are libpq's connect keywords and values (host, port, dbname, user, password).
// Raises DatabaseError saying what to fix.
std::unique_ptr<Engine> OpenPostgresEngine(
    EngineSetup setup, std::vector<std::pair<std::string, std::string>> parameters);

}  // namespace tessary::db
