/*
 * Reads a JSON-lines run report, checks the field types of each record, and prints a text summary,
 * optionally with an HTML page. ReadRunReport makes one pass that collects the run record, the
 * counts, the skip reasons, the leftover states, the totals and the end record. It also keeps the
 * report line of the last record. The writers then reread the same stream from its start through
 * ForEachRecord to list documents, so the stream must be seekable. OpenReport copies standard
 * input into an unnamed temporary file for that reason. RunReportCommand checks the whole report
 * before writing anything, and commits the HTML page only after the summary is printed.
 */
#include "host/report_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <sstream>

#include "common/text.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/replacement_file.h"

namespace tessary::host {
namespace {

using json = nlohmann::json;

// Returns "" when object is not an object, or when the key is missing or null. Values that are not
// strings come back as their JSON text, so a seq of 7 gives "7".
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
  // Trailing zeros are dropped while the third character from the end is not the point, so at
  // least two decimals stay. 12.5 prints as "12.500000" and ends as "12.50"; 0.1234 ends as
  // "0.1234". A value that is not a number gives "".
  std::string out = text;
  while (out.size() > 3 && out.back() == '0' && out[out.size() - 3] != '.') out.pop_back();
  return out;
}

std::string Pad(const std::string& text, size_t width, bool right) {
  // Columns count characters, not bytes: UTF-8 continuation bytes take no room.
  size_t shown = 0;
  // Bytes of the form 10xxxxxx are not counted, so "ä" (two bytes) takes one column. Text wider
  // than width is not cut; it just gets no fill.
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  const std::string fill(width > shown ? width - shown : 0, ' ');
  return right ? fill + text : text + fill;
}

std::string SourceKind(const json& source) {
  const std::string kind = Text(source, "kind");
  // A source without kind, or with an empty one, is labelled "source document".
  return kind.empty() ? "source document" : kind;
}

std::string SourceName(const json& doc) {
  const json& source = doc.value("source", json::object());
  // Always "type-number", even when both are missing, which gives "-".
  return Text(source, "type") + "-" + Text(source, "number");
}

std::string DocumentName(const json& doc) {
  const json& created = doc.value("document", json::object());
  // Empty when the record created no document, or when that document has no number.
  return created.is_object() && created.contains("number")
             ? Text(created, "type") + "-" + Text(created, "number")
             : "";
}

std::string RunLine(const json& run) {
  // Falls back to the module when program is missing. Each label below appears even when its value
  // is empty.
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
  const size_t n = r.documents;
  // For example, 1 gives "the report ends after 1 document (the run was interrupted)". With
  // cut_short set, a note about the dropped last line is added.
  return "the report ends after " + std::to_string(n) + (n == 1 ? " document" : " documents") +
         " (the run was interrupted" +
         (r.cut_short ? "; its last, incomplete line is left out)" : ")");
}

bool IsPreview(const RunReportData& r) {
  const auto it = r.run.find("preview");
  // Only a boolean true counts; the text "true" does not.
  return it != r.run.end() && it->is_boolean() && it->get<bool>();
}

const char* kPreviewNote =
    "every document was rolled back; \"committed\" counts the documents a run would commit";

std::string Escape(std::string_view text) { return EscapeHtml(text, true); }

// The start of an HTML table up to its body: a head row of cells (escaped here); columns in
// numeric are right-aligned.
std::string TableHead(const std::vector<std::string>& head, const std::vector<size_t>& numeric) {
  // Head cells are escaped here, and columns listed in numeric get class "n". Row must be given
  // the same numeric list so body cells line up.
  std::string out = "<table>\n<thead><tr>";
  for (size_t i = 0; i < head.size(); ++i) {
    const bool right = std::find(numeric.begin(), numeric.end(), i) != numeric.end();
    out += std::string(right ? "<th class=\"n\">" : "<th>") + Escape(head[i]) + "</th>";
  }
  return out + "</tr></thead>\n<tbody>\n";
}

// A body row of a table of TableHead.
std::string Row(const std::vector<std::string>& cells, const std::vector<size_t>& numeric = {}) {
  std::string out = "<tr>";
  for (size_t i = 0; i < cells.size(); ++i) {
    const bool right = std::find(numeric.begin(), numeric.end(), i) != numeric.end();
    out += std::string(right ? "<td class=\"n\">" : "<td>") + Escape(cells[i]) + "</td>";
  }
  return out + "</tr>\n";
}

// Closes a table opened with TableHead.
constexpr const char* kTableEnd = "</tbody>\n</table>\n";

// One HTML table of TableHead and Row.
std::string Table(const std::vector<std::string>& head,
                  const std::vector<std::vector<std::string>>& rows,
                  const std::vector<size_t>& numeric = {}) {
  std::string out = TableHead(head, numeric);
  for (const auto& row : rows) out += Row(row, numeric);
  return out + kTableEnd;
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

// Reads the next line of in into line, without its end. False when in has no more lines. A line
// longer than kMaxReportLineBytes is read to its end but kept only in part: too_long says so.
bool ReadLine(std::istream& in, std::string& line, bool& too_long) {
  // A line is read in chunks of 64 KiB less one byte, because getline stops at a full buffer
  // before the line end and must be called again.
  line.clear();
  too_long = false;
  std::array<char, 1 << 16> chunk;
  bool any = false;
  while (true) {
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto extracted = static_cast<size_t>(in.gcount());
    if (in.bad()) throw Exception("the report cannot be read further");
    // full: the chunk filled up before the line end and before the end of input, so getline set
    // failbit. After clear() the next call continues the same line.
    const bool full = in.fail() && !in.eof() && extracted > 0;
    const bool at_end = in.eof();
    // The line end is extracted but not stored; a full chunk or the end of the input stores all.
    const size_t stored = full || at_end ? extracted : extracted - 1;
    if (extracted > 0) any = true;
    // Past kMaxReportLineBytes the rest of the line is still consumed, so the next call starts at
    // the following line, but it is no longer appended.
    if (line.size() + stored > kMaxReportLineBytes) {
      too_long = true;
    } else {
      line.append(chunk.data(), stored);
    }
    if (full) {
      in.clear();
      continue;
    }
    // any is false only when nothing at all was extracted, at the end of input. An empty line
    // still extracts its line end and counts as a line.
    return any;
  }
}

// How deep arrays and objects nest in the JSON text line, counted up to limit + 1.
int Nesting(std::string_view line, int limit) {
  // Brackets inside JSON strings are ignored, and a backslash keeps the next character from ending
  // a string. "[[1]]" gives 2, and {"a":"[[["} gives 1. Counting stops as soon as depth passes
  // limit, so it returns at most limit + 1.
  int depth = 0, deepest = 0;
  bool in_text = false, escaped = false;
  for (const char c : line) {
    if (in_text) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The type a field of a record must have; null always stands for "none".
enum class FieldType { kText, kNumber, kBoolean, kObject, kTexts };

// A field's name and wanted type, with the nested fields of an object field. kDocumentFields uses
// this to check source and document one level down.
struct Field {
  const char* name;
  FieldType type;
  std::span<const Field> fields = {};  // of an object
};

constexpr Field kSourceFields[] = {{"kind", FieldType::kText},
                                   {"type", FieldType::kText},
                                   {"number", FieldType::kText},
                                   {"customer", FieldType::kText},
                                   {"currency", FieldType::kText}};
constexpr Field kCreatedFields[] = {
    {"type", FieldType::kText},          {"number", FieldType::kText},
    {"customer", FieldType::kText},      {"invoiceDate", FieldType::kText},
    {"dueDates", FieldType::kTexts},     {"lines", FieldType::kNumber},
    {"amount", FieldType::kNumber},      {"tax", FieldType::kNumber},
    {"localAmount", FieldType::kNumber}, {"localTax", FieldType::kNumber}};
constexpr Field kRunFields[] = {
    {"record", FieldType::kText},     {"format", FieldType::kNumber}, {"started", FieldType::kText},
    {"preview", FieldType::kBoolean}, {"program", FieldType::kText},  {"module", FieldType::kText},
    {"queue", FieldType::kText},      {"company", FieldType::kText},  {"user", FieldType::kText},
    {"database", FieldType::kText},   {"logSuffix", FieldType::kText}};
constexpr Field kDocumentFields[] = {{"record", FieldType::kText},
                                     {"seq", FieldType::kNumber},
                                     {"source", FieldType::kObject, kSourceFields},
                                     {"outcome", FieldType::kText},
                                     {"reason", FieldType::kText},
                                     {"reasonText", FieldType::kText},
                                     {"detail", FieldType::kText},
                                     {"error", FieldType::kText},
                                     {"document", FieldType::kObject, kCreatedFields}};
constexpr Field kLeftoverFields[] = {
    {"record", FieldType::kText},      {"type", FieldType::kText},  {"number", FieldType::kText},
    {"invoiceDate", FieldType::kText}, {"queue", FieldType::kText}, {"state", FieldType::kText}};
constexpr Field kEndFields[] = {{"record", FieldType::kText},     {"finished", FieldType::kText},
                                {"resultCode", FieldType::kText}, {"resultText", FieldType::kText},
                                {"error", FieldType::kText},      {"logFile", FieldType::kText}};
// Used for any other or missing kind: only "record" itself is checked.
constexpr Field kOtherFields[] = {{"record", FieldType::kText}};

const char* TypeWanted(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "a text";
    case FieldType::kNumber:
      return "a number";
    case FieldType::kBoolean:
      return "true or false";
    case FieldType::kObject:
      return "an object";
    case FieldType::kTexts:
      return "an array of texts";
  }
  return "";
}

std::string TypeFound(const json& value) {
  if (value.is_string()) return "a text";
  if (value.is_number()) return "a number";
  if (value.is_boolean()) return "true or false";
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  return "null";
}

bool HasType(const json& value, FieldType type) {
  switch (type) {
    case FieldType::kText:
      return value.is_string();
    case FieldType::kNumber:
      return value.is_number();
    case FieldType::kBoolean:
      return value.is_boolean();
    case FieldType::kObject:
      return value.is_object();
    case FieldType::kTexts:
      // An empty array passes, as does one whose elements are all strings.
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_string(); });
  }
  return false;
}

// The first field of object (path names it) whose value has a type other than its field's, as
// "field "source.currency" is a number; it must be a text"; empty when every field is right.
// Fields not listed are left to whoever reads them.
std::string WrongField(const json& object, std::span<const Field> fields, const std::string& path) {
  // Missing and null fields are skipped. Object fields are checked recursively, with path growing
  // by "name.", which gives messages such as "source.currency".
  for (const Field& f : fields) {
    const auto it = object.find(f.name);
    if (it == object.end() || it->is_null()) continue;
    const std::string name = path + f.name;
    if (!HasType(*it, f.type)) {
      return "field \"" + name + "\" is " + TypeFound(*it) + "; it must be " + TypeWanted(f.type);
    }
    if (f.type == FieldType::kObject) {
      if (std::string wrong = WrongField(*it, f.fields, name + "."); !wrong.empty()) return wrong;
    }
  }
  return "";
}

// An unknown kind is not an error here; only its "record" field is checked.
std::span<const Field> FieldsOf(std::string_view kind) {
  if (kind == "run") return kRunFields;
  if (kind == "document") return kDocumentFields;
  if (kind == "leftover") return kLeftoverFields;
  if (kind == "end") return kEndFields;
  return kOtherFields;
}

// A line of a report, checked.
struct ReportLine {
  // kEmpty also covers lines that Next passed over because they lack the hint.
  enum class Kind { kEmpty, kRecord, kNotAnObject } kind = Kind::kEmpty;
  json record;
  std::string problem;  // why a line is not an object
};

// Reads the lines of a report one at a time and checks each: a line that is not a JSON object
// comes back as such (only the last line may be one); anything else wrong raises Exception
// naming the source, the line and the field.
class ReportLines {
 public:
  // source is kept by reference, so the caller's string must outlive this object.
  ReportLines(std::istream& in, const std::string& source) : in_(in), source_(source) {}

