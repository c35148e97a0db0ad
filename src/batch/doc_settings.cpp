// System settings, document-type settings, approval fields and user-defined fields of TdmBatch.

#include <uuid/uuid.h>

#include <charconv>

#include "batch/base_batch.h"
#include "common/text.h"
#include "platform/date_time.h"

namespace tessary {
namespace {

// Separates the columns of a cached document-type entry; SplitEntry cuts at every occurrence, so a
// column value containing it comes back as two parts.
constexpr std::string_view kCacheSeparator = "||#$";

// Splits a cache entry at the separator.
std::vector<std::string> SplitEntry(std::string_view entry) {
  std::vector<std::string> parts;
  // One part per separator plus one: "a||#$b" gives "a" and "b", an entry without the separator
  // gives itself, and a trailing separator adds an empty last part.
  while (true) {
    const size_t at = entry.find(kCacheSeparator);
    parts.emplace_back(entry.substr(0, at));
    if (at == std::string_view::npos) return parts;
    entry.remove_prefix(at + kCacheSeparator.size());
  }
}

}  // namespace

std::string TdmBatch::GetSysValue(std::string_view name) const {
  // Empty when the counter server is not an object or no settings were loaded; the test with
  // failed servers gets "" for SYS174 this way.
  if (!Counter.IsObject() || !SysSettings) return {};
  // The first name matching under SameText wins; the tests find "SYS174" when asking for "sys174".
  for (const auto& [n, v] : *SysSettings) {
    if (SameText(n, name)) return v;
  }
  return {};
}

int TdmBatch::GetSys001() {
  // Only a plain integer counts; anything else means the default kind 1.
  const std::string text = Trim(GetSysValue("Sys001"));
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stored in Sys001 on every call: "4" or " 4 " gives 4, "-2" gives -2, while "", "4x" or a value
  // out of int range give 1.
  Sys001 = !text.empty() && ec == std::errc() && end == text.data() + text.size() ? value : 1;
  return Sys001;
}

void TdmBatch::GetDocTypeSetting(std::string_view program_code, std::string_view doc_type,
                                 Variant& settings, int kind) {
  const bool qxsmc = GetSysValue("SYS174") == "Y";
  static constexpr const char* kAdmmq[] = {"MQ008", "MQ007", "MQ006", "MQ003"};
  static constexpr const char* kQxsmc[] = {"", "MC008", "MC007", "MC006"};
  // An out-of-range kind returns before settings is touched, so the caller's Variant keeps
  // whatever it held.
  if (kind < 0 || kind > 3) return;
  const std::string column = qxsmc ? kQxsmc[kind] : kAdmmq[kind];
  const std::string list = column + (qxsmc ? " ,MC009" : ",MQ004");
  const int n = CountFields(list, ",");
  // Sized from the column count of the list; the two defaults below are what callers get when the
  // MA060 switch is off, which the test reads as "N/".
  settings = Variant::CreateArray(0, n - 1);
  settings[0] = "N";
  settings[1] = "";

  // One cache slot per program, type and column: "acri02 ", "A1", kind 3 on the ADMMQ table gives
  // "ACRI02-A1-MQ003", so kinds are cached apart.
  const std::string key = UpperCase(Trim(program_code)) + "-" + Trim(doc_type) + "-" + column;
  // TOP 1 with MQ002 (or MC002) descending puts a row for the exact type before the '****' row
  // when both match; the test's type A2 has no row of its own and gets the '****' values.
  const std::string statement =
      qxsmc ? " SELECT top  1   " + list +
                  "   FROM  $$QXSMC  WHERE  MC001=:MQ001 AND  (MC002=:MQ002  OR  MC002='****') "
                  "order  by    MC002 DESC  "
            : " SELECT top  1   " + list +
                  "   FROM  $$ADMMQ  WHERE  MQ001=:MQ001 AND  (MQ002=:MQ002  OR  MQ002='****') "
                  "order  by    MQ002 DESC  ";

  // Reads the setting row into the cache entry of the key: the setting column, then
  // "||#$" and each further column of the list.
  auto read_entry = [&] {
    qryTemp.Close();
    qryTemp.ClearSQL();
    qryTemp.AddSQL(statement);
    ResolvePrefix("qryTemp");
    qryTemp.ParamByName("MQ001").SetAsString(UpperCase(Trim(program_code)));
    qryTemp.ParamByName("MQ002").SetAsString(Trim(doc_type));
    qryTemp.Open();
    std::string entry;
    // With no row or no such column the entry is just "N", which fills settings[0] with "N" and
    // leaves the further columns empty.
    if (const auto c = qryTemp.FindField(column); c && !qryTemp.Eof()) {
      entry = c->AsString();
      for (int i = 2; i <= n; ++i) {
        const auto f = qryTemp.FindField(Trim(GetField(list, ",", i)));
        entry += std::string(kCacheSeparator) + (f ? f->AsString() : std::string());
      }
    } else {
      entry = "N";
    }
    qryTemp.Close();
    return entry;
  };

  // MA060 is read once per data module into DocTypeSwitch; later calls reuse it, and while it is
  // not "Y" the settings table is never queried.
  if (!DocTypeCache) {
    DocTypeCache.emplace();
    qryTemp.Close();
    qryTemp.ClearSQL();
    qryTemp.AddSQL("  SELECT  MA060  FROM  $$CMSMA   ");
    ResolvePrefix("qryTemp");
    qryTemp.Open();
    DocTypeSwitch = qryTemp.Eof() ? std::string() : qryTemp.FieldByName("MA060").AsString();
    qryTemp.Close();
    if (DocTypeSwitch != "Y") return;
    DocTypeCache->erase(key);
  } else if (DocTypeSwitch != "Y") {
    return;
  }
  std::string& entry = (*DocTypeCache)[key];
  // A new key gets an empty entry from operator[] and is read once; after that the cached text
  // answers, so a change to ADMMQ during the run is not seen.
  if (Trim(entry).empty()) entry = read_entry();
  const std::vector<std::string> parts = SplitEntry(entry);
  for (int i = 1; i <= n; ++i) {
    settings[i - 1] = i - 1 < static_cast<int>(parts.size()) ? parts[i - 1] : std::string();
  }
  // A blank setting column reads as "N", as for the test's type A3 stored as ' '.
  if (Trim(settings[0].ToText()).empty()) settings[0] = "N";
}

void TdmBatch::GetDocTypeSign(std::string_view program_code, std::string_view doc_type,
                              Variant& settings) {
  // Reads ADMMQ or QXSMC on each call: no cache, no MA060 check, and the codes are bound as given,
  // not trimmed or upper-cased.
  settings = Variant::CreateArray(0, 1);
  db::TVlADOQuery query("GetDocTypeSign", &dbBatch);
  std::string value_column;
  if (GetSysValue("SYS174") != "Y") {
    query.AddSQL(" SELECT MQ001,MQ002,MQ003 ");
    query.AddSQL(" FROM $$ADMMQ AS ADMMQ ");
    query.AddSQL(" WHERE MQ001=:MQ001 AND (MQ002=:MQ002 OR MQ002='****') ");
    value_column = "MQ003";
  } else {
    query.AddSQL(" SELECT MC001,MC002,MC006 ");
    query.AddSQL(" FROM $$QXSMC AS QXSMC ");
    query.AddSQL(" WHERE MC001=:MQ001 AND (MC002=:MQ002 OR MC002='****') ");
    value_column = "MC006";
  }
  query.SetSQLText(ResolveMarker(query.SQLText(), CompanyDB + "..", dbBatch.CodePage()));
  query.ParamByName("MQ001").SetAsString(program_code);
  query.ParamByName("MQ002").SetAsString(doc_type);
  query.Open();
  // A found row gives "0" and the value column; no row gives "N" and "".
  if (!query.Eof()) {
    settings[0] = "0";
    settings[1] = query.FieldByName(value_column).AsString();
  } else {
    settings[0] = "N";
    settings[1] = "";
  }
}

void TdmBatch::GetApprovalFields(std::string_view program_code, std::string_view main_table,
                                 std::string_view detail_table, std::string_view doc_type,
                                 std::string_view condition, std::string& fields) {
  // Cleared first, so no ADMMR rows leave an empty list.
  fields.clear();
  qryTemp.Close();
  qryTemp.ClearSQL();
  qryTemp.AddSQL("  SELECT  MR005,MR004,MR007  FROM " + CompanyDB + ".." + "ADMMR " + "\r" +
                 "  WHERE  MR001=:MR001  AND MR002=:MR002 ");
  qryTemp.ParamByName("MR001").SetAsString(program_code);
  qryTemp.ParamByName("MR002").SetAsString(doc_type);
  qryTemp.Open();
  for (qryTemp.First(); !qryTemp.Eof(); qryTemp.Next()) {
    const std::string table = qryTemp.FieldByName("MR005").AsString();
    const std::string column = qryTemp.FieldByName("MR004").AsString();
    const std::string name = qryTemp.FieldByName("MR007").AsString();
    // A column of the main table is probed there, every other table's column in the detail table;
    // each table also serves as its own alias so the condition can qualify columns such as
    // ACRTA.TA002.
    std::string probe = table == main_table
                            ? " SELECT     " + column + " from  " + CompanyDB + ".." +
                                  std::string(main_table) + "   " + std::string(main_table)
                            : " SELECT   " + column + " from  " + CompanyDB + ".." +
                                  std::string(detail_table) + "  " + std::string(detail_table);
    // The condition is pasted as given; a probe it makes fail, such as one on the detail table
    // naming ACRTA, leaves that field out.
    probe += "  WHERE " + std::string(condition);
    try {
      qryOther.Close();
      qryOther.ClearSQL();
      qryOther.AddSQL(probe);
      qryOther.Open();
    } catch (const std::exception&) {
      // A probe that cannot run (no such column or table) is skipped, as is one that finds no row.
      continue;
    }
    if (qryOther.Eof()) continue;
    // A column expression that is not a plain field name has no field of that name: the value
    // of the first column stands for it and its kind is taken from that column.
    const auto field = qryOther.FindField(column);
    const db::Field f = field ? *field : qryOther.Fields(0);
    const db::FieldType type = f.DataType();
    // Only these four types report N; any other type, including text and dates, reports C.
    const bool numeric = type == db::FieldType::kSmallInt || type == db::FieldType::kInteger ||
                         type == db::FieldType::kLargeInt || type == db::FieldType::kFloat;
    // Each field adds "name,kind,value;", e.g. "Amount,N,150.5;".
    fields += name + "," + (numeric ? "N," : "C,") + f.AsString() + ";";
  }
  qryTemp.Close();
  qryOther.Close();
}

std::string TdmBatch::GetRunGUID() {
  // Made on the first call and kept for the life of the module: 36 upper-case characters, plus the
  // terminating zero that text holds.
  if (RunGUID.empty()) {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_upper(id, text);
    RunGUID = text;
  }
  return RunGUID;
}

bool TdmBatch::UpdateUDFFields() {
  // Without UDF times nothing is asked of the counter and the update counts as done.
  if (UDFTimes.empty()) return true;
  return CallCounter("DoUpdateUDFFields", Variant::ArrayOf({Variant(GetRunGUID())})).ToBool();
}

}  // namespace tessary
