#pragma once

#include <filesystem>
#include <memory>

#include "dbaccess/engine.h"

namespace tessary::db {

// The embedded engine: opens the existing SQLite file read-write (never creating it) in WAL mode
// with a busy timeout; StartTransaction is BEGIN IMMEDIATE. Raises DatabaseError.
std::unique_ptr<Engine> OpenSqliteEngine(EngineSetup setup, const std::filesystem::path& file);

}  // namespace tessary::db
