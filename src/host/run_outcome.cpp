/*
 * Turns what a batch run handed back (the result text, the run report's totals, a stop signal and
 * the log flags) into an exit status, a status word, reasons and warnings. ClassifyRun first
 * gathers counts, preferring report tallies over the text's "Commits/RollBacks" summary. It then
 * decides in a fixed order: a stop signal first, then a raised error, then refusal, then
 * incomplete versus completed. To tell whether the text reports a problem, it erases every known
 * phrase that is not one and checks whether anything but semicolons and whitespace is left. The
 * file also holds the exit-status help text, the JSON form of the counts and a did-you-mean
 * lookup.
 */
#include "host/run_outcome.h"

#include <algorithm>
#include <regex>

namespace tessary::host {
namespace {

// Result texts that report what a run did rather than a problem.
const std::regex& Summary() {
  // The two groups capture the commit and rollback numbers that ClassifyRun reads; a text without
  // this summary is treated as refused.
  static const std::regex r(R"(Commits: (\d+) Records, RollBacks: (\d+) Records)");
  return r;
}

// Each pattern is erased before the leftover text is judged, so a preview or a report of leftovers
// does not count as a problem; the optional group lets the "the next run submits them first" tail
// go with the rest.
const std::vector<std::regex>& Reports() {
  static const std::vector<std::regex> r = {
      std::regex(R"(Preview: every document was rolled back; nothing was written or submitted)"),
      std::regex(R"((Preview|Submitted first): \d+ receivable documents that an earlier run )"
                 R"(\(queue [^)]*\) committed and did not submit( wait; the next run submits )"
                 R"(them first)?)"),
  };
  return r;
}

// Seen in the full text to set log_failed, then erased so the same message is not also counted as
// a generic problem.
constexpr const char* kLogError = "Write To LogFile Error!!";

std::string Erase(std::string text, const std::regex& pattern) {
  // regex_replace with an empty replacement removes every match, not only the first.
  return std::regex_replace(text, pattern, "");
}

std::string EraseLiteral(std::string text, const std::string& literal) {
  // An empty literal would be found at position 0 forever, so the loop below would never end.
  if (literal.empty()) return text;
  // Searches again from the start after each erase, so a copy formed by joining the text around a
  // removed one goes too: erasing "ab" from "aabb" leaves "ab", then "".
  for (size_t at; (at = text.find(literal)) != std::string::npos;) text.erase(at, literal.size());
  return text;
}

bool Blank(const std::string& text) {
  // True for an empty string; semicolons count as blank because the job separates its messages
  // with "; ".
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ';' || static_cast<unsigned char>(c) <= ' '; });
}

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string ExitStatusHelp() {
  return "Exit status of run (and of the run of demo):\n"
         "  0    completed: every candidate document was committed, or skipped for a stated "
         "reason\n"
         "  1    the job raised an error (printed)\n"
         "  2    usage or set-up error of the host (bad option, registry file, module not "
         "found); nothing was run\n"
         "  3    refused: the job refused its parameters or could not start (the result text "
         "says why); nothing was done\n"
         "  4    incomplete: the job ran but rolled back or failed documents, failed approvals "
         "or electronic signing, or could not write its batch log\n"
         "  130  stopped by SIGINT (143: by SIGTERM) after the document under way; the next run "
         "takes the rest";
}

