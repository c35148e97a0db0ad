#pragma once

// What a host may ask of a run beyond the application server's contract: a preview, which does
// all of a run's work and rolls every unit of work back, and a report of the run's documents.
// A host finds the interface on a controller with dynamic_cast; a controller without it runs
// every request for real and reports nothing, and the host must not ask it for either.

#include <atomic>
#include <string>
#include <string_view>

namespace tessary {

// What a record adds to the totals at the end of a report, given beside its JSON so that a
// writer need not read the JSON back. Texts are UTF-8 and live for the call.
struct ReportTally {
  std::string_view record = {};    // "document", "leftover" or "submission"
  std::string_view outcome = {};   // a document's "committed", "rolledBack" or "skipped"; a
                                   // leftover's state; a submission's "failed"
  std::string_view reason = {};    // a skipped document's reason; why a submission failed
  std::string_view currency = {};  // a committed document's currency, under which its sums count
  double amount = 0, tax = 0, local_amount = 0, local_tax = 0;
};

// Receives the run report as the run goes: one JSON object (UTF-8, no line break) per call,
// with what it adds to the totals. Implementations do not raise; a record they cannot keep is
// theirs to report.
class RunReportWriter {
 public:
  virtual void WriteRecord(std::string_view json, const ReportTally& tally) noexcept = 0;

 protected:
  ~RunReportWriter() = default;
};

// The optional second interface of a batch controller.
class RunModeControl {
 public:
  virtual ~RunModeControl() = default;
  // Applies to the Execute calls that follow. preview: every unit of work is rolled back and
  // nothing is submitted, numbered or updated outside them. report: receives the run's records;
  // nullptr for none. The writer is not owned and must outlive those calls.
  virtual void SetRunMode(bool preview, RunReportWriter* report) = 0;
};

// The optional third interface of a batch controller: a host that catches SIGINT and SIGTERM
// asks the run to stop between documents. A separate class, so that a host finds out with
// dynamic_cast whether a module knows of it; a module without it runs to its end or is killed.
class RunStopControl {
 public:
  virtual ~RunStopControl() = default;
  // Applies to the Execute calls that follow. stop: 0 while the run may go on; any other value
  // (the number of the signal that asked) makes the run finish the document it is on, take no
  // further one, end as usual (the documents committed are submitted, the batch log written)
  // and say in its result text and batch log that it was stopped and after how many documents.
  // Read between documents; not owned, must outlive those calls; nullptr for none.
  virtual void SetStopRequest(const std::atomic<int>* stop) = 0;
};

// The batch log's file name in the log directory: the queue and the log-name suffix, ".htm";
// a preview's ends in ".preview.html" instead, which no run's log does, so that a preview never
// replaces the log of a run.
inline std::string BatchLogFileName(std::string_view queue, std::string_view suffix, bool preview) {
  return std::string(queue) + std::string(suffix) + (preview ? ".preview.html" : ".htm");
}

}  // namespace tessary
