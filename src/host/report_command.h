#pragma once

// tessary-batch report: reads a run report (run --report) back, prints its summary and writes it
// as a self-contained HTML page.

#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/run_report.h"

namespace tessary::host {

// A run report as read back.
struct RunReportData {
  nlohmann::ordered_json run;                     // the first record
  std::vector<nlohmann::ordered_json> documents;  // "document" records, in the order of the run
  std::vector<nlohmann::ordered_json> leftovers;  // "leftover" records
  std::optional<nlohmann::ordered_json> end;      // absent when the run did not finish
  ReportTotals totals;                    // over the records read
  bool cut_short = false;                 // the last line was incomplete (the run was killed)
};

// Reads the JSON Lines of a report. An incomplete last line is left out (cut_short). Raises
// Exception naming the source and line for any other line that is not a JSON object, and when
// the first record is not a run report's.
RunReportData ReadRunReport(std::istream& in, const std::string& source);

// The readable summary: the run, its result, the counts per outcome and skip reason, the sums of
// the committed documents per currency, the documents rolled back with their errors and the
// documents of earlier runs.
std::string ReportSummary(const RunReportData& report);

// The report as one HTML page (UTF-8, styles inside, no other files): the summary's tables and
// a table of every document.
std::string ReportHtml(const RunReportData& report);

struct ReportArgs {
  std::string file;
  std::optional<std::string> html;  // --html OUT
};

// Prints the summary of args.file ("-": standard input) to standard output and, with html,
// writes the page (replacing the file). Returns 0; raises Exception when the report cannot be
// read or the page written.
int RunReportCommand(const ReportArgs& args);

}  // namespace tessary::host