  // The next line, or nullopt at the end of the input. With a hint, a line that holds neither
  // the hint nor an escape (which could spell it) is passed over as empty, unread: it cannot be
  // a record the caller looks for.
  std::optional<ReportLine> Next(std::string_view hint = {}) {
    bool too_long = false;
    if (!ReadLine(in_, text_, too_long)) return std::nullopt;
    ++number_;
    ReportLine out;
    if (too_long) {
      // kMaxReportLineBytes >> 20 states the limit in MiB. Fail raises, so a too-long line is
      // never parsed.
      Fail("is longer than " + std::to_string(kMaxReportLineBytes >> 20) +
           " MiB; no record of a run report is");
    }
    // Drops the \r of a CRLF line end before the empty check, so "\r" alone is an empty line.
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    if (text_.empty()) return out;
    if (!hint.empty() && text_.find(hint) == std::string::npos &&
        text_.find("\\u") == std::string::npos) {
      return out;
    }
    // The parser itself takes any depth, but copying and freeing a value go down one level at a
    // time, and a record nests 3 deep.
    if (Nesting(text_, kMaxReportNesting) > kMaxReportNesting) {
      Fail("nests arrays or objects more than " + std::to_string(kMaxReportNesting) +
           " deep; no record of a run report does");
    }
    // With exceptions off, invalid JSON comes back as a discarded value instead of throwing.
    out.record = json::parse(text_, nullptr, false);
    if (!out.record.is_object()) {
      out.kind = ReportLine::Kind::kNotAnObject;
      out.problem = out.record.is_discarded() ? "not JSON" : "a JSON value, not an object";
      // The value is cleared, so a line that is not an object carries no record, only problem.
      out.record = json();
      return out;
    }
    out.kind = ReportLine::Kind::kRecord;
    const auto kind = out.record.find("record");
    const std::string kind_text =
        kind != out.record.end() && kind->is_string() ? kind->get<std::string>() : "";
    // The record is checked against the fields of its kind. A document whose source.currency is 5
    // raises "line N (document record): field "source.currency" is a number; it must be a text".
    if (std::string wrong = WrongField(out.record, FieldsOf(kind_text), ""); !wrong.empty()) {
      Fail("(" + (kind_text.empty() ? std::string("a record") : kind_text + " record") +
           "): " + wrong);
    }
    return out;
  }

