#include "servers/stand_in_servers.h"

#include "platform/ole_object.h"
#include "servers/detail/stand_in_server.h"

namespace tessary {

void RegisterStandInServers() {
  RegisterBuiltinClass(std::string(kCounterProgId), detail::NewCounterServer);
  RegisterBuiltinClass(std::string(kValidatorProgId), detail::NewValidatorServer);
  RegisterBuiltinClass(std::string(kTransManagerProgId), detail::NewTransManager);
}

}  // namespace tessary
