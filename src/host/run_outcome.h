#pragma once

// What a run of tessary-batch came to, as its exit status and the "status" of --json tell it,
// read from what the module hands back (the result code and text, which stay exactly as the job
// makes them) and from the run report's tallies.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/run_report.h"

namespace tessary::host {

// Exit statuses of `tessary-batch run` (and the run of `demo`).
enum ExitStatus : int {
  kExitCompleted = 0,      // every candidate was committed, or skipped for a stated reason
  kExitRaised = 1,         // the job raised an error (Execute did not return)
  kExitUsage = 2,          // usage or set-up error of the host: nothing was run
  kExitRefused = 3,        // the job refused its parameters or could not start: nothing was done
  kExitIncomplete = 4,     // the job ran, but rolled back or failed documents, failed approvals or
                           // signing, or could not write its batch log
  kExitStoppedInt = 130,   // stopped by SIGINT after the document under way
  kExitStoppedTerm = 143,  // stopped by SIGTERM after the document under way
};

// The exit statuses as --help and the README list them.
std::string ExitStatusHelp();

// Counts the host reads off a run.
struct RunCounts {
  int committed = 0;
  int rolled_back = 0;
  std::map<std::string, int> skipped;  // by reason
  int approvals_failed = 0;
  int documents = 0;  // document records met
};

struct RunClassification {
  int exit_status = kExitCompleted;
  std::string status;                 // "completed", "raised", "refused", "incomplete", "stopped"
  std::vector<std::string> reasons;   // why it is not "completed", for standard error
  std::vector<std::string> warnings;  // what the result text reports besides the job's work
  RunCounts counts;
};

// What the module handed back and what the host saw.
struct RunFacts {
  bool raised = false;
  std::string result_text;    // UTF-8
  int stop_signal = 0;        // the signal that asked the run to stop; 0 for none
  bool log_expected = false;  // the run's parameters switch the batch log on and name a file
  bool log_written = false;
  // The run report's totals, when the module wrote one (a module without run reports gives
  // none: the counts then come from the result text alone).
  const ReportTotals* totals = nullptr;
  // Texts that say "nothing to do" in the installation's language (UTF-8), besides the
  // built-in ones.
  std::vector<std::string> nothing_to_do;
};

RunClassification ClassifyRun(const RunFacts& facts);

// {"committed": n, "rolledBack": n, "skipped": {reason: n}, "approvalsFailed": n}
nlohmann::ordered_json CountsJson(const RunCounts& counts);

// The name of names nearest to word (at most two letters inserted, removed, replaced or two
// neighbours swapped), for "did you mean"; empty when none is that near.
std::string NearestWord(const std::string& word, const std::vector<std::string>& names);

}  // namespace tessary::host
