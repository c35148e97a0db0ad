/*
 * Reaches published properties by name, rejecting a null component or empty name before the
 * lookup; SetStrProp writes only through a string-kind property's text setter.
 */
#include "forms/prop_utils.h"

namespace tessary {

bool HasProp(const TPersistent* component, std::string_view name) {
  return component != nullptr && !name.empty() && FindPropInfo(*component, name) != nullptr;
}

void SetStrProp(TPersistent* component, std::string_view name, std::string_view value) {
  if (component == nullptr || name.empty()) return;
  const PropInfo* p = FindPropInfo(*component, name);
  if (p != nullptr && p->type.kind == TypeKind::kString && p->set_text)
    p->set_text(*component, value);
}

}  // namespace tessary
