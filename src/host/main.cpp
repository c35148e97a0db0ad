// tessary-batch: the command-line host that stands in for the application server.

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "diagnostics/alert_log.h"
#include "diagnostics/stored_password.h"
#include "host/convert.h"
#include "host/demo.h"
#include "host/history.h"
#include "host/module_host.h"
#include "host/password_input.h"
#include "host/report_command.h"
#include "host/run_outcome.h"
#include "host/run_params.h"
#include "host/run_report.h"
#include "host/update_command.h"
#include "language/lang_package.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/registry_file.h"

namespace {

using tessary::Exception;
using tessary::Variant;
namespace host = tessary::host;
namespace fs = std::filesystem;

constexpr int kUsageError = 2;

// Makes the registry file the plug-in reads known to it, after checking that it reads cleanly.
void SelectRegistry(const std::optional<std::string>& file) {
  if (file) setenv("TESSARY_REGISTRY", file->c_str(), 1);
  const fs::path path = tessary::RegistryFilePath();
  std::error_code ec;
  if (!file && !std::getenv("TESSARY_REGISTRY") && !fs::exists(path, ec)) {
    throw Exception("no registry file: pass --registry FILE, set TESSARY_REGISTRY, or create " +
                    path.string() + " (tessary-batch demo writes one)");
  }
  tessary::RegistryFile::Load(path);
}

struct RunArgs {
  std::optional<std::string> registry, module, params, report;
  std::string program = "Sorv07";
  bool json = false, preview = false;
  host::FriendlyParams friendly;
  std::vector<std::string> option_pairs;
};

// The report's first record: what runs.
nlohmann::ordered_json RunRecord(const RunArgs& a, const fs::path& module, const Variant& params) {
  const auto param = [&](int index) -> nlohmann::json {
    try {
      if (auto text = params[index].TryToText()) return tessary::ToUtf8(*text);
    } catch (const std::exception&) {
    }
    return nullptr;
  };
  return {{"preview", a.preview},
          {"program", a.module ? nlohmann::json(nullptr) : nlohmann::json(a.program)},
          {"module", module.string()},
          {"queue", param(0)},
          {"company", param(1)},
          {"user", param(2)},
          {"database", param(4)},
          {"logSuffix", param(5)}};
}

// Set by SIGINT or SIGTERM during a run: the run stops after the document under way. The
// handler puts both signals back to their default at once, so that a second one ends the
// process as it always did.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  g_stop_signal.store(signal);
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  sigaction(SIGINT, &dflt, nullptr);
  sigaction(SIGTERM, &dflt, nullptr);
}

