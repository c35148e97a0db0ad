// The validator server "ValidatorS.Class1": the next free document number.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/date_format.h"
#include "common/text.h"
#include "platform/exception.h"
#include "schema/schema.h"
#include "servers/detail/stand_in_server.h"
#include "servers/stand_in_servers.h"

namespace tessary::detail {
namespace {

constexpr std::string_view kCall = "QueryMaxSeq";
constexpr int kLongestSerial = 18;  // the largest serial still fits a 64-bit integer

bool AllDigits(std::string_view s) {
  return s.find_first_not_of("0123456789") == std::string_view::npos;
}

class ValidatorServer : public StandInServer {
 public:
  ValidatorServer() : StandInServer(kValidatorProgId) {}

 protected:
  Variant Call(std::string_view method, std::span<Variant> args) override {
    if (!SameText(method, "QueryMaxSeq")) UnknownMethod(method);
    if (args.size() != 7) {
      throw Exception(
          "QueryMaxSeq: expected 7 arguments (table, key columns, key values, "
          "number date, program, company database, number), got " +
          std::to_string(args.size()));
    }
    args[6] = Variant(QueryMaxSeq(args));
    return Variant();
  }

 private:
  std::string QueryMaxSeq(std::span<Variant> args) {
    const std::string table = TextOf(args[0], kCall, "the table");
    const std::string key_text = TextOf(args[1], kCall, "the key columns");
    const std::string prefix = TextOf(args[3], kCall, "the number date");
    const std::string company_db = TextOf(args[5], kCall, "the company database");
    std::vector<std::string> keys;
    for (std::string rest = key_text; !rest.empty();) keys.push_back(Trim(CutFirst(rest, ",")));
    std::vector<Variant> key_values;
    if (args[2].IsArray()) {
      for (const Variant& v : Elements(args[2], kCall, "the key values")) {
        key_values.emplace_back(TextOf(v, kCall, "a key value"));
      }
    } else {
      key_values.emplace_back(TextOf(args[2], kCall, "the key values"));
    }
    if (keys.size() < 2 || key_values.size() != keys.size() - 1) {
      throw Exception("QueryMaxSeq: key columns '" + key_text + "' need " +
                      std::to_string(keys.size() < 2 ? 1 : keys.size() - 1) +
                      " key values before the number column, got " +
                      std::to_string(key_values.size()));
    }
    const std::string qualified = QualifiedTable(company_db, table);
    for (const auto& k : keys) {
      if (!IsPlainIdentifier(k)) {
        throw Exception("QueryMaxSeq: '" + k + "' is not a plain column name");
      }
    }

    // A number is its date prefix and a serial; without a date there is no number to give.
    if (Trim(prefix).empty()) return "UNKNOWN";

    // The highest number of this prefix and length whose serial lies in range: the first in
    // descending order, which the key's index gives without reading the numbers below it (a
    // maximum over the range would read every number of the period, and each run adds to them).
    const std::string& number = keys.back();
    std::string numbers = " FROM " + qualified + " WHERE ";
    std::vector<Variant> values;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      numbers += keys[i] + "=:" + keys[i] + " AND ";
      values.push_back(key_values[i]);
    }
    numbers += number + " BETWEEN :LOW AND :HIGH AND len(" + number + ")=:LEN ORDER BY " + number +
               " DESC";
    const size_t keys_only = values.size();
    const auto in_range = [&](int serial_length) -> const std::vector<Variant>& {
      values.resize(keys_only);
      values.emplace_back(prefix + std::string(serial_length, '0'));
      values.emplace_back(prefix + std::string(serial_length, '9'));
      values.emplace_back(static_cast<int32_t>(prefix.size() + serial_length));
      return values;
    };
    const std::string top = "SELECT TOP 1 " + number + numbers;
    const std::string lengths =
        "SELECT MQ006 FROM " + QualifiedTable(company_db, "CMSMQ") + " WHERE MQ001=:MQ001";
    const std::vector<Variant> type = {key_values[0]};

    // The serial length is read every time, but the top number is read with it, for the length
    // read last time: one round trip on a server while the length stays the same.
    const std::string known_key = company_db + "|" + table + "|" + type[0].Text();
    const auto known = known_lengths_.find(known_key);
    int serial_length = 0;
    std::optional<std::string> highest;
    if (known != known_lengths_.end()) {
      auto [length_query, top_query] =
          Database().OpenTogether({lengths, type}, {top, in_range(known->second)});
      serial_length = SerialLength(length_query);
      if (serial_length == known->second) highest = FirstNumber(top_query);
    } else {
      serial_length = SerialLength(Database().Open(lengths, type));
    }
    if (serial_length <= 0) return "UNKNOWN";
    if (serial_length > kLongestSerial) {
      throw Exception("QueryMaxSeq: serial length " + std::to_string(serial_length) +
                      " of document type " + key_values[0].Text() + " (CMSMQ.MQ006) is over " +
                      std::to_string(kLongestSerial));
    }
    known_lengths_[known_key] = serial_length;
    if (!highest) highest = FirstNumber(Database().Open(top, in_range(serial_length)));
    if (!highest->empty() && !AllDigits(highest->substr(prefix.size()))) {
      // A stray number such as 20240301A1 sorts among the numeric ones; look past it.
      highest =
          HighestNumeric("SELECT " + number + numbers, in_range(serial_length), prefix.size());
    }
    int64_t next = 1;
    if (!highest->empty()) next = std::stoll(highest->substr(prefix.size())) + 1;
    const std::string serial = PadNumber(serial_length, next);
    if (static_cast<int>(serial.size()) > serial_length) return "UNKNOWN";  // serial exhausted
    return prefix + serial;
  }

  static int SerialLength(db::TVlADOQuery& q) {
    return q.IsEmpty() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
  }

  static std::string FirstNumber(db::TVlADOQuery& q) {
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
  }

  // The first number of the descending statement sql whose serial is all digits, or "".
  std::string HighestNumeric(const std::string& sql, const std::vector<Variant>& values,
                             size_t prefix_length) {
    db::TVlADOQuery& q = Database().Open(sql, values);
    for (; !q.Eof(); q.Next()) {
      const std::string n = q.Fields(0).AsString();
      if (AllDigits(n.substr(prefix_length))) return n;
    }
    return "";
  }

  // The serial length last read per company database, table and document type.
  std::map<std::string, int> known_lengths_;
};

}  // namespace

ObjectPtr NewValidatorServer() { return std::make_shared<ValidatorServer>(); }

}  // namespace tessary::detail