  // Counts every report line read, empty and skipped ones included, so it is the report line of
  // the line Next last returned.
  size_t Number() const { return number_; }

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception(source_ + ": line " + std::to_string(number_) + " " + what);
  }

 private:
  std::istream& in_;
  const std::string& source_;
  std::string text_;
  size_t number_ = 0;
};

std::string Kind(const json& record) {
  const auto it = record.find("record");
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

// 0 when object is not an object, or when the key is missing or not a number.
double Number(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0;
}

// What a checked record adds to the totals.
void Tally(ReportTotals& totals, const json& record, const std::string& kind) {
  // A leftover record adds its state as the outcome. A document adds its outcome, reason, currency
  // and the four amounts of its created document. Other kinds add nothing.
  if (kind == "leftover") {
    const std::string state = Text(record, "state");
    totals.Add(ReportTally{.record = kind, .outcome = state});
    return;
  }
  if (kind != "document") return;
  const std::string outcome = Text(record, "outcome"), reason = Text(record, "reason");
  const auto source = record.find("source");
  const std::string currency = source != record.end() ? Text(*source, "currency") : "";
  ReportTally tally{.record = kind, .outcome = outcome, .reason = reason, .currency = currency};
  if (const auto doc = record.find("document"); doc != record.end()) {
    tally.amount = Number(*doc, "amount");
    tally.tax = Number(*doc, "tax");
    tally.local_amount = Number(*doc, "localAmount");
    tally.local_tax = Number(*doc, "localTax");
  }
  totals.Add(tally);
}

// Writes text to write in pieces of about 64 KiB.
class PieceWriter {
 public:
  explicit PieceWriter(const std::function<void(std::string_view)>& write) : write_(write) {}
  ~PieceWriter() = default;
  PieceWriter& operator+=(std::string_view text) {
    buffer_ += text;
    // The buffer is handed on once it reaches 64 KiB. The destructor does not flush, so the caller
    // must call Flush at the end, as WriteReportHtml does.
    if (buffer_.size() >= (size_t{64} << 10)) Flush();
    return *this;
  }
  void Flush() {
    if (!buffer_.empty()) write_(buffer_);
    buffer_.clear();
  }

 private:
  // Kept by reference, so the function passed in must outlive the writer.
  const std::function<void(std::string_view)>& write_;
  std::string buffer_;
};

}  // namespace

