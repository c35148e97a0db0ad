#pragma once

// TdmBatch: the base data module of every batch job. It owns the run: unpacks the run
// parameters, opens the company database, starts the backend servers, calls the job's hooks in
// a fixed order, wraps each unit of work in a transaction, counts commits and rollbacks, shows
// the progress window and ends the run with a summary line in the batch log.
//
// Its definition is split by part, each file in src/batch/ named after the part it holds:
//   run.cpp            construction, the run entry, the record loop and single mode, the
//                      transaction around a unit, parameter checks, result reporting
//   session.cpp        the company database session: the "$$" table marker, the user's group,
//                      the server clock
//   sql_helpers.cpp    SetSQL with the audit columns, ExecSQLParams, SetSQLParams
//   batch_log.cpp      the HTML batch log and the message lookups
//   servers.cpp        the backend servers, the per-program transaction server, CallCounter
//   doc_settings.cpp   system and document-type settings, approval fields, user-defined fields
//   sibling_module.cpp LoadBatchServer

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/log_spool.h"
#include "batch/run_mode.h"
#include "dbaccess/vlado.h"
#include "platform/variant.h"

namespace tessary {

class TfrmStatus;
class TBTSvr;

// text with every table marker "$$" outside string literals replaced by qualifier: values
// quoted into a statement are data, whatever they hold. code_page is the statement's.
std::string ResolveMarker(std::string_view text, std::string_view qualifier, int code_page);

// The data module. Jobs derive from it and override hooks only; the fields are the run state
// that jobs and the framework share.
class TdmBatch {
 public:
  TdmBatch();
  virtual ~TdmBatch();
  TdmBatch(const TdmBatch&) = delete;
  TdmBatch& operator=(const TdmBatch&) = delete;

  // Run entry: one run with the run-parameter array [queue, company, user, options, company
  // database, log-name suffix]. Raises when the parameters cannot be unpacked or a statement of
  // the preparation fails; otherwise the outcome is in ResultCode and ResultText.
  void Run(const Variant& params);

  // Hooks, in the framework's slot order.
  virtual void BeforeBatch() {}
  virtual void AfterBatch() {}
  virtual void PrepareBatch() {}
  virtual bool BeforeOneBatch();
  virtual void OneBatch();
  virtual void AfterOneBatch() {}
  virtual void DoOneBatch() {}
  virtual void DoSingleBatch() {}
  virtual bool SingleBatch();
  virtual void ExecuteBatch() {}
  virtual bool CheckBatch() { return true; }
  virtual void SetSQL(db::TVlADOQuery& query, std::string_view statement);
  virtual bool ExecSQLParams(db::TVlADOQuery& query, const Variant& values);
  // The first part of ExecSQLParams: closes the query and sets its parameters from values;
  // false (with a line in the alert log) when values are too few.
  bool SetSQLParams(db::TVlADOQuery& query, const Variant& values);
  // Loads the batch module "<program>S.so" of the module directories WorkDLLPath, after the
  // new-file check (update/module_search.h), into a new holder; false when no usable module is
  // found. Never raises.
  virtual bool LoadBatchServer(std::string_view program_code, std::unique_ptr<TBTSvr>& server);
  virtual void GetDocTypeSetting(std::string_view program_code, std::string_view doc_type,
                                 Variant& settings, int kind);
  virtual void InitBatch();
  virtual void StartServers();
  virtual void StartProgramServer();
  virtual bool CheckParams();
  virtual void GetDocTypeSign(std::string_view program_code, std::string_view doc_type,
                              Variant& settings);

  // Result reporting: adds a trimmed message; an empty message clears code and text.
  void SetResult(std::string_view message);

  // Batch log (HTML, written once at the end of the run).
  void OpenLog();
  void WriteLog(std::string_view line);
  bool FlushLog();
  std::string GetLogHomePage() const;
  // Text of a message of the company's message table, or the default (see the message query).
  void GetMessage(std::string_view type, std::string_view code, std::string& text,
                  std::string_view default_text);
  // A framework message from the server's language packages, or the default.
  std::string GetFrameworkText(std::string_view key, std::string_view default_text) const;

  // Company database session.
  void SetCompany(std::string_view company_id);
  void ResolvePrefix(std::string_view query_name);
  void ResolveLinePrefix(std::string_view query_name, std::string_view qualifier);
  std::string GetUserGroup();
  std::string GetServerTime();

  // SQL helpers.
  std::string AddAuditColumns(std::string_view statement);

  // Backend servers and settings.
  Variant CallCounter(std::string_view function, const Variant& args);
  std::string GetSysValue(std::string_view name) const;
  int GetSys001();
  void GetApprovalFields(std::string_view program_code, std::string_view main_table,
                         std::string_view detail_table, std::string_view doc_type,
                         std::string_view condition, std::string& fields);
  std::string GetRunGUID();
  bool UpdateUDFFields();

