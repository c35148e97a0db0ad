// Run reports read back by `tessary-batch report`: any bytes as the lines of a report.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "host/report_command.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  tessary::host::RunReportData report;
  try {
    report = tessary::host::ReadRunReport(in, "fuzz.jsonl");
  } catch (const tessary::Exception&) {
    return 0;  // refused, with its reason
  }
  // A report that was read is summarised and written as a page without error, and the counts
  // agree with what the second reading meets.
  if (report.rolled_back > report.documents) __builtin_trap();
  std::ostringstream summary;
  tessary::host::WriteReportSummary(in, report, summary);
  if (summary.str().rfind("Run:         ", 0) != 0) __builtin_trap();
  size_t documents = 0, leftovers = 0;
  tessary::host::ForEachRecord(in, report, "document", [&](const nlohmann::json&) { ++documents; });
  tessary::host::ForEachRecord(in, report, "leftover", [&](const nlohmann::json&) { ++leftovers; });
  if (documents != report.documents || leftovers != report.leftovers) __builtin_trap();
  std::string page;
  tessary::host::WriteReportHtml(in, report, [&](std::string_view piece) { page += piece; });
  if (page.find("</html>") == std::string::npos) __builtin_trap();
  return 0;
}
