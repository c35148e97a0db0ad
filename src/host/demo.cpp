/*
 * Builds a demo installation and runs the Sorv07 batch module on it. It first checks the target
 * directory and writes the marker file, then builds the installation with a seeded company
 * database and exports its registry file. It copies the built module into the first module
 * directory. With no_run it only prints the command to run; otherwise it counts receivable rows
 * before and after the run, classifies the outcome and reports it as JSON or text. The exit status
 * comes from the classification.
 */
#include "host/demo.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "demo/demo_company.h"
#include "host/module_host.h"
#include "host/run_outcome.h"
#include "host/run_params.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/replacement_file.h"
#include "schema/postgres_database.h"

namespace tessary::host {
namespace {

namespace fs = std::filesystem;

// Receivable rows of the company database.
struct ReceivableCounts {
  int64_t documents = 0, lines = 0, approved = 0;
};

// Opens a new database connection on each call; the caller subtracts two calls to get the rows a
// run wrote.
ReceivableCounts CountReceivables(const demo::DemoInstallation& inst) {
  const std::unique_ptr<demo::Database> db = demo::OpenDemoCompany(inst);
  return {db->QueryInt("SELECT COUNT(*) FROM ACRTA"), db->QueryInt("SELECT COUNT(*) FROM ACRTB"),
          db->QueryInt("SELECT COUNT(*) FROM ACRTA WHERE TA025 = 'Y'")};
}

// text as one word of a POSIX shell command line.
std::string ShellWord(std::string_view text) {
  // Each embedded quote closes the word, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The file that tells a directory demo made, and may make again, from anybody's files.
constexpr std::string_view kDemoMarker = ".tessary-demo";

// Refuses a directory that demo would overwrite files of but did not make.
void CheckDemoDirectory(const fs::path& dir) {
  std::error_code ec;
  // A missing directory is accepted; it is created later.
  if (!fs::exists(dir, ec)) return;
  if (!fs::is_directory(dir, ec)) {
    throw Exception("demo --dir " + dir.string() + ": that is a file; name a new directory");
  }
  // An empty directory, or one holding the marker, is accepted.
  if (!fs::is_empty(dir, ec) && !fs::exists(dir / kDemoMarker, ec)) {
    throw Exception("demo --dir " + dir.string() +
                    ": the directory holds files and was not made by demo, which would replace "
                    "its registry.reg and database files; name a new or empty directory");
  }
}

}  // namespace

int RunDemo(const DemoArgs& args) {
  CheckDemoDirectory(args.dir);
  std::optional<PostgresUrl> server;
  // The server URL is parsed before anything is created on disk.
  if (args.engine == "postgres") server = ParsePostgresUrl(args.server);
  // The marker goes first: a build that fails halfway (a wrong password, a server that is
  // down) leaves a directory the next demo may still reset.
  std::error_code made;
  // An existing directory is fine here; the error code is not checked.
  fs::create_directories(args.dir, made);
  std::ofstream(fs::path(args.dir) / kDemoMarker)
      << "Made by tessary-batch demo, which builds this installation anew when run here again.\n";
  const demo::DemoInstallation inst =
      demo::BuildDemoInstallation(args.dir, {.documents = args.documents}, server);
  const std::string registry = inst.installation.registry_file.string();
  // The plug-in and the servers read the installation through the registry file.
  setenv("TESSARY_REGISTRY", registry.c_str(), 1);

  // The module goes where the application server of an installation finds it; the run below
  // then takes it from there, as any later run does.
  const std::vector<std::string> module_dirs = ModuleDirectories();
  const std::optional<fs::path> built = ModuleBesideHost("Sorv07");
  if (!built) throw Exception("the batch module Sorv07S.so is not beside the host; build it first");
  if (module_dirs.empty()) throw Exception("the demo installation names no module directory");
  // The directory entry is joined to the file name as text, as the entry is given, then turned
  // into an OS path.
  const fs::path installed = ToOsPath(module_dirs.front() + "Sorv07S.so");
  fs::create_directories(installed.parent_path());
  // Replaces a module that an earlier demo installed.
  ReplaceFileWithCopy(*built, installed);

  const Variant params = demo::RunParams();
  // Found the way a later run finds it, with no explicit module path.
  const fs::path module = LocateModule(std::nullopt, "Sorv07");
  const std::string params_json = VariantToJson(params);
  // For a registry /tmp/d/registry.reg this gives: tessary-batch run --registry
  // '/tmp/d/registry.reg' --params '{...}'.
  const std::string repeat =
      "tessary-batch run --registry " + ShellWord(registry) + " --params " + ShellWord(params_json);
  // Returns before the log removal and the row counts, so nothing is run or counted.
  if (args.no_run) {
    if (args.json) {
      std::cout << nlohmann::json({{"directory", inst.installation.directory.string()},
                                   {"registry", registry},
                                   {"module", module.string()},
                                   {"run", repeat}})
                       .dump(2)
                << "\n";
    } else {
      std::cout << "Demo installation: " << inst.installation.directory.string() << "\n"
                << "Nothing was run. Preview the run, then run it:\n  " << repeat
                << " --preview\n  " << repeat << "\n";
    }
    return 0;
  }

  const auto log_file = PlannedLogFile(params);
  std::error_code ec;
  // The error code makes a missing log harmless.
  if (log_file) fs::remove(*log_file, ec);  // a log of an earlier demo would tell nothing

  const ReceivableCounts before = CountReceivables(inst);
  const RunOutcome out = RunModule(module, params);
  const ReceivableCounts after = CountReceivables(inst);
  const bool wrote_log = log_file && fs::exists(*log_file, ec);
  // A log is expected only when a log file is planned and the parameters switch logging on.
  const RunClassification outcome =
      ClassifyRun({.raised = out.raised,
                   .result_text = out.resultText,
                   .log_expected = log_file.has_value() && LogSwitchOn(params),
                   .log_written = wrote_log,
                   .nothing_to_do = {}});

  const demo::SeedSummary& seeded = inst.seeded;
  // Differences of the counts: 5 documents before and 12 after report 7 written.
  const ReceivableCounts written = {after.documents - before.documents, after.lines - before.lines,
                                    after.approved - before.approved};
  // The JSON gives null for the error unless the run raised, and null for the log unless the file
  // exists.
  if (args.json) {
    const nlohmann::json j = {
        {"resultCode", out.resultCode},
        {"resultText", out.resultText},
        {"error", out.raised ? nlohmann::json(out.error) : nlohmann::json(nullptr)},
        {"logFile", wrote_log ? nlohmann::json(log_file->string()) : nlohmann::json(nullptr)},
        {"status", outcome.status},
        {"exitStatus", outcome.exit_status},
        {"directory", inst.installation.directory.string()},
        {"registry", registry},
        {"module", module.string()},
        {"engine", args.engine},
        {"companyDatabase", inst.company},
        {"params", nlohmann::json::parse(params_json)},
        {"seeded",
         {{"deliveries", seeded.deliveries},
          {"returns", seeded.returns},
          {"lines", seeded.source_lines},
          {"earlierDocuments", seeded.existing_documents},
          {"earlierLines", seeded.existing_lines}}},
        {"documents", written.documents},
        {"lines", written.lines},
        {"approved", written.approved},
        {"repeat", repeat}};
    std::cout << j.dump(2) << "\n";
  } else {
    std::cout << "Demo installation: " << inst.installation.directory.string() << "\n"
              << "Registry file:     " << registry << "\n"
              << "Batch module:      " << module.string() << "\n"
              << "Company database:  " << inst.company << "\n"
              << "Seeded:            " << seeded.deliveries << " deliveries and " << seeded.returns
              << " returns with " << seeded.source_lines << " lines; " << seeded.existing_documents
              << " receivable documents of earlier runs\n\n";
    if (out.raised) std::cout << "Error:       " << out.error << "\n";
    std::cout << "Result code: " << out.resultCode << "\n"
              << "Result text: " << out.resultText << "\n"
              << "Log file:    " << (wrote_log ? log_file->string() : std::string("(none)")) << "\n"
              << "Written:     " << written.documents << " receivable documents with "
              << written.lines << " lines; " << written.approved << " of them approved\n\n"
              << "Run the job again on this installation (it finds nothing left to invoice until "
                 "the demo is built again):\n  "
              << repeat << "\n";
  }
  // Reasons go to standard error, so the JSON on standard output stays parseable.
  for (const std::string& reason : outcome.reasons) {
    std::cerr << "tessary-batch: " << outcome.status << ": " << reason << "\n";
  }
  return outcome.exit_status;
}

}  // namespace tessary::host
