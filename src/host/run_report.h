#pragma once

// The run report of `tessary-batch run --report`: JSON Lines, one JSON object per line (UTF-8).
// The host writes the first record ("run": what was run and when it started) and the last
// ("end": when it ended, the result and the totals); the batch module writes one "document"
// record per candidate source document in the order the run met them, and "leftover" records
// for documents of earlier runs. Each line is written out as soon as it is complete, so a run
// that is killed leaves a report of the documents finished so far that reads line by line.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "batch/run_mode.h"

namespace tessary::host {

// Counts per outcome and sums per currency over the document records of a report.
class ReportTotals {
 public:
  void Add(const ReportTally& tally);
  // Takes a record in as its tally; records other than "document", "leftover" and "submission"
  // add nothing.
  void Add(const nlohmann::ordered_json& record);

  int Documents() const { return documents_; }
  int Count(std::string_view outcome) const;  // "committed", "rolledBack" or "skipped"
  // Skipped documents by reason.
  const std::map<std::string, int>& SkipReasons() const { return skip_reasons_; }
  // "submission" records with the outcome "failed": documents whose approval or e-sign
  // submission failed.
  int SubmissionsFailed() const { return submissions_failed_; }
  // {"documents": n, "counts": {...}, "skipReasons": {...}, "currencies": {currency:
  // {"documents", "amount", "tax", "localAmount", "localTax"}}, "leftovers": {state: n}}, the
  // sums over the committed documents, rounded to 6 decimals; "approvalsFailed": n when a
  // submission failed.
  nlohmann::ordered_json ToJson() const;

 private:
  struct Sums {
    int documents = 0;
    long double amount = 0, tax = 0, local_amount = 0, local_tax = 0;
  };
  int documents_ = 0;
  int submissions_failed_ = 0;
  std::map<std::string, int> outcomes_, skip_reasons_, leftovers_;
  std::map<std::string, Sums> currencies_;
};

// The time as ISO 8601 local time with its offset: "2024-03-31T18:05:09+08:00".
std::string IsoTime(std::time_t time);

// A report being written: to a file (replaced) or, for "-", to standard output.
class ReportFile : public RunReportWriter {
 public:
  explicit ReportFile(const std::string& target);
  // A report into a file already created (and opened for writing as fd, which it takes over)
  // at path.
  ReportFile(const std::string& path, int fd);

  // Creates the report (replacing a file) and writes the "run" record: run's fields plus
  // "record", "format" and "started" (now). Raises Exception naming the file when it cannot be
  // created or its name is a symbolic link (never written through).
  void Begin(const nlohmann::ordered_json& run);
  // The module's records: each is written on a line of its own and counted.
  void WriteRecord(std::string_view json, const ReportTally& tally) noexcept override;
  // Writes the "end" record: end's fields plus "finished" (now) and the totals.
  void End(const nlohmann::ordered_json& end);

  // "-" for standard output, else the file's path.
  const std::string& Target() const { return target_; }
  // The totals of the records written so far.
  const ReportTotals& Totals() const { return totals_; }
  // Why the report is incomplete (a failed write); empty when it is whole.
  const std::string& Error() const { return error_; }

 private:
  void WriteLine(const std::string& line);

  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string target_;
  std::unique_ptr<std::FILE, CloseFile> owned_;
  std::FILE* out_ = nullptr;
  ReportTotals totals_;
  std::string error_;
};

}  // namespace tessary::host
