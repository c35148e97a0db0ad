/*
 * Converts the run parameters between JSON text, command-line option texts and Variant arrays, and
 * warns about option values a run would misread. VariantFromJson parses with a nesting limit and
 * hands the tree to FromJson. BuildParams builds the six-element parameter array from
 * FriendlyParams: it fills the job's options from options_json first, then from each --option
 * value through OptionValue. OptionWarnings and LogSwitchOn read the same option layout that
 * BuildParams writes, which is the job's elements, then the log switch, then one empty element.
 */
#include "host/run_params.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary::host {
namespace {

constexpr int kJobOptionCount = 16;  // elements 0..15; the job reads 1..15

Variant FromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return Variant::Null();
    case nlohmann::json::value_t::boolean:
      return Variant(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: {
      // Unsigned values are checked first so that one past the int64 range is never read as int64;
      // for example, 3000000000 becomes the double 3e9.
      if (j.is_number_unsigned() && j.get<uint64_t>() > std::numeric_limits<int32_t>::max()) {
        return Variant(j.get<double>());
      }
      const int64_t v = j.get<int64_t>();
      // A signed value outside int32, such as -3000000000, also becomes a double.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        return Variant(static_cast<double>(v));
      }
      return Variant(static_cast<int32_t>(v));
    }
    case nlohmann::json::value_t::number_float:
      return Variant(j.get<double>());
    case nlohmann::json::value_t::string:
      return Variant(Ansi(j.get<std::string>()));
    case nlohmann::json::value_t::array: {
      std::vector<Variant> items;
      for (const auto& e : j) items.push_back(FromJson(e));
      return Variant::ArrayOf(std::move(items));
    }
    default:
      throw Exception("JSON objects have no meaning in run parameters; use arrays and values");
  }
}

// Every integer kind widens to int64 and every floating or currency kind to double. Any other
// type, strings included, prints as its text in UTF-8, so converting there and back need not
// restore the original types.
nlohmann::json ToJson(const Variant& v) {
  if (v.IsArray()) {
    nlohmann::json a = nlohmann::json::array();
    for (const Variant& e : v.Array().Items()) a.push_back(ToJson(e));
    return a;
  }
  switch (v.Type()) {
    case VarType::kNull:
      return nullptr;
    case VarType::kBoolean:
      return v.ToBool();
    case VarType::kSmallInt:
    case VarType::kInteger:
    case VarType::kByte:
    case VarType::kInt64:
      return v.ToInt64();
    case VarType::kSingle:
    case VarType::kDouble:
    case VarType::kCurrency:
      return v.ToDouble();
    default:
      return ToUtf8(v.ToText());
  }
}

}  // namespace

Variant VariantFromJson(std::string_view json) {
  nlohmann::json j;
  // Refused while it is read: a deeper text would take one stack frame per level to convert.
  const auto shallow = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // The outermost array starts at depth 0, so exactly kMaxArrayNesting levels pass and the next
    // opening bracket throws, before the tree reaches FromJson's recursion.
    if (event == nlohmann::json::parse_event_t::array_start && depth >= kMaxArrayNesting) {
      throw Exception("the JSON text nests arrays more than " + std::to_string(kMaxArrayNesting) +
                      " levels deep; the run parameters need 3 at most");
    }
    return true;
  };
  try {
    // Syntax errors and numbers no double can hold, such as 1e400, both arrive here as library
    // exceptions and are reworded with the library's own message.
    j = nlohmann::json::parse(json, shallow);
  } catch (const nlohmann::json::exception& e) {
    throw Exception("the JSON text is not valid: " + std::string(e.what()));
  }
  return FromJson(j);
}

