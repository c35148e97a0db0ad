#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/variant.h"

namespace tessary::host {

// The run-parameter array from JSON text: string -> text (converted to the system code page),
// integer -> 32-bit integer (wider integers -> double), other number -> double, true/false ->
// boolean, null -> Null, array -> zero-based array (nested arrays nest). Raises Exception with
// the position of a JSON syntax error, or for an object.
Variant VariantFromJson(std::string_view json);

// An option value of the command line: "a..b" a range pair, "a,b,c" a marked list, anything
// else a single text.
Variant OptionValue(std::string_view text);

// "N=VALUE" of --option: the option number (digits only, 1 to 15) and the value. Raises
// Exception saying how to write it.
std::pair<int, std::string> ParseOptionPair(std::string_view pair);

// The friendly form of the run parameters. Options are the job's elements 0..15 (from
// options_json, then each --option N=VALUE); the host appends the log switch and the last
// framework element.
struct FriendlyParams {
  std::string queue, company, user, database, suffix;
  std::optional<std::string> options_json;
  std::map<int, std::string> options;  // N -> VALUE
  bool log = true;
};
Variant BuildParams(const FriendlyParams& p);

// Warnings for --option values that select other than they seem to: a date option (2: the source
// date, 13: the invoice date) that is not a date YYYYMMDD or (for 2) a range of them.
std::vector<std::string> OptionWarnings(const std::map<int, std::string>& options);

// Whether the run parameters switch the batch log on (the element before the last of the
// options is not "N"), as the job reads them; false when it cannot be read.
bool LogSwitchOn(const Variant& params);

// JSON text of a Variant (texts converted to UTF-8), for printing the parameters of a run.
std::string VariantToJson(const Variant& v);

}  // namespace tessary::host
