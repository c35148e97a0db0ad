#pragma once

#include <memory>
#include <string>

#include "dbaccess/engine.h"

namespace tessary::db {

// The engine over unixODBC: connects with SQLDriverConnect and connect_text ("DRIVER={...};...",
// never shown in messages since it holds the password); transactions switch autocommit off and
// end with SQLEndTran. driver names the driver in messages. Raises DatabaseError.
std::unique_ptr<Engine> OpenOdbcEngine(EngineSetup setup, const std::string& connect_text,
                                       const std::string& driver);

}  // namespace tessary::db
