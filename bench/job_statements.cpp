/*
 * Takes what a run of the invoice job executes for one receivable type and replays it for each
 * document on raw connections. MakeJobStatements sets up a TdmSorv07 on the registry's
 * installation and lets it prepare its batch. It builds the validator's and counter's four
 * statements itself, then stores each statement's engine-translated SQL with one Filler per
 * placeholder, taken from FillerOf. RunFloor prepares every statement once on the connection
 * RoleOf picks and walks the candidate documents. For each it reads the detail rows into a reused
 * Document, queries route, customer, serial, number and rate, and writes the document in one
 * transaction, with BindValues binding the Fillers in marker order.
 */
#include "job_statements.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "common/date_format.h"
#include "config/tessary_ini.h"
#include "dbaccess/engine.h"
#include "demo/demo_company.h"
#include "job/sorv07.h"
#include "platform/codepage.h"
#include "platform/ole_object.h"
#include "servers/detail/stand_in_server.h"

namespace tessary::bench {

// Kept in the order of the Head enum, since Head values index this array; RunFloor turns each name
// into a column position of the detail result once per run.
const char* const kHeadNames[kHeadColumns] = {
    "TG003", "CORP", "TG026", "CMA003", "TG011", "TG012", "TG016",  "TG017",  "TG039",  "TG040",
    "TG044", "PAY",  "TG060", "TG020",  "TG005", "MQ003", "CMA025", "CMA046", "CMA071", "TG004"};
// Indexed by the Line enum, so its order must match that enum exactly.
const char* const kLineNames[kLineColumns] = {"TH003", "TH035",  "TH036", "TH037", "TH038",
                                              "TH018", "IMA005", "TH008", "TH012", "TH025",
                                              "TH030", "TH004",  "TH005", "TH006", "TH009"};

// Serial length and number run on the validator's connection, local currency and rate on the
// counter's. Every other statement, kCandidates and kForget included, runs on the job's. RunFloor
// indexes its connections array with the result.
Role RoleOf(Stmt s) {
  switch (s) {
    case kSerialLength:
    case kNumber:
      return kValidatorRole;
    case kLocalCurrency:
    case kRate:
      return kCounterRole;
    default:
      return kJobRole;
  }
}

namespace {

using F = Filler;

// The meaning of index depends on from: a Head for kHead and kHeadNumber, a Line for the line
// kinds. Constant keeps only the pointer, which is why it is given string literals.
F FromHead(Head h) { return {F::kHead, h, ""}; }
F FromHeadNumber(Head h) { return {F::kHeadNumber, h, ""}; }
F LineText(Line l) { return {F::kLine, l, ""}; }
F LineNumber(Line l) { return {F::kLineNumber, l, ""}; }
F Constant(const char* text) { return {F::kConstant, 0, text}; }
F Of(F::From from, int index = 0) { return {from, index, ""}; }

// The values of the job's header insert by placeholder (header.cpp fills them so); the other
// header placeholders are empty texts, or 0 for the numeric columns.
const std::map<std::string, F>& HeaderValues() {
  // Built once, on first call, and shared by all later lookups. Header placeholders absent here
  // fall to kHeaderNumbers or to an empty text in FillerOf.
  static const std::map<std::string, F> values = {
      {"TA001", Of(F::kType)},      {"TA002", Of(F::kInvoice)},        {"TA003", Of(F::kDate)},
      {"TA004", FromHead(hCORP)},   {"TA005", FromHead(hTG026)},       {"TA008", FromHead(hCMA003)},
      {"TA009", FromHead(hTG011)},  {"TA010", Of(F::kRate)},           {"TA011", FromHead(hTG016)},
      {"TA012", FromHead(hTG017)},  {"TA013", Constant("N")},          {"TA014", Constant("N")},
      {"TA020", Of(F::kDate)},      {"TA021", Of(F::kDate)},           {"TA025", Constant("N")},
      {"TA026", Constant("N")},     {"TA033", FromHead(hTG039)},       {"TA036", FromHead(hTG040)},
      {"TA038", Of(F::kDate)},      {"TA040", FromHeadNumber(hTG044)}, {"TA043", FromHead(hPAY)},
      {"TA044", Of(F::kDate)},      {"TA045", Of(F::kDate)},           {"TA048", Constant("N")},
      {"TA052", FromHead(hTG060)},  {"TA053", Constant("N")},          {"TA022", FromHead(hTG020)},
      {"TA070", FromHead(hTG005)},  {"TA079", Of(F::kKind)},           {"TA080", FromHead(hCMA025)},
      {"TA081", FromHead(hCMA046)}, {"TA082", FromHead(hCMA071)},      {"TA097", FromHead(hTG004)}};
  return values;
}
// Header placeholders that are bound as the number 0 rather than as an empty text.
constexpr std::string_view kHeaderNumbers[] = {"TA017", "TA018", "TA029", "TA030", "TA028",
                                               "TA037", "TA041", "TA042", "TA046"};

// The line insert's values by placeholder (lines.cpp).
const std::map<std::string, F>& LineValues() {
  // Some columns feed two placeholders: lTH035 fills both TB017 and TB051, and lTH036 fills both
  // TB018 and TB052.
  static const std::map<std::string, F> values = {
      {"TB001", Of(F::kType)},       {"TB002", Of(F::kInvoice)},    {"TB003", Of(F::kLineNo)},
      {"TB004", Of(F::kKind)},       {"TB005", Of(F::kSourceType)}, {"TB006", Of(F::kSourceNumber)},
      {"TB007", LineText(lTH003)},   {"TB008", FromHead(hTG003)},   {"TB009", Of(F::kZero)},
      {"TB010", Of(F::kZero)},       {"TB012", Constant("N")},      {"TB015", Of(F::kOne)},
      {"TB017", LineNumber(lTH035)}, {"TB018", LineNumber(lTH036)}, {"TB019", LineNumber(lTH037)},
      {"TB020", LineNumber(lTH038)}, {"TB021", FromHead(hTG005)},   {"TB011", LineText(lTH018)},
      {"TB013", LineText(lIMA005)},  {"TB022", LineText(lTH008)},   {"TB023", LineText(lTH012)},
      {"TB024", LineText(lTH025)},   {"TB048", LineText(lTH030)},   {"TB051", LineNumber(lTH035)},
      {"TB052", LineNumber(lTH036)}, {"TB039", LineText(lTH004)},   {"TB040", LineText(lTH005)},
      {"TB041", LineText(lTH006)},   {"TB042", LineText(lTH009)}};
  return values;
}

// The filler of placeholder name of statement s; raises for a name the benchmark does not know,
// so that a changed statement is noticed rather than measured with wrong values.
F FillerOf(Stmt s, const std::string& name) {
  // Looks the name up in the given map and throws, naming the placeholder and the statement's
  // number, when it is missing.
  const auto known = [&](const std::map<std::string, F>& m) {
    const auto f = m.find(name);
    if (f == m.end()) {
      throw std::runtime_error("the benchmark has no value for placeholder " + name +
                               " of statement " + std::to_string(s));
    }
    return f->second;
  };
  switch (s) {
    case kDetail:
    // Both statements share one map holding the TG and TI names, so the placeholders of either one
    // resolve.
    case kLock:
      return known({{"TG001", Of(F::kSourceType)},
                    {"TG002", Of(F::kSourceNumber)},
                    {"TI001", Of(F::kSourceType)},
                    {"TI002", Of(F::kSourceNumber)}});
    case kLiveLines:
      return known({{"TB005", Of(F::kSourceType)}, {"TB006", Of(F::kSourceNumber)}});
    case kRoute:
      return known({{"MB001", FromHead(hTG060)}});
    case kCustomer:
      return known({{"MA001", FromHead(hCORP)}});
    case kSerialLength:
      return known({{"MQ001", Of(F::kType)}});
    // The three range placeholders get a default Filler, because RunFloor binds this statement by
    // position itself; MakeJobStatements checks that there are exactly four.
    case kNumber:  // LOW, HIGH and LEN follow from the serial length, bound by the programs
      return known({{"TA001", Of(F::kType)}, {"LOW", {}}, {"HIGH", {}}, {"LEN", {}}});
    case kLocalCurrency:
      return known({{"SY001", Constant("SYS003")}});
    case kRate:
      return known(
          {{"XR001", FromHead(hTG011)}, {"XR002", Constant("I")}, {"XR003", Of(F::kDate)}});
    // The only case that never throws: a known name takes its mapped value, a numeric column 0,
    // and anything else an empty text.
    case kHeader: {
      const auto f = HeaderValues().find(name);
      if (f != HeaderValues().end()) return f->second;
      if (std::find(std::begin(kHeaderNumbers), std::end(kHeaderNumbers), name) !=
          std::end(kHeaderNumbers)) {
        return Of(F::kZero);
      }
      return Constant("");
    }
    case kPending:
      return known({{"PD001", Constant("Sorv07")},
                    {"PD002", Of(F::kType)},
                    {"PD003", Of(F::kInvoice)},
                    {"PD004", Of(F::kDate)},
                    {"PD005", Constant("bench")},
                    {"PD006", Constant("Q0000001")}});
    case kForget:
      return known(
          {{"PD001", Constant("Sorv07")}, {"PD002", Of(F::kType)}, {"PD003", Of(F::kInvoice)}});
    case kLine:
      return known(LineValues());
    case kSums:
      return known({{"TB001", Of(F::kType)}, {"TB002", Of(F::kInvoice)}});
    case kTotals:
      return known({{"TA017", Of(F::kSum, 2)},
                    {"TA018", Of(F::kSum, 3)},
                    {"TA029", Of(F::kSum, 0)},
                    {"TA030", Of(F::kSum, 1)},
                    {"TA041", Of(F::kSum, 2)},
                    {"TA042", Of(F::kSum, 3)},
                    {"TA001", Of(F::kType)},
                    {"TA002", Of(F::kInvoice)}});
    // kCandidates never gets here, because its placeholders are skipped; any other statement with
    // a placeholder throws, since the map is empty.
    default:
      return known({});
  }
}

// Stands for the counter while the statements are made: the job reads the settings it is given.
class NoServer : public Object {
 public:
  // Every method call on this object goes to ThrowUnknownName with the method's name; no call
  // returns a value.
  Variant Invoke(std::string_view method, std::span<Variant>) override {
    ThrowUnknownName("bench", method);
  }
};

}  // namespace

// Opens the job's batch connection from TTessaryIniS with code page 936 and gives the job fixed
// company, user, audit date and system settings. It then calls InitBatch, CheckBatch, PrepareBatch
// and ResolvePrefix in that order, before any query text is read.
JobStatements MakeJobStatements(std::string_view receivable_type) {
  const TTessaryIniS ini;
  TdmSorv07 job;
  job.dbBatch.SetConnectionString(ini.GetConnectionString());
  job.dbBatch.SetCodePage(936);
  job.dbBatch.Open();
  job.CompanyID = "DEMO";
  job.UserID = "ADMIN";
  job.UserGroup = "SYS";
  job.CompanyDB = "DEMO";
  job.AuditDate = "20240331120000000";
  job.Counter = Variant(ObjectPtr(std::make_shared<NoServer>()));
  job.SysSettings =
      std::vector<std::pair<std::string, std::string>>{{"SYS003", "NTD"}, {"SYS013", "20240229"}};
  // JobOptions is element 3 of the demo's run parameters for this receivable type.
  job.JobOptions = demo::RunParams(receivable_type)[3];
  job.InitBatch();
  // A failed check stops the benchmark with the job's own result text, converted to UTF-8.
  if (!job.CheckBatch()) throw std::runtime_error(ToUtf8(job.ResultText));
  job.PrepareBatch();
  job.ResolvePrefix("All");
  db::Engine& engine = job.dbBatch.engine();
  JobStatements out;
  // Stores the query's text as the engine translates it, converted from code page 936 to UTF-8.
  // Fillers follow in the query's parameter order, the order BindValues binds them by position.
  // kCandidates gets no fillers, because RunFloor executes it unbound.
  const auto made = [&](Stmt s, db::TVlADOQuery& q) {
    out[s].sql = CodePageToUtf8(engine.Translate(q.SQLText()), 936);
    if (s == kCandidates) return;
    for (int i = 0; i < q.GetParamsCount(); ++i) {
      out[s].values.push_back(FillerOf(s, q.GetParam(i).Name()));
    }
  };
  // The servers' statements, built as the servers build them (validator_server.cpp,
  // counter_server.cpp).
  const std::string company(demo::kCompanyId);
  // Table names are qualified with the demo company's id, in the same way for all four server
  // statements.
  const auto table = [&](std::string_view name) { return detail::QualifiedTable(company, name); };
  db::TVlADOQuery serial("serial", &job.dbBatch), number("number", &job.dbBatch),
      local("local", &job.dbBatch), rate("rate", &job.dbBatch);
  // The named placeholders here (MQ001, LOW, HIGH, LEN, SY001, XR001..XR003) are the ones FillerOf
  // maps for these statements.
  serial.SetSQLText("SELECT MQ006 FROM " + table("CMSMQ") + " WHERE MQ001=:MQ001");
  number.SetSQLText("SELECT TOP 1 TA002 FROM " + table("ACRTA") +
                    " WHERE TA001=:TA001 AND TA002 BETWEEN :LOW AND :HIGH AND len(TA002)=:LEN "
                    "ORDER BY TA002 DESC");
  local.SetSQLText("SELECT SY002 FROM " + table("CMSSY") + " WHERE SY001=:SY001");
  rate.SetSQLText("SELECT TOP 1 XR004 FROM " + table("CMSXR") +
                  " WHERE XR001=:XR001 AND XR002=:XR002 AND XR003<=:XR003 ORDER BY XR003 DESC");
  made(kCandidates, job.qryMain);
  made(kDetail, job.qryTemp);
  made(kRoute, job.qryMTPMB);
  made(kCustomer, job.qryTemp1);
  made(kSerialLength, serial);
  made(kNumber, number);
  made(kLocalCurrency, local);
  made(kRate, rate);
  made(kLock, job.LockCOPTG);
  made(kLiveLines, job.SelectLiveLines);
  made(kHeader, job.qryInsert1);
  made(kPending, job.InsertPending);
  made(kLine, job.qryInsert2);
  made(kSums, job.SumACRTB);
  made(kTotals, job.UpdateACRTA);
  made(kForget, job.DeletePending);
  // RunFloor binds the number statement's markers 0 to 3 directly, so any other count would bind
  // wrongly.
  if (out[kNumber].values.size() != 4) {
    throw std::runtime_error("the validator's number statement has " +
                             std::to_string(out[kNumber].values.size()) +
                             " placeholders, the benchmark knows 4");
  }
  return out;
}

namespace {

// The values of the document at hand, in buffers that keep their size from one to the next.
struct Document {
  // The strings are assigned, not rebuilt, for each document, so their buffers keep the capacity
  // of earlier documents.
  std::string source_type, source_number, invoice, kind, line_no;
  std::array<std::string, kHeadColumns> head;
  // Never shrinks; only the first line_count entries belong to the current document.
  std::vector<std::array<std::string, kLineColumns>> lines;  // grows to the most lines seen
  int line_count = 0;
  // rate stays 1 for the local currency; sums come from the kSums query and feed the kTotals
  // fillers, indexed 0 to 3.
  double rate = 1, sums[4] = {0, 0, 0, 0};
};

// Binds the values of statement js to s by position; line is the line at hand (kLine).
void BindValues(RawStatement& s, const JobStatement& js, const Document& d, std::string_view type,
                std::string_view date, int line = 0) {
  // Each filler binds exactly one marker, so at runs from 0 up to the number of values.
  int at = 0;
  for (const Filler& f : js.values) {
    switch (f.from) {
      case Filler::kConstant:
        s.Bind(at, std::string_view(f.text));
        break;
      case Filler::kZero:
        s.Bind(at, 0.0);
        break;
      case Filler::kOne:
        s.Bind(at, 1.0);
        break;
      case Filler::kHead:
        s.Bind(at, std::string_view(d.head[f.index]));
        break;
      case Filler::kHeadNumber:
        // strtod gives 0 for a text with no leading number, including an empty column.
        s.Bind(at, std::strtod(d.head[f.index].c_str(), nullptr));
        break;
      case Filler::kLine:
        // line selects the row for kLine fillers; it is 0 for every statement bound without one.
        s.Bind(at, std::string_view(d.lines[line][f.index]));
        break;
      case Filler::kLineNumber:
        s.Bind(at, std::strtod(d.lines[line][f.index].c_str(), nullptr));
        break;
      case Filler::kType:
        s.Bind(at, type);
        break;
      case Filler::kInvoice:
        s.Bind(at, std::string_view(d.invoice));
        break;
      case Filler::kDate:
        s.Bind(at, date);
        break;
      case Filler::kLineNo:
        s.Bind(at, std::string_view(d.line_no));
        break;
      case Filler::kRate:
        s.Bind(at, d.rate);
        break;
      case Filler::kKind:
        s.Bind(at, std::string_view(d.kind));
        break;
      case Filler::kSum:
        s.Bind(at, d.sums[f.index]);
        break;
      case Filler::kSourceType:
        s.Bind(at, std::string_view(d.source_type));
        break;
      case Filler::kSourceNumber:
        s.Bind(at, std::string_view(d.source_number));
        break;
    }
    ++at;
  }
}

// True when the lengths match and the texts are equal ignoring ASCII case: "ab1" and "AB1" match,
// while "ab" and "ab " do not.
bool SameAsciiText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Only spaces are stripped, at both ends; tabs and other blanks are kept.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int RunFloor(RawConnection* connections[3], const JobStatements& js,
             std::string_view receivable_type, std::string_view number_date) {
  // Each statement is prepared once, on its role's connection, and bound and executed again for
  // every document.
  std::array<std::unique_ptr<RawStatement>, kStatementCount> st;
  for (int s = 0; s < kStatementCount; ++s) {
    st[s] = connections[RoleOf(static_cast<Stmt>(s))]->Prepare(js[s].sql);
  }
  RawConnection& job = *connections[kJobRole];
  const std::string type(receivable_type), date(demo::kInvoiceDate), prefix(number_date);
  const std::string company(demo::kCompanyId);

  // The candidate list is read in full and its statement closed before the loop over documents
  // starts.
  std::vector<std::pair<std::string, std::string>> candidates;
  st[kCandidates]->Execute();
  while (st[kCandidates]->Next()) {
    candidates.emplace_back(st[kCandidates]->Text(1), st[kCandidates]->Text(2));
  }
  st[kCandidates]->Close();
  // The counter reads the local currency at its first rate of the run.
  std::string local_currency;
  bool local_read = false;

  Document d;
  // Column positions are looked up on the first document that has detail rows and reused for all
  // later ones.
  std::array<int, kHeadColumns> head_at{};
  std::array<int, kLineColumns> line_at{};
  // Staying at -1 until the first route query, this also marks that the detail column positions
  // have not yet been looked up.
  int route_company_at = -1;
  std::string low, high;
  std::vector<std::string> invoices;
  invoices.reserve(candidates.size());
  for (const auto& [source_type, source_number] : candidates) {
    d.source_type = source_type;
    d.source_number = source_number;
    RawStatement& detail = *st[kDetail];
    BindValues(detail, js[kDetail], d, type, date);
    detail.Execute();
    // A source document with no detail rows is skipped and gets no invoice.
    if (!detail.Next()) {
      detail.Close();
      continue;
    }
    if (route_company_at < 0) {
      for (int c = 0; c < kHeadColumns; ++c) head_at[c] = detail.Column(kHeadNames[c]);
      for (int c = 0; c < kLineColumns; ++c) line_at[c] = detail.Column(kLineNames[c]);
    }
    for (int c = 0; c < kHeadColumns; ++c) d.head[c].assign(detail.Text(head_at[c]));
    d.line_count = 0;
    // The first row was already fetched by the check above. Every row adds a line, and the header
    // values come from the first row only.
    do {
      if (static_cast<size_t>(d.line_count) == d.lines.size()) d.lines.emplace_back();
      auto& line = d.lines[d.line_count++];
      for (int c = 0; c < kLineColumns; ++c) line[c].assign(detail.Text(line_at[c]));
    } while (detail.Next());
    detail.Close();
    // A document with MQ003 equal to "28" becomes kind "1"; every other value gives "2".
    d.kind = d.head[hMQ003] == "28" ? "1" : "2";

    RawStatement& route = *st[kRoute];
    BindValues(route, js[kRoute], d, type, date);
    route.Execute();
    if (route_company_at < 0) route_company_at = route.Column("MB011");
    // Documents whose route has no row, or whose trimmed MB011 is not the demo company, are
    // skipped before anything is written.
    const bool ours = route.Next() && Trimmed(route.Text(route_company_at)) == company;
    route.Close();
    if (!ours) continue;
    RawStatement& customer = *st[kCustomer];
    BindValues(customer, js[kCustomer], d, type, date);
    customer.Execute();
    // The customer's first row is fetched and its values are not kept.
    customer.Next();
    customer.Close();

    // The validator: the serial length, then the highest number of the date.
    RawStatement& serial = *st[kSerialLength];
    BindValues(serial, js[kSerialLength], d, type, date);
    serial.Execute();
    // A missing row or a width of zero or less stops the run with an error.
    const int width = serial.Next() ? static_cast<int>(serial.Number(0)) : 0;
    serial.Close();
    if (width <= 0) throw std::runtime_error("receivable type " + type + " has no serial length");
    RawStatement& number = *st[kNumber];
    // With prefix "20240331" and width 4, low is "202403310000", high is "202403319999", and LEN
    // is bound as 12.
    low.assign(prefix).append(width, '0');
    high.assign(prefix).append(width, '9');
    number.Bind(0, std::string_view(type));
    number.Bind(1, std::string_view(low));
    number.Bind(2, std::string_view(high));
    number.Bind(3, static_cast<int64_t>(prefix.size() + width));
    number.Execute();
    // The highest number found loses its prefix and is parsed, then incremented: "202403310042"
    // gives 42 + 1 = 43. With no row the count starts at 1.
    const int64_t next =
        number.Next()
            ? std::strtoll(std::string(number.Text(0).substr(prefix.size())).c_str(), nullptr, 10) +
                  1
            : 1;
    number.Close();
    d.invoice.assign(prefix).append(PadNumber(width, next));

    // The counter: the rate of a foreign currency.
    if (!local_read) {
      RawStatement& local = *st[kLocalCurrency];
      BindValues(local, js[kLocalCurrency], d, type, date);
      local.Execute();
      if (local.Next()) local_currency.assign(Trimmed(local.Text(0)));
      local.Close();
      local_read = true;
    }
    d.rate = 1;
    const std::string_view currency = Trimmed(d.head[hTG011]);
    // The rate is queried only for a non-empty currency that differs from the local one; a missing
    // rate stops the run.
    if (!(currency.empty() || currency == local_currency)) {
      RawStatement& rate = *st[kRate];
      BindValues(rate, js[kRate], d, type, date);
      rate.Execute();
      if (!rate.Next()) throw std::runtime_error("no exchange rate for " + d.head[hTG011]);
      d.rate = rate.Number(0);
      rate.Close();
    }

    // The validator and counter queries have already run on their own connections, outside this
    // transaction, which covers only the job's writes for this document.
    job.Begin();
    RawStatement& lock = *st[kLock];
    BindValues(lock, js[kLock], d, type, date);
    lock.Execute();
    // The lock's rows are fetched to the end and discarded.
    while (lock.Next()) {
    }
    lock.Close();
    RawStatement& live = *st[kLiveLines];
    BindValues(live, js[kLiveLines], d, type, date);
    live.Execute();
    // Any live line whose text equals a current line's TH003, ignoring case, aborts the run.
    while (live.Next()) {
      const std::string_view taken = live.Text(0);
      for (int l = 0; l < d.line_count; ++l) {
        if (SameAsciiText(d.lines[l][lTH003], taken)) {
          throw std::runtime_error("lines of " + source_type + "-" + source_number +
                                   " were invoiced meanwhile");
        }
      }
    }
    live.Close();
    BindValues(*st[kHeader], js[kHeader], d, type, date);
    st[kHeader]->Execute();
    BindValues(*st[kPending], js[kPending], d, type, date);
    st[kPending]->Execute();
    // Line numbers are 1-based and padded to 4 digits with PadNumber.
    for (int l = 0; l < d.line_count; ++l) {
      d.line_no = PadNumber(4, l + 1);
      BindValues(*st[kLine], js[kLine], d, type, date, l);
      st[kLine]->Execute();
    }
    RawStatement& sums = *st[kSums];
    BindValues(sums, js[kSums], d, type, date);
    sums.Execute();
    // Exactly one row is expected; its four numbers become the totals bound into the kTotals
    // update.
    sums.Next();
    for (int c = 0; c < 4; ++c) d.sums[c] = sums.Number(c);
    sums.Close();
    BindValues(*st[kTotals], js[kTotals], d, type, date);
    st[kTotals]->Execute();
    // Each document commits on its own, and its number is kept for the final deletion.
    job.Commit();
    invoices.push_back(d.invoice);
  }
  // With no documents written, no transaction is opened.
  if (invoices.empty()) return 0;
  // All pending records of the run are deleted in a single transaction after the last document.
  job.Begin();
  for (const std::string& invoice : invoices) {
    d.invoice = invoice;
    BindValues(*st[kForget], js[kForget], d, type, date);
    st[kForget]->Execute();
  }
  job.Commit();
  return static_cast<int>(invoices.size());
}

}  // namespace tessary::bench
