// Statement helpers of TdmBatch: audit columns and execution with values bound by position.

#include <tuple>

#include "batch/base_batch.h"
#include "common/text.h"
#include "diagnostics/alert_log.h"
#include "platform/ascii.h"
#include "platform/codepage.h"

namespace tessary {
namespace {

// First word of the trimmed statement in upper case. Works on a view: statements run once per
// document are long.
std::string StatementVerb(std::string_view statement) {
  statement = TrimBlanks(statement);
  return UpperCase(statement.substr(0, statement.find(' ')));
}

// Whether StatementVerb(statement) holds verb (upper-case ASCII letters), without making it: run
// once per statement execution.
bool VerbHolds(std::string_view statement, std::string_view verb) {
  statement = TrimBlanks(statement);
  const std::string_view word = statement.substr(0, statement.find(' '));
  // A word of other than ASCII characters is upper-cased as UpperCase does it.
  if (!IsAscii(word)) return StatementVerb(word).find(verb) != std::string::npos;
  for (size_t at = 0; at + verb.size() <= word.size(); ++at) {
    size_t i = 0;
    while (i < verb.size() && LowerAscii(word[at + i]) == LowerAscii(verb[i])) ++i;
    if (i == verb.size()) return true;
  }
  return false;
}

// The part of text before the first needle, and what follows it.
std::pair<std::string, std::string> SplitAt(std::string_view text, std::string_view needle) {
  const size_t at = text.find(needle);
  if (at == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + needle.size()))};
}

// The second blank-separated word (runs of blanks count as one separator).
std::string SecondWord(std::string_view text) {
  int word = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start && ++word == 2) return std::string(text.substr(start, i - start));
  }
  return {};
}

}  // namespace

void TdmBatch::SetSQL(db::TVlADOQuery& query, std::string_view statement) {
  const std::string verb = StatementVerb(statement);
  std::string text(statement);
  if ((verb.find("INSERT") != std::string::npos || verb.find("UPDATE") != std::string::npos) &&
      AuditColumns) {
    text = AddAuditColumns(statement);
  }
  query.Close();
  query.ClearSQL();
  query.AddSQL(text);
  query.Prepare();
}

std::string TdmBatch::AddAuditColumns(std::string_view statement) {
  auto pick = [](const std::string& override_value, const std::string& value) {
    return Trim(override_value).empty() ? value : override_value;
  };
  const std::string company = pick(AuditCompany, CompanyID);
  const std::string user = pick(AuditUser, UserID);
  const std::string group = pick(AuditGroup, UserGroup);
  const std::string server_time = GetServerTime();
  const std::string date = pick(AuditDate, server_time);

  const std::string s = Trim(statement);
  if (StatementVerb(s).find("UPDATE") != std::string::npos) {
    auto [head, rest] = SplitAt(s, " SET ");
    const std::string table = SecondWord(head);
    std::string counter = DBKind == 1 ? " FLAG=MOD(" + table + ".FLAG+1,1000), "
                                      : " FLAG=(convert(int," + table + ".FLAG))%999+1,";
    return head + " SET COMPANY=" + QuotedStr(company) + ", MODIFIER=" + QuotedStr(user) +
           ", MODI_DATE=" + QuotedStr(date) + ", " + counter + rest;
  }
  auto [columns, rest] = SplitAt(s, ")");
  columns += ",COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG)";
  const std::string values = "," + QuotedStr(company) + "," + QuotedStr(user) + "," +
                             QuotedStr(group) + "," + QuotedStr(date) + ",1";
  std::string select_part;
  if (rest.find("FROM") != std::string::npos) {
    std::tie(select_part, rest) = SplitAt(rest, "FROM");
    select_part += values + " FROM ";
  } else {
    std::tie(select_part, rest) = SplitAt(rest, ")");
    select_part += values + ")";
  }
  return columns + select_part + rest;
}

bool TdmBatch::ExecSQLParams(db::TVlADOQuery& query, const Variant& values) {
  if (!SetSQLParams(query, values)) return false;
  if (VerbHolds(query.SQLText(), "SELECT")) {
    query.Open();
    query.First();
  } else {
    // Nobody reads the count: a server engine may send it with the statements that follow.
    query.ExecSQLAhead();
  }
  return true;
}

bool TdmBatch::SetSQLParams(db::TVlADOQuery& query, const Variant& values) {
  const int count = query.GetParamsCount();
  const int supplied = values.IsArray() ? values.HighBound() - values.LowBound() + 1 : 0;
  if (supplied < count) {
    // A server must never wait for a dialog; the message goes to the alert log instead.
    WriteAlertLog(GetFrameworkText("sNoEnoughPrams", Ansi("注意 !! Sql 参数值传不够 .....")) +
                  " [" + query.Name() + ": " + std::to_string(supplied) + " of " +
                  std::to_string(count) + "]");
    return false;
  }
  query.Close();
  query.UnPrepare();
  // The values of a statement are a one-dimensional array, read in place.
  const Variant* items = values.DimCount() == 1 ? values.Array().Items().data() : nullptr;
  for (int i = 0; i < count; ++i) {
    const Variant& v = items != nullptr ? items[i] : values[values.LowBound() + i];
    db::TParam& p = query.GetParam(i);
    switch (v.Type()) {
      case VarType::kSmallInt:
      case VarType::kInteger:
      case VarType::kByte:
      case VarType::kInt64:
        p.SetAsInteger(v.ToInt64());
        break;
      case VarType::kDouble:
      case VarType::kSingle:
      case VarType::kCurrency:
        p.SetAsFloat(v.ToDouble());
        break;
      case VarType::kDate:
        p.SetAsDateTime(v.ToDate());
        break;
      case VarType::kString:
        p.SetValue(v);
        break;
      default:
        p.SetAsString(v.ToText());
        break;
    }
  }
  return true;
}

}  // namespace tessary
