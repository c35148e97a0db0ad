/*
 * Writes a JSON Lines run report and keeps totals over its records. ReportFile opens its target in
 * Begin and writes the "run" record there. Each module record then goes through WriteRecord, which
 * counts it in ReportTotals before writing it, and End writes the "end" record carrying those
 * totals. Every line passes through WriteLine, which flushes per line; after the first failed
 * write it keeps the reason in Error and drops all later lines.
 */
#include "host/run_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/exception.h"

namespace tessary::host {
namespace {

// Sums are kept in long double and rounded to six decimals only for output; for example, 0.1 plus
// 0.2 is written as 0.3.
double Rounded(long double sum) { return static_cast<double>(std::round(sum * 1e6L) / 1e6L); }

// A missing or non-numeric field counts as 0, so a malformed amount never stops the totals.
double Number(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0;
}

// A text that is not UTF-8 is written with replacement characters rather than lost.
std::string Dump(const nlohmann::ordered_json& record) {
  // Indent -1 keeps the record on one line, and ensure_ascii false writes UTF-8 as it is instead
  // of escaping it.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Text(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Documents count under every outcome, but only committed ones add to the per-currency sums.
// Submissions count only when failed, and records of any other kind add nothing.
void ReportTotals::Add(const ReportTally& t) {
  if (t.record == "submission") {
    if (t.outcome == "failed") ++submissions_failed_;
    return;
  }
  if (t.record == "leftover") {
    ++leftovers_[std::string(t.outcome)];
    return;
  }
  if (t.record != "document") return;
  ++documents_;
  ++outcomes_[std::string(t.outcome)];
  if (t.outcome == "skipped") ++skip_reasons_[std::string(t.reason)];
  if (t.outcome != "committed") return;
  Sums& sums = currencies_[std::string(t.currency)];
  ++sums.documents;
  sums.amount += t.amount;
  sums.tax += t.tax;
  sums.local_amount += t.local_amount;
  sums.local_tax += t.local_tax;
}

// A leftover record carries its state where other records carry an outcome, so the state is
// counted as the outcome.
void ReportTotals::Add(const nlohmann::ordered_json& record) {
  if (!record.is_object()) return;
  const std::string kind = Text(record, "record");
  if (kind == "leftover") {
    const std::string state = Text(record, "state");
    Add({.record = kind, .outcome = state});
    return;
  }
  const std::string outcome = Text(record, "outcome"), reason = Text(record, "reason");
  const auto source = record.find("source");
  // Without "source" or its "currency" the currency is the empty text, which still becomes a key
  // of its own in the sums.
  const std::string currency = source != record.end() ? Text(*source, "currency") : "";
  ReportTally tally{.record = kind, .outcome = outcome, .reason = reason, .currency = currency};
  const auto doc = record.find("document");
  if (doc != record.end() && doc->is_object()) {
    tally.amount = Number(*doc, "amount");
    tally.tax = Number(*doc, "tax");
    tally.local_amount = Number(*doc, "localAmount");
    tally.local_tax = Number(*doc, "localTax");
  }
  Add(tally);
}

// find is used so that an unseen outcome reads as 0 without adding a key.
int ReportTotals::Count(std::string_view outcome) const {
  const auto it = outcomes_.find(std::string(outcome));
  return it == outcomes_.end() ? 0 : it->second;
}

nlohmann::ordered_json ReportTotals::ToJson() const {
  nlohmann::ordered_json currencies = nlohmann::ordered_json::object();
  for (const auto& [currency, s] : currencies_) {
    currencies[currency] = {{"documents", s.documents},
                            {"amount", Rounded(s.amount)},
                            {"tax", Rounded(s.tax)},
                            {"localAmount", Rounded(s.local_amount)},
                            {"localTax", Rounded(s.local_tax)}};
  }
  // The three counts are always written, even at zero. Documents with any other outcome add to
  // "documents" but to none of the counts.
  nlohmann::ordered_json j = {{"documents", documents_},
                              {"counts",
                               {{"committed", Count("committed")},
                                {"rolledBack", Count("rolledBack")},
                                {"skipped", Count("skipped")}}},
                              {"skipReasons", skip_reasons_},
                              {"currencies", std::move(currencies)}};
  if (!leftovers_.empty()) j["leftovers"] = leftovers_;
  if (submissions_failed_ > 0) j["approvalsFailed"] = submissions_failed_;
  return j;
}

std::string IsoTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime writes the offset as +0800; ISO 8601 text carries it as +08:00.
  std::string out = text;
  // For example, "+0800" becomes "+08:00"; the size guard skips a text too short to end in an
  // offset.
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

ReportFile::ReportFile(const std::string& target) : target_(target) {}

// The fd is owned from here on: it is closed here when fdopen fails, and otherwise by fclose when
// owned_ is released.
ReportFile::ReportFile(const std::string& path, int fd) : target_(path) {
  owned_.reset(::fdopen(fd, "wb"));
  if (!owned_) {
    ::close(fd);
    throw Exception("cannot write the report " + path + ": " + std::strerror(errno));
  }
}

void ReportFile::Begin(const nlohmann::ordered_json& run) {
  // An fd given to the constructor takes precedence over the target name. "-" writes to standard
  // output, which is never closed.
  if (owned_) {
    out_ = owned_.get();
  } else if (target_ == "-") {
    out_ = stdout;
  } else {
    std::error_code ec;
    // An error during this check counts as "not a directory" and is left for open to report.
    if (std::filesystem::is_directory(target_, ec)) {
      throw Exception("--report " + target_ + ": that is a directory; name a file");
    }
    // O_NOFOLLOW: a symbolic link at the name is refused, so that the run never overwrites the
    // file it points to.
    const int fd =
        ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP) {
      throw Exception("--report " + target_ +
                      ": that is a symbolic link, and a report is never written through one; "
                      "name a plain file, or remove the link");
    }
    if (fd >= 0) owned_.reset(::fdopen(fd, "wb"));
    if (!owned_) {
      // errno is saved before close, which may change it.
      const int code = errno;
      if (fd >= 0) ::close(fd);
      throw Exception("--report " + target_ + ": cannot create the file: " + std::strerror(code));
    }
    out_ = owned_.get();
  }
  nlohmann::ordered_json record = {
      {"record", "run"}, {"format", 1}, {"started", IsoTime(std::time(nullptr))}};
  // Fields of run with the same names replace record, format or started, and ordered_json keeps
  // those three first.
  record.update(run);
  WriteLine(Dump(record));
}

void ReportFile::WriteRecord(std::string_view json, const ReportTally& tally) noexcept {
  try {
    // The record is counted before it is written, so the totals include it even when its line is
    // lost to a failed write.
    totals_.Add(tally);
    std::string line(json);
    // One record, one line: outside texts a line break is only white space.
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    WriteLine(line);
  } catch (const std::exception& e) {
    // Only the first failure is kept, and nothing escapes to the module that called this noexcept
    // method.
    if (error_.empty()) error_ = e.what();
  }
}

void ReportFile::End(const nlohmann::ordered_json& end) {
  nlohmann::ordered_json record = {{"record", "end"}, {"finished", IsoTime(std::time(nullptr))}};
  record.update(end);
  // The totals are applied last, so a totals key such as "documents" overrides a field of end with
  // the same name.
  record.update(totals_.ToJson());
  WriteLine(Dump(record));
}

void ReportFile::WriteLine(const std::string& line) {
  // Lines sent before Begin, or after a failed write, are dropped without a message.
  if (out_ == nullptr) return;
  // A line at a time, so that a killed run leaves whole lines.
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() ||
      std::fputc('\n', out_) == EOF || std::fflush(out_) != 0) {
    if (error_.empty()) {
      error_ = "cannot write the report " + target_ + ": " + std::strerror(errno);
    }
    out_ = nullptr;  // the rest would be as incomplete
  }
}

}  // namespace tessary::host