// One pass over the whole input. Empty lines are skipped, the first record must be the run record,
// and every later record is tallied and counted by kind.
RunReportData ReadRunReport(std::istream& in, const std::string& source) {
  RunReportData r;
  ReportLines lines(in, source);
  std::string pending_error;
  size_t pending_line = 0;
  bool first = true;
  while (std::optional<ReportLine> line = lines.Next()) {
    if (line->kind == ReportLine::Kind::kEmpty) continue;
    if (!pending_error.empty()) {
      throw Exception(source + ": line " + std::to_string(pending_line) +
                      " is not a JSON object: " + pending_error);
    }
    if (line->kind == ReportLine::Kind::kNotAnObject) {
      // Only the last line may be incomplete: a run killed while writing it.
      pending_error = line->problem;
      pending_line = lines.Number();
      continue;
    }
    // The report line of the last record taken. The rereading helpers stop there, so a broken last
    // line is not read again.
    r.lines = lines.Number();
    const json& record = line->record;
    const std::string kind = Kind(record);
    if (first) {
      if (kind != "run") {
        throw Exception(source +
                        " is not a run report: its first record is not {\"record\":\"run\",...}" +
                        " (write one with tessary-batch run --report FILE)");
      }
      r.run = std::move(line->record);
      first = false;
      continue;
    }
    Tally(r.totals, record, kind);
    if (kind == "document") {
      ++r.documents;
      const std::string outcome = Text(record, "outcome");
      if (outcome == "rolledBack") ++r.rolled_back;
      if (outcome == "skipped") {
        const std::string key = Text(record, "reason");
        // Skip reasons keep the order in which they first appear, and the reasonText of the first
        // document with that reason.
        auto it = std::find_if(r.skip_reasons.begin(), r.skip_reasons.end(),
                               [&](const ReportSkipReason& reason) { return reason.key == key; });
        if (it == r.skip_reasons.end()) {
          r.skip_reasons.push_back({key, Text(record, "reasonText"), 0});
          it = r.skip_reasons.end() - 1;
        }
        ++it->count;
      }
    } else if (kind == "leftover") {
      ++r.leftovers;
      // leftover_states is a map, so the summary lists states in key order with their counts.
      ++r.leftover_states[Text(record, "state")];
    } else if (kind == "end") {
      r.end = std::move(line->record);
    }
  }
  // No record at all: either the input had only empty lines, or its only non-empty line was not an
  // object.
  if (first) {
    throw Exception(source + " is not a run report: " +
                    (pending_error.empty() ? "it is empty" : "its first line is not JSON"));
  }
  // cut_short is set only when a broken line was the last non-empty one.
  r.cut_short = !pending_error.empty();
  return r;
}