RunClassification ClassifyRun(const RunFacts& f) {
  RunClassification out;
  RunCounts& c = out.counts;
  const std::string& text = f.result_text;

  std::smatch m;
  const bool summary = std::regex_search(text, m, Summary());
  // Without a summary both numbers are zero, so they add nothing to nothing_done or to the
  // rollback count.
  const int summary_commits = summary ? std::stoi(m[1].str()) : 0;
  const int summary_rollbacks = summary ? std::stoi(m[2].str()) : 0;
  // With tallies the summary numbers are used only in the nothing_done and rollback checks;
  // without them, skipped stays empty and documents stays 0.
  if (f.totals != nullptr) {
    c.committed = f.totals->Count("committed");
    c.rolled_back = f.totals->Count("rolledBack");
    c.skipped = f.totals->SkipReasons();
    c.approvals_failed = f.totals->SubmissionsFailed();
    c.documents = f.totals->Documents();
  } else {
    c.committed = summary_commits;
    c.rolled_back = summary_rollbacks;
  }
  // Until every failed submission has its record, the result text's count stands for them.
  static const std::regex not_approved(R"((\d+) of \d+ documents were not approved)");
  int text_failed = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), not_approved);
       it != std::sregex_iterator(); ++it) {
    // Sums every "N of M" match, so two such messages of 1 and 2 give 3.
    text_failed += std::stoi((*it)[1].str());
  }
  // The larger source wins: no failed submission records but "2 of 3 documents were not approved"
  // in the text gives 2.
  c.approvals_failed = std::max(c.approvals_failed, text_failed);

  // Checked first, so a stopped run is "stopped" even if it raised or reported problems; 128 + 2
  // gives 130 for SIGINT and 128 + 15 gives 143 for SIGTERM.
  if (f.stop_signal != 0) {
    out.exit_status = 128 + f.stop_signal;
    out.status = "stopped";
    out.reasons.push_back("the run was stopped by signal " + std::to_string(f.stop_signal) +
                          " after the document under way; the next run takes the rest");
    return out;
  }
  if (f.raised) {
    // Returns without reasons; the error itself is printed elsewhere.
    out.exit_status = kExitRaised;
    out.status = "raised";
    return out;
  }

  // What is left of the result text once the reports of work done are taken out is a problem.
  std::string rest = Erase(text, Summary());
  for (const std::regex& r : Reports()) rest = Erase(rest, r);
  // The progress window without its conversion library: the run's work is whole all the same.
  static const std::regex window_library(R"(Load Library \S+ Error! \(.*?in TessaryS\.ini\))");
  if (std::regex_search(rest, window_library)) {
    out.warnings.push_back(
        "the progress window could not load its conversion library (the result text names the "
        "places it looked); the documents were not affected");
    rest = Erase(rest, window_library);
  }
  for (const std::string& literal : f.nothing_to_do) rest = EraseLiteral(rest, literal);
  for (const char* builtin : {"无符合的信息!!", "No matching records!!"}) {
    rest = EraseLiteral(rest, builtin);
  }
  // Judged on the full text before the erasing below, and also set when the parameters asked for a
  // log that was not written.
  const bool log_failed =
      text.find(kLogError) != std::string::npos || (f.log_expected && !f.log_written);
  rest = EraseLiteral(rest, kLogError);
  const bool problems = !Blank(rest);
  const bool nothing_done = c.committed == 0 && c.rolled_back == 0 && c.documents == 0 &&
                            summary_commits == 0 && summary_rollbacks == 0 &&
                            c.approvals_failed == 0;

  // Refused when there is no summary, or when a problem is left while no source counts any work:
  // "No UserID !!" with zero commits is refused.
  if (!summary || (problems && nothing_done)) {
    out.exit_status = kExitRefused;
    out.status = "refused";
    out.reasons.push_back(summary ? "the job refused the run or could not start it"
                                  : "the job refused the run before its start");
    return out;
  }
  // A rollback in either the tallies or the summary counts, whichever is larger.
  const int rolled_back = std::max(c.rolled_back, summary_rollbacks);
  if (rolled_back > 0) {
    out.reasons.push_back(Plural(rolled_back, "document was", "documents were") +
                          " rolled back (the run report and batch log say why)");
  }
  if (c.approvals_failed > 0) {
    out.reasons.push_back(Plural(c.approvals_failed, "document was", "documents were") +
                          " not submitted for approval or signing (the alert log says why)");
  }
  if (log_failed) out.reasons.push_back("the batch log was not written (the alert log says why)");
  // The generic reason appears only when no rollback or approval reason already explains the text;
  // a log reason does not suppress it.
  if (problems && rolled_back == 0 && c.approvals_failed == 0) {
    out.reasons.push_back("the job reported a problem in its result text");
  }
  // Warnings never change the status; only reasons make a run incomplete.
  if (out.reasons.empty()) {
    out.status = "completed";
    out.exit_status = kExitCompleted;
  } else {
    out.status = "incomplete";
    out.exit_status = kExitIncomplete;
  }
  return out;
}

nlohmann::ordered_json CountsJson(const RunCounts& c) {
  // The documents count is left out of the JSON.
  return {{"committed", c.committed},
          {"rolledBack", c.rolled_back},
          {"skipped", c.skipped},
          {"approvalsFailed", c.approvals_failed}};
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& names) {
  // Edit distance with adjacent swaps (optimal string alignment).
  const auto distance = [](const std::string& a, const std::string& b) {
    // A table of (|a|+1) by (|b|+1) cells; row and column 0 hold the cost of deleting or inserting
    // every letter.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min(
            {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // Two neighbouring letters swapped cost 1, so "rnu" against "run" gives 1, not the 2 of
        // two replacements.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    return d[a.size()][b.size()];
  };
  std::string best;
  // Starting at 3 accepts only distances of 0 to 2; the strict comparison keeps the earlier of
  // tied names, and no match leaves best empty.
  size_t best_distance = 3;
  for (const std::string& name : names) {
    const size_t dist = distance(word, name);
    if (dist < best_distance) {
      best = name;
      best_distance = dist;
    }
  }
  return best;
}

}  // namespace tessary::host
