#pragma once

// Statements in the literal form the batch log shows: values filled in where the executed
// statement has placeholders.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tessary {

// A value as the log writes it: bare for a numeric column, otherwise in single quotes with
// quotes inside doubled.
std::string LiteralValue(const Variant& value, bool numeric);
// Appends LiteralValue(value, numeric) to out.
void AppendLiteral(std::string& out, const Variant& value, bool numeric);

// statement with the "$$" markers dropped, each ":name" placeholder replaced, in order, by the
// literal of values[i] (numeric when the name is one of numeric_names), trimmed. Placeholders
// beyond the values stay as written.
std::string LiteralStatement(std::string_view statement, const Variant& values,
                             std::initializer_list<std::string_view> numeric_names);

}  // namespace tessary