namespace {

// ForEachRecord, reading only the lines that hold hint (or an escape).
void ForEachRecordHolding(std::istream& in, const RunReportData& report, std::string_view kind,
                          std::string_view hint, const std::function<void(const json&)>& each) {
  // The stream is cleared of its end-of-input state before seeking back, and it must allow
  // seeking. A copy of standard input made by OpenReport does.
  in.clear();
  in.seekg(0);
  if (!in) throw Exception("the report cannot be read again from its start");
  // Declared before lines, which keeps a reference to it.
  const std::string source = "the report";
  ReportLines lines(in, source);
  // Stops after the report line of the last record the first pass took.
  while (lines.Number() < report.lines) {
    const std::optional<ReportLine> line = lines.Next(hint);
    if (!line) break;
    // The hint only narrows which lines are parsed, so the kind is still compared on the parsed
    // record.
    if (line->kind == ReportLine::Kind::kRecord && Kind(line->record) == kind) each(line->record);
  }
}

// Calls each for every rolled-back document of the report.
void ForEachRolledBack(std::istream& in, const RunReportData& report,
                       const std::function<void(const json&)>& each) {
  // "rolledBack" could appear in other text of a line, so the outcome is checked again on the
  // parsed record.
  ForEachRecordHolding(in, report, "document", "rolledBack", [&](const json& doc) {
    if (Text(doc, "outcome") == "rolledBack") each(doc);
  });
}

}  // namespace

void ForEachRecord(std::istream& in, const RunReportData& report, std::string_view kind,
                   const std::function<void(const json&)>& each) {
  // The kind doubles as the hint: for "document", lines that do not contain that word are not
  // parsed.
  ForEachRecordHolding(in, report, kind, kind, each);
}