Variant OptionValue(std::string_view text) {
  // A range is tested before a list, so "A,B..C" is the pair "A,B" and "C". Only the first ".."
  // splits, and either end may be empty, as in "..A09".
  if (const size_t dots = text.find(".."); dots != std::string_view::npos) {
    return Variant::ArrayOf(
        {Variant(Ansi(text.substr(0, dots))), Variant(Ansi(text.substr(dots + 2)))});
  }
  if (text.find(',') != std::string_view::npos) {
    // Element 0 is a fixed marker and the pieces follow from element 1, so "A,B,C" gives four
    // elements.
    std::vector<Variant> items{Variant(std::string(1, '\x05'))};
    size_t start = 0;
    while (true) {
      const size_t comma = text.find(',', start);
      // On the last piece comma is npos, and substr clamps the overlong length to the rest of the
      // text. A trailing comma therefore adds one empty piece: "A," gives the marker, "A" and "".
      items.emplace_back(Ansi(text.substr(start, comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return Variant::ArrayOf(std::move(items));
  }
  return Variant(Ansi(text));
}

std::pair<int, std::string> ParseOptionPair(std::string_view pair) {
  const size_t eq = pair.find('=');
  const std::string_view number = pair.substr(0, eq);
  int n = 0;
  // from_chars takes neither a leading space nor a plus sign and stops at the first non-digit, so
  // " 1", "+1" and "1.9" fail the end check. A number too large for int sets error.
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
  // Without '=', number is the whole text, so "1" is refused by the eq test.
  if (eq == std::string_view::npos || number.empty() || error != std::errc() ||
      end != number.data() + number.size() || n < 1 || n >= kJobOptionCount) {
    throw Exception("--option " + std::string(pair) +
                    ": write it as N=VALUE with N a number from 1 to 15");
  }
  // Only the first '=' separates, so "15=a=b" gives option 15 with the value "a=b", and "7=" gives
  // an empty value.
  return {n, std::string(pair.substr(eq + 1))};
}

Variant BuildParams(const FriendlyParams& p) {
  std::vector<Variant> options(kJobOptionCount, Variant(std::string()));
  if (p.options_json) {
    const Variant given = VariantFromJson(*p.options_json);
    if (!given.IsArray()) throw Exception("--options must be a JSON array of the job's options");
    const auto items = given.Array().Items();
    if (items.size() > static_cast<size_t>(kJobOptionCount)) {
      throw Exception("--options holds " + std::to_string(items.size()) +
                      " elements; the job has options 0 to 15 (pass a whole array with --params)");
    }
    // Elements are copied by position from element 0, so the JSON array is the only way to set
    // element 0. A shorter array leaves the remaining options as empty texts.
    for (size_t i = 0; i < items.size(); ++i) options[i] = items[i];
  }
  // These run after the JSON array, so an --option value replaces the element with the same
  // number. The map can hold any number put there directly, hence the range check.
  for (const auto& [n, value] : p.options) {
    if (n < 1 || n >= kJobOptionCount) {
      throw Exception("--option " + std::to_string(n) + ": option numbers run from 1 to 15");
    }
    options[n] = OptionValue(value);
  }
  // The log switch lands at element 16 and the empty element at 17. LogSwitchOn reads the switch
  // as the element before the last.
  options.emplace_back(p.log ? "Y" : "N");
  options.emplace_back(std::string());
  // The options array sits at index 3 of the outer array, where LogSwitchOn looks for it.
  return Variant::ArrayOf({Variant(Ansi(p.queue)), Variant(Ansi(p.company)), Variant(Ansi(p.user)),
                           Variant::ArrayOf(std::move(options)), Variant(Ansi(p.database)),
                           Variant(Ansi(p.suffix))});
}

std::string VariantToJson(const Variant& v) { return ToJson(v).dump(); }

}  // namespace tessary::host

namespace tessary::host {
namespace {

// This tests digits only, with no calendar check: "2024-03-01" fails but "20241399" passes.
bool EightDigits(std::string_view text) {
  return text.size() == 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> OptionWarnings(const std::map<int, std::string>& options) {
  std::vector<std::string> warnings;
  for (const auto& [n, value] : options) {
    const std::string option = "--option " + std::to_string(n) + "=" + value;
    // An empty end of a range counts as open, so "20240301.." gives no warning. An empty single
    // value does warn, because it is not eight digits.
    if (n == 2) {
      // A single date is a lower bound, and a text such as "20240301-20240331" compares as a
      // date after the first one: the run would take every later date.
      const size_t dots = value.find("..");
      if (dots != std::string::npos) {
        const std::string_view from = std::string_view(value).substr(0, dots);
        const std::string_view to = std::string_view(value).substr(dots + 2);
        if ((!from.empty() && !EightDigits(from)) || (!to.empty() && !EightDigits(to))) {
          warnings.push_back(option + ": the ends of a date range are dates YYYYMMDD");
        }
      } else if (!EightDigits(value)) {
        warnings.push_back(option +
                           ": not a date YYYYMMDD or a range YYYYMMDD..YYYYMMDD; a "
                           "single value selects that value and everything after it");
      }
    } else if (n == 13 && !value.empty() && !EightDigits(value)) {
      // Option 13 may be left empty; only a non-empty value that is not eight digits warns.
      warnings.push_back(option + ": the invoice date is a date YYYYMMDD");
    }
  }
  return warnings;
}

bool LogSwitchOn(const Variant& params) {
  try {
    const Variant& options = params[3];
    // Only a value that trims to exactly "N" switches the log off, so an empty value or "n" leaves
    // it on.
    return Trim(options[options.HighBound() - 1].ToText()) != "N";
  } catch (const std::exception&) {
    // Parameters whose element 3 or its switch element cannot be read end here and count as off.
    return false;
  }
}

}  // namespace tessary::host
