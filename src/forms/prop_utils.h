#pragma once

#include <string_view>

#include "components/persistent.h"

namespace tessary {

// True when the component's class publishes a property of that name (letters without case);
// false for no component or an empty name.
bool HasProp(const TPersistent* component, std::string_view name);

// Sets the published text property name of the component; does nothing when the component,
// the name or the text property is missing.
void SetStrProp(TPersistent* component, std::string_view name, std::string_view value);

}  // namespace tessary
