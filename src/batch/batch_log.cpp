// The HTML batch log of a run and the two message lookups of TdmBatch.

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "batch/base_batch.h"
#include "common/text.h"
#include "config/tessary_ini.h"
#include "diagnostics/alert_log.h"
#include "language/lang_package.h"
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace tessary {
namespace {

constexpr std::string_view kDefaultHomePage = "http://localhost/";

// Why the directory of a stored path text cannot be made.
std::string DirectoryProblem(std::string_view dir) {
  if (dir.empty()) return "none is configured";
  try {
    const std::filesystem::path path = ToOsPath(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return ec.message();
    return std::filesystem::is_directory(path, ec) ? "it came and went" : "a file has its name";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

void TdmBatch::OpenLog() {
  if (!LogEnabled) return;
  const DateTime now = Now();
  LogLines = LogSpool::Create();
  if (!LogLines) {
    log_failed_ = true;
    log_errno_ = errno;
    return;
  }
  LogLines->Add("<HTML>");
  LogLines->Add("<BODY>");
  LogLines->Add("<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#0000FF\" BACKGROUND=\"rightbg.gif\">");
  LogLines->Add("<FONT SIZE=3>");
  LogLines->Add("<PRE>");
  LogLines->Add("LogFile of " + EscapeHtml(BatchID, false) + " User :" + EscapeHtml(UserID, false) +
                " DateTime: " + ShortDateText(now) + " " + LongTimeText(now));
  LogLines->Add(kRuleLine);
  if (Preview) {
    LogLines->Add(
        "Preview: every document is rolled back; nothing is written, numbered, approved or "
        "submitted");
  }
}

void TdmBatch::WriteLog(std::string_view line) {
  if (!LogEnabled || !LogLines) return;
  // Most lines have nothing to escape and go out as they are. (Three searches for one character
  // each are much faster than one search for any of three.)
  const auto lacks = [line](char c) { return line.find(c) == std::string_view::npos; };
  if (lacks('&') && lacks('<') && lacks('>')) {
    LogLines->Add(line);
  } else {
    // Log lines carry data values (customer names, statements); escaping keeps them text in the
    // page operators open, and a browser shows them exactly as before. Quotes stay as they
    // are: the statements read as written.
    LogLines->Add(EscapeHtml(line, false));
  }
}

bool TdmBatch::FlushLog() {
  if (!LogEnabled) return true;
  if (!LogLines) {
    if (log_failed_) {
      WriteAlertLog(BatchID + " (queue " + QueueID +
                    "): the batch log could not be kept: no temporary file could be made in "
                    "$TMPDIR (or /tmp): " +
                    std::string(std::strerror(log_errno_)));
    }
    return !log_failed_;
  }
  LogLines->Add("</PRE>");
  LogLines->Add("<CENTER>");
  LogLines->Add("<A HREF=\"" + GetLogHomePage() +
                "\"><IMG SRC=\"logos64.gif\" ALT=\"Quorvane\" border=0></A>");
  LogLines->Add("</CENTER>");
  LogLines->Add("</BODY>");
  LogLines->Add("</HTML>");
  bool ok = true;
  std::string target = LogDir, why;
  try {
    const std::string name = BatchLogFileName(QueueID, LogNameSuffix, Preview);
    target += name;
    // The name comes from the request; it must not climb out of the log directory.
    if (name.find_first_of("\\/:") != std::string::npos || name.starts_with("..")) {
      ok = false;
      why = "the queue and log-name suffix must make a plain file name (no \\, /, : or leading ..)";
    } else if (!DirectoryExists(LogDir) && !ForceDirectories(LogDir)) {
      ok = false;
      why = "its directory (\"BATCHPath\" of [BATCH Setting]) cannot be created: " +
            DirectoryProblem(LogDir);
    } else if (!LogLines->SaveTo(ToOsPath(target))) {
      ok = false;
      why = errno == ELOOP ? std::string("it is a symbolic link, which is never written through")
                           : std::string(std::strerror(errno));
    }
  } catch (const std::exception& e) {
    ok = false;
    why = e.what();
  }
  // The result says only "Write To LogFile Error!!"; the alert log says where and why.
  if (!ok) {
    WriteAlertLog(BatchID + " (queue " + QueueID + "): the batch log " +
                  (target.empty() ? std::string("(no \"BATCHPath\" in [BATCH Setting])") : target) +
                  " could not be written: " + why);
  }
  LogLines.reset();
  return ok;
}

std::string TdmBatch::GetLogHomePage() const {
  std::string page(kDefaultHomePage);
  try {
    std::string file;
    {
      TTessaryIniS ini;
      file = ini.IniFileName;
    }
    const std::string configured = Trim(ReadProfileString(file, "BATCH Setting", "WEBPAGE", ""));
    if (!configured.empty()) page = configured;
  } catch (const std::exception&) {
  }
  return page;
}

void TdmBatch::GetMessage(std::string_view type, std::string_view code, std::string& text,
                          std::string_view default_text) {
  const std::string fallback = Trim(default_text);
  try {
    qryMsg.Close();
    qryMsg.ParamByName("IDType").SetAsString(type);
    qryMsg.ParamByName("IDCode").SetAsString(code);
    qryMsg.Open();
    text = qryMsg.Eof() ? std::string() : qryMsg.FieldByName("MSG").AsString();
    if (text.empty()) {
      text = !fallback.empty()
                 ? fallback
                 : "MessageType: " + std::string(type) + "\r" + "MessageCode: " + std::string(code);
    }
  } catch (const Exception& e) {
    text.clear();
    SetResult("(" + std::string(e.what()) + ")");
  }
}

std::string TdmBatch::GetFrameworkText(std::string_view key, std::string_view default_text) const {
  std::string text;
  GetLangMsg(TDesignType::dtServer, "TdmBatch", key, text, default_text);
  return text;
}

}  // namespace tessary