void CatchStopSignals(bool on) {
  struct sigaction action {};
  action.sa_handler = on ? OnStopSignal : SIG_DFL;
  action.sa_flags = on ? SA_RESTART : 0;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Hands each record of the run to every report being written.
class ReportTee : public tessary::RunReportWriter {
 public:
  void Add(host::ReportFile* file) {
    if (file != nullptr) files_.push_back(file);
  }
  bool Empty() const { return files_.empty(); }
  void WriteRecord(std::string_view json, const tessary::ReportTally& tally) noexcept override {
    for (host::ReportFile* f : files_) f->WriteRecord(json, tally);
  }

 private:
  std::vector<host::ReportFile*> files_;
};

void Warn(const std::string& text) { std::cerr << "tessary-batch: warning: " << text << "\n"; }

// The text a run reports when it finds nothing to do, in the installation's language.
std::vector<std::string> NothingToDoTexts() {
  std::string text;
  try {
    tessary::GetLangMsg(tessary::TDesignType::dtServer, "TdmBatch", "sNoValidInfo", text,
                        tessary::Ansi("无符合的信息!!"));
  } catch (const std::exception&) {
  }
  return {tessary::ToUtf8(text)};
}

int Run(RunArgs& a) {
  SelectRegistry(a.registry);
  Variant params;
  if (a.params) {
    params = host::VariantFromJson(*a.params);
  } else {
    for (const std::string& pair : a.option_pairs) {
      auto [n, value] = host::ParseOptionPair(pair);
      a.friendly.options[n] = std::move(value);
    }
    for (const std::string& warning : host::OptionWarnings(a.friendly.options)) Warn(warning);
    params = host::BuildParams(a.friendly);
  }
  // What the job cannot even unpack is a usage error, found before anything runs.
  const int count =
      params.IsArray() && params.DimCount() == 1 ? params.HighBound() - params.LowBound() + 1 : -1;
  if (count < 6 || params.LowBound() != 0) {
    throw Exception(
        "--params must be a JSON array of 6 elements: queue, company, user, job options, company "
        "database and log-name suffix" +
        (count < 0 ? std::string("; got no array") : "; got " + std::to_string(count)));
  }
  std::string queue;
  if (auto text = params[0].TryToText()) queue = tessary::Trim(*text);
  tessary::SetAlertLogQueue(queue);
  const fs::path module = host::LocateModule(a.module, a.program);
  const auto log_file = host::PlannedLogFile(params, a.preview);
  std::error_code ec;
  const auto before = log_file && fs::exists(*log_file, ec) ? fs::last_write_time(*log_file, ec)
                                                            : fs::file_time_type::min();
  std::optional<host::ReportFile> report;
  if (a.report) report.emplace(*a.report);

  // Every run leaves its report (and below its batch log) in the installation's history.
  const std::time_t started = std::time(nullptr);
  const auto clock_start = std::chrono::steady_clock::now();
  std::optional<host::HistorySettings> history;
  std::optional<host::ReportFile> history_report;
  try {
    history = host::ReadHistorySettings();
    if (history) {
      const host::NewFile file =
          host::CreateHistoryFile(history->directory, host::HistoryStem(started, queue), ".jsonl");
      history_report.emplace(file.path.string(), file.fd);
    }
  } catch (const std::exception& e) {
    Warn(std::string("this run leaves no history: ") + tessary::ToUtf8(e.what()));
    history.reset();
  }
  ReportTee tee;
  tee.Add(report ? &*report : nullptr);
  tee.Add(history_report ? &*history_report : nullptr);

  g_stop_signal.store(0);
  const host::RunModeRequest mode = {.preview = a.preview,
                                     .report = tee.Empty() ? nullptr : &tee,
                                     .report_required = report.has_value(),
                                     .stop = &g_stop_signal,
                                     .before_execute = [&](bool stoppable) {
                                       const nlohmann::ordered_json record =
                                           RunRecord(a, module, params);
                                       if (report) report->Begin(record);
                                       if (history_report) history_report->Begin(record);
                                       // A module that cannot stop between documents is stopped by
                                       // the signal, as always.
                                       if (stoppable) CatchStopSignals(true);
                                     }};
  host::RunOutcome out;
  try {
    out = host::RunModule(module, params, mode);
  } catch (...) {
    CatchStopSignals(false);
    // Nothing ran: no history entry.
    if (history_report) fs::remove(history_report->Target(), ec);
    throw;
  }
  CatchStopSignals(false);
  const int stop_signal = g_stop_signal.load();

  // A log the run could not write whole is no log to show.
  const bool wrote_log = log_file && fs::exists(*log_file, ec) &&
                         fs::last_write_time(*log_file, ec) > before &&
                         out.resultText.find("Write To LogFile Error!!") == std::string::npos;
  const host::ReportFile* tallies = out.reported ? (history_report ? &*history_report
                                                    : report       ? &*report
                                                                   : nullptr)
                                                 : nullptr;
  const host::RunClassification outcome = host::ClassifyRun({
      .raised = out.raised,
      .result_text = out.resultText,
      .stop_signal = stop_signal,
      .log_expected = log_file.has_value() && host::LogSwitchOn(params),
      .log_written = wrote_log,
      .totals = tallies ? &tallies->Totals() : nullptr,
      .nothing_to_do = NothingToDoTexts(),
  });

  std::optional<fs::path> history_log;
  if (history_report && wrote_log) {
    try {
      history_log = host::CopyIntoHistory(*log_file, history_report->Target());
    } catch (const std::exception& e) {
      Warn(tessary::ToUtf8(e.what()));
    }
  }
  const nlohmann::json log_json =
      wrote_log ? nlohmann::json(log_file->string()) : nlohmann::json(nullptr);
  const nlohmann::json error_json =
      out.raised ? nlohmann::json(out.error) : nlohmann::json(nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start).count();
  nlohmann::ordered_json end = {{"resultCode", out.resultCode},
                                {"resultText", out.resultText},
                                {"error", error_json},
                                {"logFile", log_json},
                                {"status", outcome.status},
                                {"exitStatus", outcome.exit_status},
                                {"durationSeconds", std::round(seconds * 1000) / 1000}};
  if (history_log) end["historyLog"] = history_log->string();
  if (report) report->End(end);
  if (history_report) {
    history_report->End(end);
    if (!history_report->Error().empty()) Warn(history_report->Error());
    for (const std::string& problem : host::PruneHistory(*history, history_report->Target())) {
      Warn("an old history entry could not be removed: " + problem);
    }
  }

  // A report on standard output keeps it to itself.
  std::ostream& print = report && report->Target() == "-" ? std::cerr : std::cout;
  if (out.raised) std::cerr << "tessary-batch: error: " << out.error << "\n";
  for (const std::string& warning : outcome.warnings) Warn(warning);
  for (const std::string& reason : outcome.reasons) {
    std::cerr << "tessary-batch: " << outcome.status << ": " << reason << "\n";
  }
  const host::RunCounts& c = outcome.counts;
  int skipped = 0;
  for (const auto& [reason, n] : c.skipped) skipped += n;
  if (a.json) {
    nlohmann::ordered_json j = {
        {"resultCode", out.resultCode}, {"resultText", out.resultText},
        {"error", error_json},          {"logFile", log_json},
        {"status", outcome.status},     {"exitStatus", outcome.exit_status}};
    j.update(host::CountsJson(c));
    if (a.preview) j["preview"] = true;
    j["reportFile"] = report ? nlohmann::json(report->Target()) : nlohmann::json(nullptr);
    if (report && !report->Error().empty()) j["reportError"] = report->Error();
    j["historyReport"] =
        history_report ? nlohmann::json(history_report->Target()) : nlohmann::json(nullptr);
    j["historyLog"] = history_log ? nlohmann::json(history_log->string()) : nlohmann::json(nullptr);
    print << j.dump(2) << "\n";
  } else {
    print << "Result code: " << out.resultCode << "\n"
          << "Result text: " << out.resultText << "\n"
          << "Log file:    " << (wrote_log ? log_file->string() : std::string("(none)")) << "\n"
          << "Status:      " << outcome.status << " (exit status " << outcome.exit_status
          << "): " << c.committed << " committed, " << c.rolled_back << " rolled back, " << skipped
          << " skipped, " << c.approvals_failed << " approvals failed\n";
    if (report) {
      print << "Report:      " << (report->Target() == "-" ? "(standard output)" : report->Target())
            << (report->Error().empty() ? "" : " (incomplete: " + report->Error() + ")") << "\n";
    }
    if (history_report) print << "History:     " << history_report->Target() << "\n";
  }
  return outcome.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "tessary-batch: runs the Sorv07 batch job (approved deliveries and returns to "
      "receivable invoices) as the application server would"};
  app.set_version_flag("--version", std::string("tessary-batch ") + TESSARY_VERSION);
  app.require_subcommand(1);
  app.footer(host::ExitStatusHelp());

  RunArgs run;
  CLI::App* run_cmd = app.add_subcommand("run", "run a batch module once");
  run_cmd->footer(host::ExitStatusHelp());
  run_cmd->add_option("--registry", run.registry, "registry file (.reg text)");
  run_cmd->add_option("--module", run.module,
                      "batch module file, used as it is (default: by program code)");
  run_cmd
      ->add_option("--program", run.program,
                   "program code: <CODE>S.so of the installation's module directories, "
                   "brought up to date first when a newer version is published")
      ->capture_default_str();
  run_cmd->add_flag("--json", run.json, "print one JSON object");
  run_cmd->add_flag(
      "--preview", run.preview,
      "do all of the run's work and roll every document back: nothing is written, "
      "numbered, approved or submitted; the batch log is <queue><suffix>.preview.html");
  run_cmd->add_option("--report", run.report,
                      "write the run report to FILE (JSON Lines: one record per source document "
                      "met, then the totals), or to standard output with -");
  auto* params_opt =
      run_cmd->add_option("--params", run.params, "the whole run-parameter array as JSON");
  auto* queue = run_cmd->add_option("--queue", run.friendly.queue, "queue identifier");
  auto* company = run_cmd->add_option("--company", run.friendly.company, "company identifier");
  auto* user = run_cmd->add_option("--user", run.friendly.user, "user identifier");
  auto* db = run_cmd->add_option("--db", run.friendly.database, "company database name");
  auto* suffix = run_cmd->add_option("--suffix", run.friendly.suffix, "log-name suffix");
  auto* option = run_cmd->add_option(
      "--option", run.option_pairs,
      "job option N=VALUE: a..b a range, a,b,c a list, a single value a lower bound (7=C005 "
      "selects C005 and every customer after it; C005..C005 selects C005 alone)");
  auto* options = run_cmd->add_option("--options", run.friendly.options_json,
                                      "the job's options 0..15 as a JSON array");
  bool no_log = false;
  auto* no_log_flag = run_cmd->add_flag("--no-log", no_log, "switch the HTML batch log off");
  for (CLI::Option* o : {queue, company, user, db, suffix, option, options, no_log_flag}) {
    o->excludes(params_opt);
  }
  params_opt->excludes(queue);
  run_cmd->callback([&] {
    if (!run.params &&
        (queue->count() == 0 || company->count() == 0 || user->count() == 0 || db->count() == 0)) {
      throw CLI::ValidationError("run needs --params JSON, or --queue, --company, --user and --db");
    }
  });

  host::DemoArgs demo;
  CLI::App* demo_cmd = app.add_subcommand(
      "demo",
      "build a complete demo installation with a seeded company DEMO, install the batch module "
      "into it and run the job once");
  demo_cmd->add_option("--dir", demo.dir, "installation directory")->capture_default_str();
  demo_cmd->add_option("--documents", demo.documents, "deliveries and returns to seed")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  demo_cmd->add_flag("--no-run", demo.no_run,
                     "stop before the run, leaving every delivery and return open (to preview it)");
  demo_cmd->add_flag("--json", demo.json, "print one JSON object");
  auto* engine = demo_cmd
                     ->add_option("--engine", demo.engine,
                                  "where the databases go: sqlite (files under DIR) or "
                                  "postgres (schemas of the --server database)")
                     ->check(CLI::IsMember({"sqlite", "postgres"}));
  auto* server = demo_cmd->add_option(
      "--server", demo.server,
      "postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME: the PostgreSQL database (it must exist) "
      "whose schemas become the demo's databases");
  demo_cmd->callback([&] {
    if ((demo.engine == "postgres") != (server->count() > 0) ||
        (server->count() > 0 && engine->count() == 0)) {
      throw CLI::ValidationError(
          "--engine postgres needs --server postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME, and "
          "--server needs --engine postgres");
    }
  });

  host::ConvertArgs convert;
  CLI::App* convert_cmd = app.add_subcommand(
      "convert",
      "convert a text between simplified GB and traditional Big5 (through Vllanguage.so) and "
      "write it to standard output. A byte or character that does not fit becomes \"?\"; zero "
      "bytes pass through. The text is converted a piece at a time, cut after a line end, or "
      "between two characters when 1 MiB holds no line end: a phrase across such a cut may "
      "then convert as two. Exit status 2 when the text cannot be read or the result cannot be "
      "written");
  convert_cmd->add_option("direction", convert.direction, "to-big5 or to-gb")
      ->required()
      ->check(CLI::IsMember({"to-big5", "to-gb"}));
  convert_cmd->add_flag("--utf8", convert.utf8,
                        "read and write UTF-8 instead of GB (code page 936) / Big5 (950) bytes");
  convert_cmd->add_option("file", convert.file, "the text file (default: standard input)");

  host::UpdateArgs update;
  std::optional<std::string> update_registry;
  CLI::App* update_cmd = app.add_subcommand(
      "update",
      "tell whether newer versions of the installation's module files are published "
      "(--check) and fetch them (--apply); exit status 1 when one failed");
  update_cmd->add_option("--registry", update_registry, "registry file (.reg text)");
  bool check = false;
  auto* check_flag = update_cmd->add_flag("--check", check, "tell, change nothing");
  auto* apply_flag =
      update_cmd->add_flag("--apply", update.apply, "fetch and unpack newer versions");
  check_flag->excludes(apply_flag);
  update_cmd->add_option("module", update.files,
                         "module files, names (looked for in the module directories) or paths; "
                         "default: every *.so of the module directories");
  std::string key_file = host::kDefaultSecretKeyFile, sign_archive;
  CLI::App* keygen_cmd = update_cmd->add_subcommand(
      "keygen",
      "make a key pair for signing published archives: the secret key goes to a new file, the "
      "public key is printed for [Upgrader] TrustedKey of the installations");
  keygen_cmd->add_option("--key", key_file, "the secret key file to write (a new file)")
      ->capture_default_str();
  CLI::App* sign_cmd = update_cmd->add_subcommand(
      "sign", "write the signature of a published archive to ARCHIVE.sig");
  sign_cmd->add_option("archive", sign_archive, "the archive, under its published name")
      ->required();
  sign_cmd->add_option("--key", key_file, "the secret key file that keygen wrote")
      ->capture_default_str();
  update_cmd->callback([&] {
    const bool tool = keygen_cmd->parsed() || sign_cmd->parsed();
    if (tool ? check_flag->count() + apply_flag->count() + update.files.size() != 0
             : check_flag->count() + apply_flag->count() != 1) {
      throw CLI::ValidationError(tool ? "update keygen and update sign take no --check, --apply "
                                        "or module"
                                      : "update needs --check or --apply (or keygen, or sign "
                                        "ARCHIVE)");
    }
  });

  host::ReportArgs report;
  CLI::App* report_cmd = app.add_subcommand(
      "report",
      "print the summary of a run report (counts per outcome, sums per currency, the documents "
      "rolled back), and with --html write it as a web page");
  report_cmd
      ->add_option("file", report.file,
                   "the report that run --report wrote, a report of the history, or - for "
                   "standard input")
      ->required();

  host::HistoryArgs history;
  std::optional<std::string> history_registry;
  CLI::App* history_cmd = app.add_subcommand(
      "history",
      "list the past runs of the installation from its history directory: queue, company, "
      "start, duration, status, counts, report and batch-log copy");
  history_cmd->add_option("--registry", history_registry, "registry file (.reg text)");
  history_cmd->add_option("--last", history.last, "only the N most recent runs")
      ->check(CLI::Range(1, 1000000));
  history_cmd->add_flag("--json", history.json, "print one JSON object");
  report_cmd->add_option("--html", report.html, "write a self-contained HTML page to OUT");

  std::string password_action, password_text;
  CLI::App* pw_cmd = app.add_subcommand("password", "write or read the stored form of a password");
  pw_cmd->add_option("action", password_action, "encode or decode")
      ->required()
      ->check(CLI::IsMember({"encode", "decode"}));
  auto* password_arg = pw_cmd->add_option(
      "text", password_text,
      "the password, or its stored form; - or none: one line read from standard input (not "
      "echoed on a terminal), so that it shows neither in ps nor in the shell's history");

  // A first word that is no command gets a hint rather than "a subcommand is required".
  if (argc >= 2 && argv[1][0] != '-') {
    const std::string word = argv[1];
    if (word == "help") {
      std::cout << app.help();
      return 0;
    }
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      std::cerr << "tessary-batch: \"" << word << "\" is not a command";
      if (const std::string near = host::NearestWord(word, names); !near.empty()) {
        std::cerr << "; did you mean \"" << near << "\"?";
      }
      std::cerr << "\ncommands:";
      for (const std::string& name : names) std::cerr << " " << name;
      std::cerr << "\n(tessary-batch --help tells more)\n";
      return kUsageError;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsageError;
  }

  try {
    if (run_cmd->parsed()) {
      run.friendly.log = !no_log;
      return Run(run);
    }
    if (demo_cmd->parsed()) return host::RunDemo(demo);
    if (convert_cmd->parsed()) return host::RunConvert(convert);
    if (report_cmd->parsed()) return host::RunReportCommand(report);
    if (history_cmd->parsed()) {
      SelectRegistry(history_registry);
      return host::RunHistoryCommand(history);
    }
    if (keygen_cmd->parsed()) return host::RunKeygen(key_file);
    if (sign_cmd->parsed()) return host::RunSign(sign_archive, key_file);
    if (update_cmd->parsed()) {
      SelectRegistry(update_registry);
      return host::RunUpdate(update);
    }
    if (password_arg->count() == 0 || password_text == "-") {
      password_text = host::ReadSecretFromStandardInput(
          password_action == "encode" ? "Password: " : "Stored password: ");
    }
    if (password_action == "encode") {
      // A character the code page cannot hold would be stored as "?": a different password.
      size_t replaced = 0;
      const int code_page = tessary::SystemCodePage();
      const std::string plain = tessary::Utf8ToCodePage(password_text, code_page, replaced);
      if (replaced > 0) {
        throw Exception("the password holds " + std::to_string(replaced) +
                        (replaced == 1 ? " character" : " characters") + " that code page " +
                        std::to_string(code_page) +
                        " cannot hold; use characters of that code page");
      }
      std::cout << tessary::EncodeSQLSa(plain) << "\n";
    } else {
      // A tool prints what is wrong; it leaves the alert log to the server.
      const std::optional<std::string> plain = tessary::TryDecodeSQLSa(password_text);
      if (!plain) {
        throw Exception("\"" + password_text +
                        "\" is not a stored password: it must be pairs of hexadecimal digits");
      }
      std::cout << tessary::ToUtf8(*plain) << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "tessary-batch: " << tessary::ToUtf8(e.what()) << "\n";
    return kUsageError;
  }
}
