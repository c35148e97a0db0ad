#include "host/report_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "common/text.h"
#include "platform/exception.h"
#include "platform/replacement_file.h"

namespace tessary::host {
namespace {

using json = nlohmann::ordered_json;

std::string Text(const json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// An amount with 2 to 6 decimals, as many as it needs.
std::string Amount(const json& value) {
  if (!value.is_number()) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value.get<double>());
  std::string out = text;
  while (out.size() > 3 && out.back() == '0' && out[out.size() - 3] != '.') out.pop_back();
  return out;
}

std::string Pad(const std::string& text, size_t width, bool right) {
  // Columns count characters, not bytes: UTF-8 continuation bytes take no room.
  size_t shown = 0;
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  const std::string fill(width > shown ? width - shown : 0, ' ');
  return right ? fill + text : text + fill;
}

std::string SourceKind(const json& source) {
  const std::string kind = Text(source, "kind");
  return kind.empty() ? "source document" : kind;
}

std::string SourceName(const json& doc) {
  const json& source = doc.value("source", json::object());
  return Text(source, "type") + "-" + Text(source, "number");
}

std::string DocumentName(const json& doc) {
  const json& created = doc.value("document", json::object());
  return created.is_object() && created.contains("number")
             ? Text(created, "type") + "-" + Text(created, "number")
             : "";
}

struct Reason {
  int count = 0;
  std::string text;
};

// Skip reasons in the order they were first met, with their count and text.
std::vector<std::pair<std::string, Reason>> SkipReasons(const RunReportData& r) {
  std::vector<std::pair<std::string, Reason>> reasons;
  for (const json& doc : r.documents) {
    if (Text(doc, "outcome") != "skipped") continue;
    const std::string key = Text(doc, "reason");
    auto it = std::find_if(reasons.begin(), reasons.end(),
                           [&](const auto& entry) { return entry.first == key; });
    if (it == reasons.end()) {
      reasons.push_back({key, {0, Text(doc, "reasonText")}});
      it = reasons.end() - 1;
    }
    ++it->second.count;
  }
  return reasons;
}

std::string RunLine(const json& run) {
  std::string line = Text(run, "program");
  if (line.empty()) line = Text(run, "module");
  for (const auto& [label, key] : {std::pair{"queue", "queue"},
                                   {"company", "company"},
                                   {"database", "database"},
                                   {"user", "user"}}) {
    line += std::string(", ") + label + " " + Text(run, key);
  }
  return line;
}

std::string Outcomes(const ReportTotals& t) {
  return std::to_string(t.Documents()) + " met: " + std::to_string(t.Count("committed")) +
         " committed, " + std::to_string(t.Count("rolledBack")) + " rolled back, " +
         std::to_string(t.Count("skipped")) + " skipped";
}

// How an interrupted report ends: "the report ends after N documents (...)".
std::string Interruption(const RunReportData& r) {
  const size_t n = r.documents.size();
  return "the report ends after " + std::to_string(n) + (n == 1 ? " document" : " documents") +
         " (the run was interrupted" +
         (r.cut_short ? "; its last, incomplete line is left out)" : ")");
}

bool IsPreview(const RunReportData& r) { return r.run.value("preview", false); }

const char* kPreviewNote =
    "every document was rolled back; \"committed\" counts the documents a run would commit";

std::string Escape(std::string_view text) { return EscapeHtml(text, true); }

// One HTML table: a head row and body rows of cells (escaped here); columns in numeric are
// right-aligned.
std::string Table(const std::vector<std::string>& head,
                  const std::vector<std::vector<std::string>>& rows,
                  const std::vector<size_t>& numeric = {}) {
  const auto cls = [&](size_t i) {
    return std::find(numeric.begin(), numeric.end(), i) != numeric.end() ? " class=\"n\"" : "";
  };
  std::string out = "<table>\n<thead><tr>";
  for (size_t i = 0; i < head.size(); ++i)
    out += "<th" + std::string(cls(i)) + ">" + Escape(head[i]) + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    out += "<tr>";
    for (size_t i = 0; i < row.size(); ++i)
      out += "<td" + std::string(cls(i)) + ">" + Escape(row[i]) + "</td>";
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n";
}

constexpr const char* kStyle = R"css(
body { font-family: sans-serif; font-size: 14px; margin: 2em; color: #222; }
table.docs td { white-space: nowrap; } table.docs td.why { white-space: normal; min-width: 16em; }
h1 { font-size: 1.5em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
th { background: #e8eef5; } td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
table.facts th { background: #f4f4f4; font-weight: normal; }
.preview { background: #fff3c4; border: 1px solid #e0c050; padding: 0.5em 1em; display: inline-block; }
.warning { background: #fde2e2; border: 1px solid #d08080; padding: 0.5em 1em; display: inline-block; }
tr.rolledBack td { background: #fde2e2; } tr.skipped td { color: #666; }
)css";

}  // namespace

RunReportData ReadRunReport(std::istream& in, const std::string& source) {
  RunReportData r;
  std::string line, pending_error;
  int number = 0, pending_line = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!pending_error.empty()) {
      throw Exception(source + ": line " + std::to_string(pending_line) +
                      " is not a JSON object: " + pending_error);
    }
    const json record = json::parse(line, nullptr, false);
    if (!record.is_object()) {
      // Only the last line may be incomplete: a run killed while writing it.
      pending_error = record.is_discarded() ? "not JSON" : "a JSON value, not an object";
      pending_line = number;
      continue;
    }
    const std::string kind = Text(record, "record");
    if (first) {
      if (kind != "run") {
        throw Exception(source +
                        " is not a run report: its first record is not {\"record\":\"run\",...}" +
                        " (write one with tessary-batch run --report FILE)");
      }
      r.run = record;
      first = false;
      continue;
    }
    r.totals.Add(record);
    if (kind == "document") {
      r.documents.push_back(record);
    } else if (kind == "leftover") {
      r.leftovers.push_back(record);
    } else if (kind == "end") {
      r.end = record;
    }
  }
  if (first) {
    throw Exception(source + " is not a run report: " +
                    (pending_error.empty() ? "it is empty" : "its first line is not JSON"));
  }
  r.cut_short = !pending_error.empty();
  return r;
}

std::string ReportSummary(const RunReportData& r) {
  std::ostringstream out;
  out << "Run:         " << RunLine(r.run) << "\n";
  if (IsPreview(r)) out << "Preview:     " << kPreviewNote << "\n";
  out << "Started:     " << Text(r.run, "started") << "\n";
  if (r.end) {
    out << "Finished:    " << Text(*r.end, "finished") << "\n"
        << "Result code: " << Text(*r.end, "resultCode") << "\n"
        << "Result text: " << Text(*r.end, "resultText") << "\n";
    if (!Text(*r.end, "error").empty()) out << "Error:       " << Text(*r.end, "error") << "\n";
    const std::string log = Text(*r.end, "logFile");
    out << "Batch log:   " << (log.empty() ? "(none)" : log) << "\n";
  } else {
    out << "Finished:    not finished: " << Interruption(r) << "\n";
  }
  out << "Documents:   " << Outcomes(r.totals) << "\n";
  for (const auto& [key, reason] : SkipReasons(r)) {
    out << "  skipped " << Pad(std::to_string(reason.count), 6, true) << "  " << key << ": "
        << reason.text << "\n";
  }

  const json totals = r.totals.ToJson();
  if (!totals["currencies"].empty()) {
    out << "\nCommitted documents per currency:\n  " << Pad("Currency", 9, false)
        << Pad("Documents", 10, true) << Pad("Amount", 18, true) << Pad("Tax", 16, true)
        << Pad("Local amount", 18, true) << Pad("Local tax", 16, true) << "\n";
    for (const auto& [currency, s] : totals["currencies"].items()) {
      out << "  " << Pad(currency, 9, false)
          << Pad(std::to_string(s["documents"].get<int>()), 10, true)
          << Pad(Amount(s["amount"]), 18, true) << Pad(Amount(s["tax"]), 16, true)
          << Pad(Amount(s["localAmount"]), 18, true) << Pad(Amount(s["localTax"]), 16, true)
          << "\n";
    }
  }

  bool heading = false;
  for (const json& doc : r.documents) {
    if (Text(doc, "outcome") != "rolledBack") continue;
    if (!heading) out << "\nRolled back:\n";
    heading = true;
    const json& source = doc.value("source", json::object());
    out << "  #" << Text(doc, "seq") << " " << SourceKind(source) << " " << SourceName(doc)
        << ", customer " << Text(source, "customer") << ": " << Text(doc, "error") << "\n";
  }
  if (!r.leftovers.empty()) {
    std::map<std::string, int> states;
    for (const json& left : r.leftovers) ++states[Text(left, "state")];
    out << "\nDocuments of earlier runs:";
    for (const auto& [state, count] : states) out << " " << count << " " << state;
    out << "\n";
  }
  return out.str();
}

std::string ReportHtml(const RunReportData& r) {
  const std::string title = "Run report: " + RunLine(r.run);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<h1>" + Escape(title) + "</h1>\n";
  if (IsPreview(r)) html += "<p class=\"preview\">Preview: " + Escape(kPreviewNote) + ".</p>\n";

  std::vector<std::vector<std::string>> facts = {{"Started", Text(r.run, "started")}};
  if (r.end) {
    facts.push_back({"Finished", Text(*r.end, "finished")});
    facts.push_back({"Result code", Text(*r.end, "resultCode")});
    facts.push_back({"Result text", Text(*r.end, "resultText")});
    if (!Text(*r.end, "error").empty()) facts.push_back({"Error", Text(*r.end, "error")});
    facts.push_back({"Batch log", Text(*r.end, "logFile")});
  } else {
    html +=
        "<p class=\"warning\">" + Escape("The run did not finish: " + Interruption(r)) + ".</p>\n";
  }
  facts.push_back({"Documents", Outcomes(r.totals)});
  html += "<table class=\"facts\">\n<tbody>\n";
  for (const auto& row : facts) {
    html += "<tr><th>" + Escape(row[0]) + "</th><td>" + Escape(row[1]) + "</td></tr>\n";
  }
  html += "</tbody>\n</table>\n";

  const std::vector<std::pair<std::string, Reason>> reasons = SkipReasons(r);
  if (!reasons.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& [key, reason] : reasons)
      rows.push_back({key, reason.text, std::to_string(reason.count)});
    html += "<h2>Skipped, by reason</h2>\n" + Table({"Reason", "Meaning", "Documents"}, rows, {2});
  }

  const json totals = r.totals.ToJson();
  if (!totals["currencies"].empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& [currency, s] : totals["currencies"].items()) {
      rows.push_back({currency, std::to_string(s["documents"].get<int>()), Amount(s["amount"]),
                      Amount(s["tax"]), Amount(s["localAmount"]), Amount(s["localTax"])});
    }
    html += "<h2>Committed documents per currency</h2>\n" +
            Table({"Currency", "Documents", "Amount", "Tax", "Local amount", "Local tax"}, rows,
                  {1, 2, 3, 4, 5});
  }

  std::vector<std::vector<std::string>> rolled_back;
  for (const json& doc : r.documents) {
    if (Text(doc, "outcome") != "rolledBack") continue;
    const json& source = doc.value("source", json::object());
    rolled_back.push_back({Text(doc, "seq"), SourceKind(source), SourceName(doc),
                           Text(source, "customer"), DocumentName(doc), Text(doc, "error")});
  }
  if (!rolled_back.empty()) {
    html += "<h2>Rolled back</h2>\n" +
            Table({"#", "Kind", "Source", "Customer", "Document", "Error"}, rolled_back, {0});
  }

  html += "<h2>Documents</h2>\n<table class=\"docs\">\n<thead><tr>";
  const std::vector<std::string> head = {
      "#",       "Kind",           "Source",   "Customer",     "Currency",
      "Outcome", "Reason / error", "Document", "Invoice date", "Due date",
      "Lines",   "Amount",         "Tax",      "Local amount", "Local tax"};
  for (size_t i = 0; i < head.size(); ++i) {
    html +=
        std::string(i == 0 || i >= 10 ? "<th class=\"n\">" : "<th>") + Escape(head[i]) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const json& doc : r.documents) {
    const json& source = doc.value("source", json::object());
    const json& created = doc.value("document", json::object());
    const std::string outcome = Text(doc, "outcome");
    const json due = created.is_object() ? created.value("dueDates", json::array()) : json::array();
    const std::vector<std::string> cells = {
        Text(doc, "seq"),
        SourceKind(source),
        SourceName(doc),
        Text(source, "customer"),
        Text(source, "currency"),
        outcome,
        outcome == "skipped" ? Text(doc, "reasonText") +
                                   (Text(doc, "detail").empty() ? "" : ": " + Text(doc, "detail"))
                             : Text(doc, "error"),
        DocumentName(doc),
        Text(created, "invoiceDate"),
        due.is_array() && !due.empty() && due[0].is_string() ? due[0].get<std::string>() : "",
        Text(created, "lines"),
        Amount(created.value("amount", json())),
        Amount(created.value("tax", json())),
        Amount(created.value("localAmount", json())),
        Amount(created.value("localTax", json()))};
    html += "<tr class=\"" + Escape(outcome) + "\">";
    for (size_t i = 0; i < cells.size(); ++i) {
      const char* cls = i == 0 || i >= 10 ? " class=\"n\"" : i == 6 ? " class=\"why\"" : "";
      html += "<td" + std::string(cls) + ">" + Escape(cells[i]) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n";

  if (!r.leftovers.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const json& left : r.leftovers) {
      rows.push_back({Text(left, "type") + "-" + Text(left, "number"), Text(left, "invoiceDate"),
                      Text(left, "queue"), Text(left, "state")});
    }
    html += "<h2>Documents of earlier runs</h2>\n" +
            Table({"Document", "Invoice date", "Queue of its run", "State"}, rows);
  }
  return html + "</body>\n</html>\n";
}

int RunReportCommand(const ReportArgs& args) {
  const bool from_stdin = args.file == "-";
  std::ifstream file;
  if (!from_stdin) {
    file.open(args.file, std::ios::binary);
    if (!file) throw Exception("cannot read the report " + args.file + " (check the path)");
  }
  const std::string source = from_stdin ? "(standard input)" : args.file;
  const RunReportData report = ReadRunReport(from_stdin ? std::cin : file, source);
  std::cout << "Run report:  " << source << "\n" << ReportSummary(report);
  if (args.html) {
    // A page that cannot be written whole leaves the file it would replace as it was.
    ReplacementFile page(std::filesystem::absolute(*args.html));
    page.Write(ReportHtml(report));
    page.Commit(0644);
    std::cout << "\nHTML page:   " << *args.html << "\n";
  }
  return 0;
}

}  // namespace tessary::host