void WriteReportSummary(std::istream& in, const RunReportData& r, std::ostream& out) {
  out << "Run:         " << RunLine(r.run) << "\n";
  if (IsPreview(r)) out << "Preview:     " << kPreviewNote << "\n";
  out << "Started:     " << Text(r.run, "started") << "\n";
  // No end record means the run was interrupted, and the finish line states how far the report
  // got.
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
  for (const ReportSkipReason& reason : r.skip_reasons) {
    // Each count is right-aligned in 6 columns, followed by the reason key and its text.
    out << "  skipped " << Pad(std::to_string(reason.count), 6, true) << "  " << reason.key << ": "
        << reason.text << "\n";
  }

  // The per-currency table is printed only when the totals hold at least one currency.
  const nlohmann::ordered_json totals = r.totals.ToJson();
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

  // Checked first, so the report is reread only when there is something to list.
  if (r.rolled_back > 0) {
    out << "\nRolled back:\n";
    ForEachRolledBack(in, r, [&](const json& doc) {
      const json source = doc.value("source", json::object());
      out << "  #" << Text(doc, "seq") << " " << SourceKind(source) << " " << SourceName(doc)
          << ", customer " << Text(source, "customer") << ": " << Text(doc, "error") << "\n";
    });
  }
  if (!r.leftover_states.empty()) {
    out << "\nDocuments of earlier runs:";
    for (const auto& [state, count] : r.leftover_states) out << " " << count << " " << state;
    out << "\n";
  }
}

// Every text taken from the report goes through Escape. The stream is reread once for each section
// that needs it, which is up to three passes after ReadRunReport.
void WriteReportHtml(std::istream& in, const RunReportData& r,
                     const std::function<void(std::string_view)>& write) {
  PieceWriter html(write);
  const std::string title = "Run report: " + RunLine(r.run);
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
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
    // Without an end record the facts table shows no finish, result or batch-log rows, only this
    // warning.
    html +=
        "<p class=\"warning\">" + Escape("The run did not finish: " + Interruption(r)) + ".</p>\n";
  }
  facts.push_back({"Documents", Outcomes(r.totals)});
  html += "<table class=\"facts\">\n<tbody>\n";
  for (const auto& row : facts) {
    html += "<tr><th>" + Escape(row[0]) + "</th><td>" + Escape(row[1]) + "</td></tr>\n";
  }
  html += "</tbody>\n</table>\n";

  if (!r.skip_reasons.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const ReportSkipReason& reason : r.skip_reasons)
      rows.push_back({reason.key, reason.text, std::to_string(reason.count)});
    // Column 2, the count, is right-aligned.
    html += "<h2>Skipped, by reason</h2>\n" + Table({"Reason", "Meaning", "Documents"}, rows, {2});
  }

  const nlohmann::ordered_json totals = r.totals.ToJson();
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

  if (r.rolled_back > 0) {
    html += "<h2>Rolled back</h2>\n" +
            TableHead({"#", "Kind", "Source", "Customer", "Document", "Error"}, {0});
    ForEachRolledBack(in, r, [&](const json& doc) {
      const json source = doc.value("source", json::object());
      html += Row({Text(doc, "seq"), SourceKind(source), SourceName(doc), Text(source, "customer"),
                   DocumentName(doc), Text(doc, "error")},
                  {0});
    });
    html += kTableEnd;
  }

  html += "<h2>Documents</h2>\n<table class=\"docs\">\n<thead><tr>";
  const std::vector<std::string> head = {
      "#",       "Kind",           "Source",   "Customer",     "Currency",
      "Outcome", "Reason / error", "Document", "Invoice date", "Due date",
      "Lines",   "Amount",         "Tax",      "Local amount", "Local tax"};
  for (size_t i = 0; i < head.size(); ++i) {
    // Columns 0 and 10 onwards (#, Lines and the amounts) are right-aligned.
    html +=
        std::string(i == 0 || i >= 10 ? "<th class=\"n\">" : "<th>") + Escape(head[i]) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  ForEachRecord(in, r, "document", [&](const json& doc) {
    const json source = doc.value("source", json::object());
    const json created = doc.value("document", json::object());
    const std::string outcome = Text(doc, "outcome");
    // Only the first entry of dueDates is shown, and only when it is a string.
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
        Amount(created.is_object() ? created.value("amount", json()) : json()),
        Amount(created.is_object() ? created.value("tax", json()) : json()),
        Amount(created.is_object() ? created.value("localAmount", json()) : json()),
        Amount(created.is_object() ? created.value("localTax", json()) : json())};
    // The row class is the outcome, so the style colours rolledBack and skipped rows.
    html += "<tr class=\"" + Escape(outcome) + "\">";
    for (size_t i = 0; i < cells.size(); ++i) {
      // Column 6 gets class "why", which lets the reason or error wrap while the other cells stay
      // on one line.
      const char* cls = i == 0 || i >= 10 ? " class=\"n\"" : i == 6 ? " class=\"why\"" : "";
      html += "<td" + std::string(cls) + ">" + Escape(cells[i]) + "</td>";
    }
    html += "</tr>\n";
  });
  html += "</tbody>\n</table>\n";

  if (r.leftovers > 0) {
    html += "<h2>Documents of earlier runs</h2>\n" +
            TableHead({"Document", "Invoice date", "Queue of its run", "State"}, {});
    ForEachRecord(in, r, "leftover", [&](const json& left) {
      html += Row({Text(left, "type") + "-" + Text(left, "number"), Text(left, "invoiceDate"),
                   Text(left, "queue"), Text(left, "state")});
    });
    html += kTableEnd;
  }
  html += "</body>\n</html>\n";
  // Without this final Flush, the last piece under 64 KiB would never reach write.
  html.Flush();
}