  // Query components of the data module in component order (the framework's own first, then
  // those a job adds). AddQuery creates one on dbBatch owned by the data module.
  db::TVlADOQuery& AddQuery(std::string name);
  const std::vector<db::TVlADOQuery*>& Queries() const { return components_; }

  // Components.
  db::TVlADOConnection dbBatch;
  db::TVlADOQuery qryMain{"qryMain", &dbBatch};
  db::TVlADOQuery qryOther{"qryOther", &dbBatch};
  db::TVlADOQuery qryTemp{"qryTemp", &dbBatch};
  db::TVlADOQuery qryMsg{"qryMsg", &dbBatch};
  db::TVlADOQuery qryGetDay{"qryGetDay", &dbBatch};

  // Run parameters and state.
  // The longest queue identifier a run takes, in bytes: the width of the queue column of the
  // records a run keeps (VLTPD.PD006).
  static constexpr size_t kQueueIDWidth = 40;
  std::string QueueID, CompanyID, UserID;
  Variant JobOptions;
  std::string CompanyDB, LogNameSuffix, BatchID, UserGroup, LangCode;
  std::string ResultCode, ResultText;
  int32_t CommitCount = 0, RollbackCount = 0;
  bool LoopMode = true, AuditColumns = true, CountCommits = false, RollbackRequested = false,
       AdvanceAfterRecord = true;
  std::string SkipFields;
  bool InitDone = false;
  std::string UDFTimes;
  std::unique_ptr<TfrmStatus> StatusWindow;
  // Set by the controller before Run. Preview: every unit of work is rolled back, and counted
  // and logged as it would have been committed; the user-defined fields are left alone and the
  // batch log gets a name of its own. ReportWriter: the run report's receiver, or nullptr.
  bool Preview = false;
  RunReportWriter* ReportWriter = nullptr;
  // Set by the controller before Run: nonzero when the host asks the run to stop (the number of
  // the signal); the record loop takes no further row once it is. nullptr: never asked.
  const std::atomic<int>* StopRequest = nullptr;
  // Why the last unit of work was rolled back; empty when it was not.
  std::string UnitError;

  // Session.
  uint8_t DBKind = 0;
  std::string SQLVersion, MsgPrefix, LogDir;
  std::vector<std::string> WorkDLLPath;

  // Audit overrides.
  std::string AuditCompany, AuditUser, AuditGroup, AuditDate;

  // Log: the lines of the open log, spooled outside memory.
  bool LogEnabled = false;
  std::optional<LogSpool> LogLines;

  // Backend servers.
  Variant Counter, TransManager, Validator;
  uint8_t ServerSet = 0;
  std::optional<std::vector<std::pair<std::string, std::string>>> SysSettings;
  std::string ProgramCode, ProgramServerClass;

  // Settings.
  std::optional<std::map<std::string, std::string>> DocTypeCache;
  std::string DocTypeSwitch;
  int32_t Sys001 = 1;
  std::string RunGUID;

 protected:
  // Line of 69 "=" that frames the log.
  static const std::string kRuleLine;

 private:
  void UnpackParams(const Variant& params);
  // Why the unpacked parameters cannot be taken at all (a control character in an identifier,
  // the suffix or an option value, a queue identifier wider than its column); empty when they
  // can. Checked before anything is written, as the company database name is.
  std::string ParameterProblem() const;
  void RecordLoop();
  void SingleMode();
  bool SkipRow() const;
  void ProbeVersion();
  void PrepareMessageQuery();
  // Runs DoOneBatch/DoSingleBatch in a transaction; true after commit or requested rollback.
  bool RunUnit(bool single);
  // Starts a server into its holder (kept when it holds one) and runs then; any failure empties
  // the holder and reports the framework text of failure_key.
  void StartServer(Variant& holder, std::string_view progid, std::string_view failure_key,
                   std::string_view failure_utf8, const std::function<void()>& then = {});
  void ReadSysSettings();
  // Runs a one-parameter statement on qryMain and calls read on its first row, if any; qryMain
  // is closed and emptied afterwards, also when the statement fails.
  void ReadFirstRow(std::string_view statement, std::string_view param, std::string_view value,
                    const std::function<void()>& read);

  // Selects the query components a prefix resolution works on: all for "All", else the first
  // of that name (both without case).
  std::vector<db::TVlADOQuery*> SelectQueries(std::string_view query_name) const;
  // Takes the count of texts the connection lost in part before it closes; ReportLostTexts
  // writes it to the batch log and the alert log.
  void KeepLostTexts();
  void ReportLostTexts();

  std::vector<db::TVlADOQuery*> components_;
  std::vector<std::unique_ptr<db::TVlADOQuery>> added_;
  std::string connect_error_;  // why SetCompany left the connection closed
  db::TextLoss lost_texts_;    // of the run's connection
  bool log_failed_ = false;    // the log could not be opened
  int log_errno_ = 0;          // why
};

}  // namespace tessary
