// Company database session of TdmBatch: the connection from the server configuration, the "$$"
// table marker, the user's group and the server clock.

#include "batch/base_batch.h"
#include "common/text.h"
#include "config/tessary_ini.h"
#include "dbaccess/sql_lexer.h"
#include "diagnostics/alert_log.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry_file.h"

namespace tessary {

// Replaces "$$" only outside string literals. The tokens' views point into text, and the gaps
// between literal tokens are copied with the marker replaced. Example: "SELECT '$$' FROM $$ADMMF"
// with qualifier "DB.dbo." gives "SELECT '$$' FROM DB.dbo.ADMMF".
std::string ResolveMarker(std::string_view text, std::string_view qualifier, int code_page) {
  if (text.find("$$") == std::string_view::npos) return std::string(text);
  std::string out;
  const char* code = text.data();  // start of the text since the last string literal
  const auto flush = [&](const char* end) {
    out +=
        ReplaceAll(std::string_view(code, static_cast<size_t>(end - code)), "$$", qualifier, false);
  };
  for (const db::Token& t : db::Tokenize(text, code_page)) {
    if (t.kind != db::TokenKind::kString) continue;
    flush(t.text.data());
    out += t.text;
    code = t.text.data() + t.text.size();
  }
  flush(text.data() + text.size());
  return out;
}

// Never throws. The connection is rebuilt only when the configuration file has no problem, and its
// datasets are closed before it is. A database code page is applied only if it reads as a positive
// integer. The log directory is read only after a connection, and it always ends in a backslash.
void TdmBatch::SetCompany(std::string_view company_id) {
  CompanyID = std::string(company_id);
  WorkDLLPath.clear();
  connect_error_.clear();
  std::string ini_file;
  try {
    TTessaryIniS ini;
    const auto os_path = TryToOsPath(ini.IniFileName);
    ini_file = os_path ? FromOsPath(*os_path) : ini.IniFileName;
    bool connected = false;
    // Without its file the configuration holds only defaults, which name no database.
    const std::string problem = ini.FileProblem();
    if (problem.empty()) {
      if (dbBatch.Connected()) {
        while (dbBatch.DataSetCount() > 0) dbBatch.DataSet(0).Close();
        dbBatch.Close();
      }
      dbBatch.SetConnectionString(ini.GetConnectionString());
      if (auto cp = Variant(ini.DBCodePage).TryToInt(); cp && *cp > 0) dbBatch.SetCodePage(*cp);
      dbBatch.Open();
      PrepareMessageQuery();
      DBKind = ini.DBKind;
      connected = true;
    } else {
      connect_error_ = problem + " (registry file " + FromOsPath(RegistryFilePath()) + ")";
    }
    ini.AssignWorkDLLPath(WorkDLLPath);
    LogDir.clear();
    if (connected) {
      LogDir = Trim(ReadProfileString(ini.IniFileName, "BATCH Setting", "BATCHPath", ""));
      if (!LogDir.empty() && LogDir.back() != '\\') LogDir += '\\';
    }
  } catch (const std::exception& e) {
    // The run meets the closed connection at its first statement; the reason is kept for that
    // error and for the administrator's alert log.
    connect_error_ = e.what();
    if (!ini_file.empty()) {
      connect_error_ += " (the database settings are [DBE Setting] of " + ini_file + ")";
    }
    WriteAlertLog("SetCompany(" + CompanyID + "): " + connect_error_);
  }
}

// MsgPrefix is cleared before it is passed as the qualifier, so the marker is simply dropped and
// the message table is named without a database.
void TdmBatch::PrepareMessageQuery() {
  if (qryMsg.Prepared()) qryMsg.UnPrepare();
  qryMsg.ClearSQL();
  qryMsg.AddSQL(" Select TYPE as IDTYPE, ID as IDCODE, MSG as MSG from $$MSG" + LangCode);
  qryMsg.AddSQL(" WHERE TYPE=:IDType and ID=:IDCode");
  MsgPrefix.clear();
  ResolveLinePrefix("qryMsg", MsgPrefix);
  if (!qryMsg.Prepared()) qryMsg.Prepare();
}

// "All", in any case, gives every query. Otherwise the result is the first query with that name,
// or nothing.
std::vector<db::TVlADOQuery*> TdmBatch::SelectQueries(std::string_view query_name) const {
  if (SameText(query_name, "All")) return components_;
  for (db::TVlADOQuery* q : components_) {
    if (SameText(q->Name(), query_name)) return {q};
  }
  return {};
}

// Always uses the SQL Server form on the whole text, unlike ResolveLinePrefix.
void TdmBatch::ResolvePrefix(std::string_view query_name) {
  const std::string prefix = CompanyDB + ".dbo.";
  for (db::TVlADOQuery* q : SelectQueries(query_name)) {
    const std::string& text = q->SQLText();
    if (text.find("$$") == std::string::npos) continue;
    q->SetSQLText(Trim(ResolveMarker(text, prefix, dbBatch.CodePage())));
  }
}

// Example: qualifier "ACME" gives "ACME." when DBKind is 1 and "ACME.dbo." otherwise. A blank
// qualifier removes the marker.
void TdmBatch::ResolveLinePrefix(std::string_view query_name, std::string_view qualifier) {
  std::string replacement;
  if (!Trim(qualifier).empty()) {
    // No form is defined for other kinds; the SQL Server form serves them.
    replacement = std::string(qualifier) + (DBKind == 1 ? "." : ".dbo.");
  }
  for (db::TVlADOQuery* q : SelectQueries(query_name)) {
    for (int i = 0; i < q->SQLLineCount(); ++i) {
      const std::string& line = q->SQLLine(i);
      if (line.find("$$") == std::string::npos) continue;
      q->SetSQLLine(i, Trim(ResolveMarker(line, replacement, dbBatch.CodePage())));
    }
  }
}

// read runs only when the query returns a row. qryMain is closed and cleared on every path, and an
// error is rethrown after that cleanup.
void TdmBatch::ReadFirstRow(std::string_view statement, std::string_view param,
                            std::string_view value, const std::function<void()>& read) {
  try {
    SetSQL(qryMain, statement);
    ResolvePrefix("qryMain");
    qryMain.ParamByName(param).SetAsString(value);
    qryMain.Open();
    if (!qryMain.Eof()) read();
  } catch (...) {
    qryMain.Close();
    qryMain.ClearSQL();
    throw;
  }
  qryMain.Close();
  qryMain.ClearSQL();
}

// Gives an empty group when the user has no row.
std::string TdmBatch::GetUserGroup() {
  std::string group;
  ReadFirstRow(" SELECT MF004 FROM $$ADMMF WHERE MF001=:MF001", "MF001", UserID,
               [&] { group = qryMain.FieldByName("MF004").AsString(); });
  return group;
}

// Falls back to the local clock when the server query fails. The connection is set again on each
// call.
std::string TdmBatch::GetServerTime() {
  std::string stamp = StampText(Now());
  try {
    qryGetDay.SetConnection(&dbBatch);
    qryGetDay.Close();
    qryGetDay.Open();
    stamp = StampText(qryGetDay.FieldByName("TODAY").AsDateTime());
  } catch (const std::exception&) {
  }
  return stamp;
}

}  // namespace tessary
