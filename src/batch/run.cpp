// The run entry, the record loop, the single mode, the transaction wrappers, parameter checks
// and result reporting of TdmBatch.

#include <exception>

#include "batch/base_batch.h"
#include "batch/sibling_module.h"
#include "common/text.h"
#include "common/values.h"
#include "diagnostics/alert_log.h"
#include "forms/status_form.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

constexpr int kParamCount = 6;

std::string ParamText(const Variant& params, int index) {
  const Variant& v = params[index];
  if (auto text = v.TryToText()) return *text;
  throw Exception("run parameter " + std::to_string(index) + " must be a single value, not " +
                  std::string(VarTypeName(v.Type())));
}

// A letter or "_", then letters, digits, "_", "$", "#", "@": a name that stands before ".dbo."
// as it is, without changing the statement around it, and that every database takes unquoted.
bool IsPlainIdentifier(std::string_view name) {
  // "$$" is the table marker itself and must not come back through the name.
  if (name.empty() || name.find("$$") != std::string_view::npos) return false;
  const auto first = static_cast<unsigned char>(name.front());
  if (!std::isalpha(first) && first != '_') return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@')) return false;
  }
  return true;
}

// Position of the first control character of text (a byte below 32, or 127), or npos. Texts
// are in the code page, whose double-byte characters never use these bytes.
size_t FindControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) return i;
  }
  return std::string_view::npos;
}

std::string ControlProblem(std::string_view text, size_t at) {
  return "holds the control character " + std::to_string(static_cast<unsigned char>(text[at])) +
         " at position " + std::to_string(at + 1);
}

// Why a value of the job options cannot be taken: a text holding a control character, where
// the marker that opens a marked range or a list (kRangeMarker, kListMarker) is no text.
std::string OptionValueProblem(const Variant& value) {
  if (value.IsText()) {
    const size_t at = FindControl(value.Text());
    return at == std::string_view::npos ? std::string() : ControlProblem(value.Text(), at);
  }
  if (!value.IsArray()) return "";
  const auto items = value.Array().Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const Variant& item = items[i];
    if (i == 0 && (IsMarkedArray(value, kRangeMarker) || IsMarkedArray(value, kListMarker))) {
      continue;
    }
    if (std::string problem = OptionValueProblem(item); !problem.empty()) return problem;
  }
  return "";
}

}  // namespace

const std::string TdmBatch::kRuleLine(69, '=');

TdmBatch::TdmBatch() {
  components_ = {&qryMain, &qryOther, &qryTemp, &qryMsg, &qryGetDay};
  qryGetDay.AddSQL("Select TODAY=getdate()");
}

TdmBatch::~TdmBatch() {
  // Releases the servers last, also when freeing the lists fails.
  SysSettings.reset();
  WorkDLLPath.clear();
  DocTypeCache.reset();
  Counter = Variant();
  TransManager = Variant();
  Validator = Variant();
}

db::TVlADOQuery& TdmBatch::AddQuery(std::string name) {
  added_.push_back(std::make_unique<db::TVlADOQuery>(std::move(name), &dbBatch));
  components_.push_back(added_.back().get());
  return *added_.back();
}

void TdmBatch::UnpackParams(const Variant& params) {
  if (!params.IsArray() || params.DimCount() != 1) {
    throw Exception(
        "the run parameters must be an array [queue, company, user, options, company database, "
        "log-name suffix]");
  }
  // Copying and freeing take a stack frame per level: a deeper array would overflow the stack.
  if (NestingDepth(params, kMaxArrayNesting) > kMaxArrayNesting) {
    throw Exception("the run parameters nest arrays more than " + std::to_string(kMaxArrayNesting) +
                    " levels deep; they need 3 at most");
  }
  if (params.HighBound() - params.LowBound() + 1 < kParamCount || params.LowBound() != 0) {
    throw Exception(
        "the run parameters must hold 6 elements indexed from 0 (queue, company, "
        "user, options, company database, log-name suffix); got " +
        std::to_string(params.HighBound() - params.LowBound() + 1));
  }
  QueueID = Trim(ParamText(params, 0));
  SetCompany(ParamText(params, 1));
  UserID = ParamText(params, 2);
  JobOptions = params[3];
  CompanyDB = ParamText(params, 4);
  LogNameSuffix = ParamText(params, 5);
}

