#pragma once

#include <string_view>

namespace tessary {

// Class names of the backend servers the batch framework creates.
inline constexpr std::string_view kCounterProgId = "CounterS.Class1";
inline constexpr std::string_view kValidatorProgId = "ValidatorS.Class1";
inline constexpr std::string_view kTransManagerProgId = "TransManager.TxnManager";

// Registers the built-in stand-ins of the three backend servers under their class names, so
// that CreateOleObject finds them. A class named in the registry file
// (HKEY_CLASSES_ROOT\<ProgID> "Library") still takes precedence. Each server opens its own
// connection from the server configuration (TessaryS.ini) for its first call (on a PostgreSQL
// server, from its creation on, on a thread of its own); docs/servers.md
// describes the calls, their answers and the tables they use. Calling it again is harmless.
void RegisterStandInServers();

}  // namespace tessary