namespace {

// The report at file, or for "-" standard input kept in a temporary file without a name, since
// the report is read more than once.
std::ifstream OpenReport(const std::string& file) {
  if (file != "-") {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Exception("cannot read the report " + file + " (check the path)");
    return in;
  }
  std::string path = (ToOsPath(TemporaryDirectory()) / "tessary-report-XXXXXX").string();
  // mkstemp replaces the XXXXXX with a unique name and creates the file.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    throw Exception("cannot keep the report read from standard input in " + TemporaryDirectory() +
                    ": " + std::strerror(errno));
  }
  std::ifstream in(path, std::ios::binary);
  // The name is removed at once; the open stream keeps the file readable, and it disappears once
  // the stream closes.
  unlink(path.c_str());
  std::array<char, 65536> buffer;
  int error = 0;
  // Standard input is copied in 64 KiB pieces. Partial writes are retried for the rest of the
  // piece, EINTR is retried, and a write of 0 counts as EIO.
  while (error == 0 && std::cin.read(buffer.data(), buffer.size()).gcount() > 0) {
    std::string_view piece(buffer.data(), static_cast<size_t>(std::cin.gcount()));
    while (error == 0 && !piece.empty()) {
      const ssize_t n = write(fd, piece.data(), piece.size());
      if (n > 0) {
        piece.remove_prefix(static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        error = n == 0 ? EIO : errno;
      }
    }
  }
  // The descriptor is closed even when the copy failed, before the error is raised.
  close(fd);
  if (error != 0 || !in) {
    throw Exception("cannot keep the report read from standard input in " + TemporaryDirectory() +
                    ": " + std::strerror(error != 0 ? error : EIO));
  }
  return in;
}

}  // namespace

int RunReportCommand(const ReportArgs& args) {
  // The name used in messages and in the summary's first line.
  const std::string source = args.file == "-" ? "(standard input)" : args.file;
  std::ifstream in = OpenReport(args.file);
  // The whole report is read and checked first: a bad record stops the command before any of
  // the summary is printed.
  const RunReportData report = ReadRunReport(in, source);
  std::optional<ReplacementFile> page;
  if (args.html) {
    // A page that cannot be written whole leaves the file it would replace as it was.
    page.emplace(std::filesystem::absolute(*args.html));
    // The page is written before the summary so that writing it can fail first, but it is
    // committed only after the summary is printed.
    WriteReportHtml(in, report, [&](std::string_view piece) { page->Write(piece); });
  }
  std::cout << "Run report:  " << source << "\n";
  WriteReportSummary(in, report, std::cout);
  if (page) {
    // The replacement takes effect here with mode 0644. An exception before this point leaves any
    // existing file at that path unchanged.
    page->Commit(0644);
    std::cout << "\nHTML page:   " << *args.html << "\n";
  }
  return 0;
}

}  // namespace tessary::host