std::string TdmBatch::ParameterProblem() const {
  // The queue identifier names the log file and is stored with every document a run keeps: a
  // control character would cut the name short, and the column holds kQueueIDWidth bytes.
  if (const size_t at = FindControl(QueueID); at != std::string::npos) {
    return "Invalid queue identifier: it " + ControlProblem(QueueID, at) +
           "; use letters, digits and punctuation only";
  }
  if (QueueID.size() > kQueueIDWidth) {
    return "Invalid queue identifier: it is " + std::to_string(QueueID.size()) +
           " bytes long; the queue column holds " + std::to_string(kQueueIDWidth) + " at most";
  }
  const std::pair<const std::string*, const char*> texts[] = {{&CompanyID, "company identifier"},
                                                              {&UserID, "user identifier"},
                                                              {&LogNameSuffix, "log-name suffix"}};
  for (const auto& [text, name] : texts) {
    if (const size_t at = FindControl(*text); at != std::string::npos) {
      return std::string("Invalid ") + name + ": it " + ControlProblem(*text, at) +
             "; use letters, digits and punctuation only";
    }
  }
  // An option value goes into the statements; a control character there (a NUL would cut the
  // statement) is refused with the option's number.
  if (JobOptions.IsArray()) {
    const auto options = JobOptions.Array().Items();
    const int low = JobOptions.DimCount() == 1 ? JobOptions.LowBound() : 0;
    for (size_t i = 0; i < options.size(); ++i) {
      if (std::string problem = OptionValueProblem(options[i]); !problem.empty()) {
        return "Invalid job option " + std::to_string(low + static_cast<int>(i)) + ": its value " +
               problem;
      }
    }
  } else if (std::string problem = OptionValueProblem(JobOptions); !problem.empty()) {
    return "Invalid job options: the value " + problem;
  }
  return "";
}

