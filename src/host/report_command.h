#pragma once

// tessary-batch report: reads a run report (run --report) back, prints its summary and writes it
// as a self-contained HTML page. A report is read as a stream, a line at a time: memory holds
// one record and the totals, whatever the number of documents.

#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/run_report.h"

namespace tessary::host {

// The longest line a report reader takes: far more than any record of a run report needs.
inline constexpr size_t kMaxReportLineBytes = size_t{16} << 20;
// The deepest nesting of arrays and objects a report reader takes; records nest 3 deep.
inline constexpr int kMaxReportNesting = 32;

// A skip reason of a report: its key, its text and the documents skipped for it.
struct ReportSkipReason {
  std::string key, text;
  int count = 0;
};

// What one reading of a whole report gathers: its first and last records and the counts and
// sums over the records between them. The documents themselves are not kept; ForEachRecord
// reads them again.
struct RunReportData {
  nlohmann::json run;                          // the first record
  std::optional<nlohmann::json> end;           // absent when the run did not finish
  ReportTotals totals;                         // over the records read
  std::vector<ReportSkipReason> skip_reasons;  // in the order first met
  std::map<std::string, int> leftover_states;  // "leftover" records by state
  size_t documents = 0;                        // "document" records
  size_t rolled_back = 0;                      // of which rolled back
  size_t leftovers = 0;                        // "leftover" records
  bool cut_short = false;                      // the last line was incomplete (the run was killed)
  size_t lines = 0;                            // the lines taken, the incomplete one left out
};

// Reads the JSON Lines of a report from in to its end and checks every record. An incomplete
// last line is left out (cut_short). Raises Exception naming the source and the line for a line
// that is not a JSON object (other than the last), is longer than kMaxReportLineBytes or nests
// deeper than kMaxReportNesting, and naming the field too for a field of a record whose value
// has the wrong type; and when the first record is not a run report's.
RunReportData ReadRunReport(std::istream& in, const std::string& source);

// Reads in again from its start, over the lines that ReadRunReport took, and calls each for
// every record of that kind ("document" or "leftover"), in file order.
void ForEachRecord(std::istream& in, const RunReportData& report, std::string_view kind,
                   const std::function<void(const nlohmann::json&)>& each);

// Writes the readable summary: the run, its result, the counts per outcome and skip reason,
// the sums of the committed documents per currency, the documents rolled back with their
// errors (read again from in) and the documents of earlier runs.
void WriteReportSummary(std::istream& in, const RunReportData& report, std::ostream& out);

// Writes the report as one HTML page (UTF-8, styles inside, no other files) in pieces to write:
// the summary's tables and a table of every document (read again from in).
void WriteReportHtml(std::istream& in, const RunReportData& report,
                     const std::function<void(std::string_view)>& write);

struct ReportArgs {
  std::string file;
  std::optional<std::string> html;  // --html OUT
};

// Prints the summary of args.file ("-": standard input) to standard output and, with html,
// writes the page (replacing the file). Nothing is printed or written before the whole report
// has been read and checked. Returns 0; raises Exception when the report cannot be read or the
// page written.
int RunReportCommand(const ReportArgs& args);

}  // namespace tessary::host