void TdmBatch::Run(const Variant& params) {
  // 1. Reset.
  LangCode = "CHT";
  AuditColumns = true;
  CountCommits = false;
  CommitCount = 0;
  RollbackCount = 0;
  SetResult("");
  LoopMode = true;
  SkipFields.clear();
  LogDir.clear();
  InitDone = false;
  LogLines.reset();
  log_failed_ = false;
  lost_texts_ = {};

  // The alert-log lines of this run name its queue, from the connection on.
  try {
    const auto queue = params.IsArray() ? params[params.LowBound()].TryToText() : std::nullopt;
    SetAlertLogQueue(queue ? Trim(*queue) : std::string());
  } catch (const std::exception&) {
    SetAlertLogQueue("");
  }

  // 2. Parameters; the company opens the connection.
  UnpackParams(params);

  if (const std::string problem = ParameterProblem(); !problem.empty()) {
    SetResult(problem);
    return;
  }

  // A company database name is pasted in front of every table as it is; anything but a plain
  // name could change the statements, so such a run does nothing. (An empty name is reported by
  // the parameter check.)
  if (!CompanyDB.empty() && !IsPlainIdentifier(CompanyDB)) {
    SetResult("Invalid company database name \"" + CompanyDB +
              "\": it must start with a letter or _ and hold only letters, digits, _, $, # or @ "
              "(no blanks)");
    return;
  }

  // 3. Run state that depends on the parameters.
  AuditCompany.clear();
  AuditUser.clear();
  AuditGroup.clear();
  AuditDate.clear();
  MsgPrefix.clear();
  if (!CompanyDB.empty() && !dbBatch.Connected()) {
    throw Exception("no connection to the database: " +
                    (connect_error_.empty() ? std::string("unknown reason") : connect_error_));
  }
  UserGroup = CompanyDB.empty() ? std::string() : GetUserGroup();
  RollbackRequested = false;
  AdvanceAfterRecord = true;
  ProgramCode.clear();
  ProgramServerClass.clear();
  SQLVersion.clear();

  // 4. Preparation.
  InitBatch();
  StartServers();
  if (CheckParams() && CheckBatch()) {
    StartProgramServer();
    OpenLog();
    PrepareBatch();
    ResolvePrefix("All");
  } else {
    // The version probe must not become the candidate set of a run whose checks failed: the
    // run reports that it has no statement instead of counting the probe's row as work done.
    qryMain.Close();
    qryMain.ClearSQL();
  }

  // 5.-9. Guarded: the end of the run always reports and writes the log.
  std::string udf_error;
  std::exception_ptr failure;
  try {
    if (Preview) {
      // The counter fills the fields of the rows a run committed; a preview commits none.
      UDFTimes.clear();
      WriteLog("Preview: the user-defined fields are not filled");
    } else {
      try {
        UDFTimes =
            CallCounter("GetUDFTimes", Variant::ArrayOf({Variant(UpperCase(BatchID))})).ToText();
      } catch (const std::exception&) {
        udf_error = Ansi("(Error in Query User Define Data，try to Update CounterS.exe)\r\n");
      }
    }
    try {
      StatusWindow = CreateForm<TfrmStatus>();
    } catch (const Exception& e) {
      // The window only shows the run's progress: without it the run goes on, and says why.
      SetResult(e.what());
    }
    if (LoopMode) {
      RecordLoop();
    } else {
      SingleMode();
    }
    if (!UDFTimes.empty()) {
      try {
        if (UpdateUDFFields()) {
          udf_error.clear();
        } else {
          udf_error = "(Error in Deal With User Define Data)\r\n";
        }
      } catch (const std::exception&) {
        udf_error = "(Error in Deal With User Define Data)\r\n";
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }

  StatusWindow.reset();
  ReportLostTexts();
  if (InitDone && Preview) {
    SetResult("Preview: every document was rolled back; nothing was written or submitted");
  }
  if (InitDone) {
    SetResult("Commits: " + std::to_string(CommitCount) + " Records, RollBacks: " +
              std::to_string(RollbackCount) + " Records" + "\r\n" + udf_error);
  }
  WriteLog(kRuleLine);
  WriteLog(ResultText);
  if (!FlushLog()) SetResult("Write To LogFile Error!! ");
  if (failure) std::rethrow_exception(failure);
}

bool TdmBatch::SkipRow() const {
  if (SkipFields.empty()) return false;
  std::string_view rest = SkipFields;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string name(Trim(rest.substr(0, comma)));
    if (!name.empty()) {
      const db::Field f = qryMain.FieldByName(name);
      if (f.IsNull() || Trim(f.AsString()).empty()) return true;
    }
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

void TdmBatch::RecordLoop() {
  if (qryMain.SQLLineCount() == 0) {
    SetResult(GetFrameworkText("sNoAssignSQL", Ansi("未指定SQL命令")));
    WriteLog(ResultText);
    return;
  }
  std::exception_ptr failure;
  try {
    qryMain.Open();
    qryMain.First();
    BeforeBatch();
    if (qryMain.Eof()) {
      SetResult(GetFrameworkText("sNoValidInfo", Ansi("无符合的信息!!")));
      WriteLog(ResultText);
    } else {
      if (StatusWindow) {
        try {
          StatusWindow->ShowProgress("B", QueueID, 0, qryMain.RecordCount());
        } catch (const std::exception& e) {
          SetResult(e.what());  // the run ends here; its result says why
          throw;
        }
      }
      const int total = qryMain.RecordCount();
      int taken = 0;  // rows whose turn came, also skipped ones
      int stop_signal = 0;
      while (!qryMain.Eof()) {
        // Between documents only: the one under way is finished first, whole.
        if (StopRequest != nullptr && (stop_signal = StopRequest->load()) != 0) break;
        ++taken;
        if (StatusWindow) StatusWindow->StepProgress();
        if (SkipRow()) {
          qryMain.Next();
          continue;
        }
        try {
          if (BeforeOneBatch()) {
            OneBatch();
            AfterOneBatch();
          }
        } catch (const std::exception&) {
          WriteLog("BeforeOneBatch or AfterOneBatch Error!!");
        }
        if (AdvanceAfterRecord) qryMain.Next();
      }
      if (stop_signal != 0) {
        const std::string line = "Stopped on request (signal " + std::to_string(stop_signal) +
                                 ") after " + std::to_string(taken) + " of " +
                                 std::to_string(total) + " documents; the next run takes the rest";
        WriteLog(line);
        SetResult(line);
      }
      // What was committed is still submitted, as at the end of a whole run.
      AfterBatch();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  qryMain.Close();
  KeepLostTexts();
  dbBatch.Close();
  if (failure) std::rethrow_exception(failure);
}

void TdmBatch::SingleMode() {
  std::exception_ptr failure;
  try {
    BeforeBatch();
    ExecuteBatch();
    AfterBatch();
  } catch (...) {
    failure = std::current_exception();
  }
  KeepLostTexts();
  dbBatch.Close();
  if (failure) std::rethrow_exception(failure);
}

void TdmBatch::KeepLostTexts() { lost_texts_ = dbBatch.LostTexts(); }

void TdmBatch::ReportLostTexts() {
  if (lost_texts_.texts == 0) return;
  const std::string line = BatchID + " (queue " + QueueID +
                           "): " + std::to_string(lost_texts_.texts) +
                           (lost_texts_.texts == 1 ? " text" : " texts") +
                           " read from the database held characters that code page " +
                           std::to_string(dbBatch.CodePage()) +
                           " cannot hold and were used with \"?\" in their place; the first: \"" +
                           lost_texts_.first + "\"";
  WriteLog(line);
  WriteAlertLog(line);
}

bool TdmBatch::BeforeOneBatch() {
  CountCommits = true;
  AdvanceAfterRecord = true;
  return true;
}

bool TdmBatch::RunUnit(bool single) {
  UnitError.clear();
  dbBatch.StartTransaction();
  try {
    if (single) {
      DoSingleBatch();
    } else {
      DoOneBatch();
    }
    if (RollbackRequested) {
      try {
        dbBatch.Rollback();
      } catch (const std::exception&) {
      }
      RollbackRequested = false;
      return true;
    }
    if (Preview) {
      // A rollback that fails leaves the unit's writes in doubt: that unit counts as rolled
      // back, with the reason.
      dbBatch.Rollback();
    } else {
      try {
        dbBatch.Commit();
      } catch (const std::exception& e) {
        // Nothing else tells why the unit was rolled back (a full disk, an I/O error).
        WriteAlertLog(BatchID + " (queue " + QueueID +
                      "): the transaction of a unit of work could not be committed and was "
                      "rolled back: " +
                      e.what());
        throw;
      }
    }
    if (single || CountCommits) {
      ++CommitCount;
      WriteLog(Preview ? "Commit !! (preview: rolled back)" : "Commit !!");
    }
    return true;
  } catch (const std::exception& e) {
    try {
      dbBatch.Rollback();
    } catch (const std::exception&) {
    }
    ++RollbackCount;
    UnitError = e.what();
    WriteLog("RollBack !!");
    if (dynamic_cast<const db::LockTimeoutError*>(&e) != nullptr) {
      SetResult(
          "RollBack: another connection kept the database locked (see the alert log); run the "
          "job again for what was rolled back");
    }
    return false;
  }
}

void TdmBatch::OneBatch() { RunUnit(false); }

bool TdmBatch::SingleBatch() { return RunUnit(true); }

bool TdmBatch::CheckParams() {
  struct Check {
    const std::string* value;
    const char* result;
    const char* log;
  };
  const Check checks[] = {
      {&UserID, "No UserID !! ", "No UserID !!"},
      {&CompanyDB, "No Connection !!", "No Connection !!"},
      {&CompanyID, "No CompanyID !!", "No CompanyID !!"},
      {&BatchID, "No BatchID !!", "No BatchID !!"},
      {&QueueID, "No QueueID !!", "No QueueID !!"},
  };
  for (const Check& c : checks) {
    if (c.value->empty()) {
      SetResult(c.result);
      WriteLog(c.log);
    }
  }
  if (DBKind == 0) ProbeVersion();
  return ResultText.empty();
}

void TdmBatch::ProbeVersion() {
  try {
    qryMain.Close();
    qryMain.ClearSQL();
    qryMain.AddSQL(" select SQLVERSION=@@version ");
    qryMain.Open();
    if (!qryMain.Eof()) {
      const std::string version = qryMain.FieldByName("SQLVERSION").AsString();
      if (version.find(" 6.50") != std::string::npos) {
        SQLVersion = "6.5";
      } else if (version.find(" 7.00") != std::string::npos) {
        SQLVersion = "7.0";
      } else {
        SQLVersion = "8.0";
      }
    }
  } catch (const std::exception&) {
    SetResult("Can not find @@version !!");
    WriteLog("Can not find @@version  !!");
  }
}

void TdmBatch::SetResult(std::string_view message) {
  const std::string m = Trim(message);
  if (m.empty()) {
    ResultCode.clear();
    ResultText.clear();
    return;
  }
  ResultCode += "E;-1; ";
  if (ResultText.find(m) == std::string::npos) ResultText += m + "; ";
}

void TdmBatch::InitBatch() {
  // The element before the last of the options is the log switch.
  try {
    const int high = JobOptions.HighBound();
    LogEnabled = Trim(JobOptions[high - 1].ToText()) != "N";
  } catch (const std::exception&) {
    LogEnabled = false;
  }
  ServerSet = 0;
  InitDone = true;
}

}  // namespace tessary
