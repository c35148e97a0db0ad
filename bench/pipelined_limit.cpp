// The hand-written limit on PostgreSQL: the job's statements and transactions as a well-made
// libpq program runs them. Every statement is prepared once; values go as text straight from
// the rows read (no conversion); and in pipeline mode the statements whose results nobody
// needs before the next read go out together, so that a document takes two round trips:
//   1. the previous document's totals update and COMMIT, this document's route, customer,
//      serial length, number and exchange rate, and the next document's detail;
//   2. BEGIN, the lock, the re-read of the invoiced lines, the header, the VLTPD record, the
//      lines and the line sums.
// The number read takes the serial length read one round trip before; when the serial length
// read with it differs, the number is read again. The re-read of the invoiced lines is checked
// once its result is in: lines invoiced meanwhile roll the document back.

#include <libpq-fe.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date_format.h"
#include "demo/demo_company.h"
#include "job_statements.h"

namespace tessary::bench {
namespace {

struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, Clear>;

struct Finish {
  void operator()(PGconn* c) const { PQfinish(c); }
};

class Pipeline {
 public:
  explicit Pipeline(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_.get()) != CONNECTION_OK) Fail("connect");
  }
  PGconn* get() const { return conn_.get(); }

  void Prepare(int id, const std::string& sql) {
    const Result r(PQprepare(get(), Name(id).c_str(), DollarMarkers(sql).c_str(), 0, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail("prepare " + sql, r.get());
  }
  // Runs a prepared statement outside the pipeline and returns its rows.
  Result Exec(int id, int count, const char* const* values) {
    Result r(PQexecPrepared(get(), Name(id).c_str(), count, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail("statement " + Name(id), r.get());
    return r;
  }
  void Enter() {
    if (PQenterPipelineMode(get()) != 1) Fail("pipeline mode");
  }
  void Send(int id, int count, const char* const* values) {
    if (PQsendQueryPrepared(get(), Name(id).c_str(), count, values, nullptr, nullptr, 0) != 1) {
      Fail("send " + Name(id));
    }
  }
  void Send(const char* command) {
    if (PQsendQueryParams(get(), command, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
      Fail(std::string("send ") + command);
    }
  }
  void Sync() {
    if (PQpipelineSync(get()) != 1) Fail("sync");
  }
  // The result of the next statement sent.
  Result Take(ExecStatusType expected) {
    Result r(PQgetResult(get()));
    if (!r || PQresultStatus(r.get()) != expected) Fail("result", r.get());
    const Result end(PQgetResult(get()));  // each statement's results end with a null
    if (end) Fail("result end", end.get());
    return r;
  }
  void TakeSync() {
    const Result r(PQgetResult(get()));
    if (!r || PQresultStatus(r.get()) != PGRES_PIPELINE_SYNC) Fail("sync", r.get());
  }

 private:
  static std::string Name(int id) { return "s" + std::to_string(id); }
  [[noreturn]] void Fail(const std::string& what, const PGresult* r = nullptr) const {
    const char* message = r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(get());
    throw std::runtime_error("libpq: " + what + ": " + (message != nullptr ? message : ""));
  }
  std::unique_ptr<PGconn, Finish> conn_;
};

// Fills values with the statement's texts: detail row 0 for the header, row line for a line.
struct Values {
  const char* type;
  const char* date;
  const char* invoice = "";
  const char* rate = "1";
  const char* kind = "2";
  const char* source_type = "";
  const char* source_number = "";
  const char* line_no = "";
  const char* sums[4] = {"0", "0", "0", "0"};
  const PGresult* detail = nullptr;
  const int* head_at = nullptr;
  const int* line_at = nullptr;
};

int Fill(const JobStatement& js, const Values& v, int line, const char** out) {
  int at = 0;
  for (const Filler& f : js.values) {
    const char* value = "";
    switch (f.from) {
      case Filler::kConstant:
        value = f.text;
        break;
      case Filler::kZero:
        value = "0";
        break;
      case Filler::kOne:
        value = "1";
        break;
      case Filler::kHead:
      case Filler::kHeadNumber:
        value = PQgetvalue(v.detail, 0, v.head_at[f.index]);
        break;
      case Filler::kLine:
      case Filler::kLineNumber:
        value = PQgetvalue(v.detail, line, v.line_at[f.index]);
        break;
      case Filler::kType:
        value = v.type;
        break;
      case Filler::kInvoice:
        value = v.invoice;
        break;
      case Filler::kDate:
        value = v.date;
        break;
      case Filler::kLineNo:
        value = v.line_no;
        break;
      case Filler::kRate:
        value = v.rate;
        break;
      case Filler::kKind:
        value = v.kind;
        break;
      case Filler::kSum:
        value = v.sums[f.index];
        break;
      case Filler::kSourceType:
        value = v.source_type;
        break;
      case Filler::kSourceNumber:
        value = v.source_number;
        break;
    }
    out[at++] = value;
  }
  return at;
}

std::string_view Trimmed(const char* text) {
  std::string_view s(text);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int RunPipelined(const std::string& conninfo, const JobStatements& js,
                 std::string_view receivable_type, std::string_view number_date) {
  Pipeline p(conninfo);
  for (int s = 0; s < kStatementCount; ++s) p.Prepare(s, js[s].sql);
  const std::string type(receivable_type), date(demo::kInvoiceDate), prefix(number_date);
  const std::string company(demo::kCompanyId);
  const char* values[128];

  // Before the documents, one at a time: the candidates and the local currency.
  std::vector<std::pair<std::string, std::string>> candidates;
  {
    const Result r = p.Exec(kCandidates, 0, nullptr);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      candidates.emplace_back(PQgetvalue(r.get(), i, 1), PQgetvalue(r.get(), i, 2));
    }
  }
  Values v{type.c_str(), date.c_str()};
  values[0] = "SYS003";
  std::string local_currency;
  {
    const Result r = p.Exec(kLocalCurrency, Fill(js[kLocalCurrency], v, 0, values), values);
    if (PQntuples(r.get()) > 0) local_currency = Trimmed(PQgetvalue(r.get(), 0, 0));
  }
  p.Enter();

  const size_t n = candidates.size();
  std::vector<std::string> invoices;
  invoices.reserve(n);
  int head_at[kHeadColumns], line_at[kLineColumns];
  bool columns_found = false;
  int route_company_at = -1;
  int width = 0;  // the serial length read last
  std::string low, high, length, invoice, line_no;

  const auto send_detail = [&](size_t i) {
    Values d = v;
    d.source_type = candidates[i].first.c_str();
    d.source_number = candidates[i].second.c_str();
    p.Send(kDetail, Fill(js[kDetail], d, 0, values), values);
  };
  const auto send_number = [&] {
    low.assign(prefix).append(width, '0');
    high.assign(prefix).append(width, '9');
    length = std::to_string(prefix.size() + width);
    const char* number[] = {type.c_str(), low.c_str(), high.c_str(), length.c_str()};
    p.Send(kNumber, 4, number);
  };
  const auto read_width = [&](const Result& r) {
    const int w = PQntuples(r.get()) > 0 ? std::atoi(PQgetvalue(r.get(), 0, 0)) : 0;
    if (w <= 0) throw std::runtime_error("receivable type " + type + " has no serial length");
    return w;
  };

  // The first detail and the serial length.
  Result current, sums;
  size_t i = 0;
  bool have = false;
  if (n > 0) {
    send_detail(0);
    p.Send(kSerialLength, Fill(js[kSerialLength], v, 0, values), values);
    p.Sync();
    current = p.Take(PGRES_TUPLES_OK);
    width = read_width(p.Take(PGRES_TUPLES_OK));
    p.TakeSync();
    have = true;
  }
  enum { kNoTail, kCommit, kRollback } tail = kNoTail;
  std::string tail_invoice;
  for (;;) {
    // Round trip 1.
    const bool doc = have && PQntuples(current.get()) > 0;
    const size_t next = have ? i + 1 : i;
    const bool read_next = next < n;
    if (tail == kNoTail && !doc && !read_next) break;
    if (tail == kCommit) {
      Values t = v;
      t.invoice = tail_invoice.c_str();
      for (int c = 0; c < 4; ++c) t.sums[c] = PQgetvalue(sums.get(), 0, c);
      p.Send(kTotals, Fill(js[kTotals], t, 0, values), values);
      p.Send("COMMIT");
    } else if (tail == kRollback) {
      p.Send("ROLLBACK");
    }
    Values d = v;
    if (doc) {
      if (!columns_found) {
        for (int c = 0; c < kHeadColumns; ++c) {
          head_at[c] = PQfnumber(current.get(), kHeadNames[c]);
          if (head_at[c] < 0) throw std::runtime_error(std::string("no column ") + kHeadNames[c]);
        }
        for (int c = 0; c < kLineColumns; ++c) {
          line_at[c] = PQfnumber(current.get(), kLineNames[c]);
          if (line_at[c] < 0) throw std::runtime_error(std::string("no column ") + kLineNames[c]);
        }
        columns_found = true;
      }
      d.detail = current.get();
      d.head_at = head_at;
      d.line_at = line_at;
      d.source_type = candidates[i].first.c_str();
      d.source_number = candidates[i].second.c_str();
      d.kind = std::strcmp(PQgetvalue(current.get(), 0, head_at[hMQ003]), "28") == 0 ? "1" : "2";
      p.Send(kRoute, Fill(js[kRoute], d, 0, values), values);
      p.Send(kCustomer, Fill(js[kCustomer], d, 0, values), values);
      p.Send(kSerialLength, Fill(js[kSerialLength], d, 0, values), values);
      send_number();
    }
    const std::string_view currency =
        doc ? Trimmed(PQgetvalue(current.get(), 0, head_at[hTG011])) : std::string_view();
    const bool foreign = doc && !currency.empty() && currency != local_currency;
    if (foreign) p.Send(kRate, Fill(js[kRate], d, 0, values), values);
    if (read_next) send_detail(next);
    p.Sync();

    if (tail == kCommit) p.Take(PGRES_COMMAND_OK);
    if (tail != kNoTail) {
      p.Take(PGRES_COMMAND_OK);
      if (tail == kCommit) invoices.push_back(tail_invoice);
      tail = kNoTail;
    }
    Result route, rate, number;
    bool ours = false;
    if (doc) {
      route = p.Take(PGRES_TUPLES_OK);
      if (route_company_at < 0) route_company_at = PQfnumber(route.get(), "MB011");
      ours = PQntuples(route.get()) > 0 &&
             Trimmed(PQgetvalue(route.get(), 0, route_company_at)) == company;
      p.Take(PGRES_TUPLES_OK);  // the customer
      const int read = read_width(p.Take(PGRES_TUPLES_OK));
      number = p.Take(PGRES_TUPLES_OK);
      if (foreign) rate = p.Take(PGRES_TUPLES_OK);
      Result following;
      if (read_next) following = p.Take(PGRES_TUPLES_OK);
      p.TakeSync();
      if (read != width) {
        // The serial length changed: the number is read again with it.
        width = read;
        send_number();
        p.Sync();
        number = p.Take(PGRES_TUPLES_OK);
        p.TakeSync();
      }
      if (foreign && PQntuples(rate.get()) == 0) {
        throw std::runtime_error("no exchange rate for " + std::string(currency));
      }
      if (ours) {
        const long long highest = PQntuples(number.get()) > 0
                                      ? std::atoll(PQgetvalue(number.get(), 0, 0) + prefix.size())
                                      : 0;
        invoice.assign(prefix).append(PadNumber(width, highest + 1));
        d.invoice = invoice.c_str();
        d.rate = foreign ? PQgetvalue(rate.get(), 0, 0) : "1";
        // Round trip 2: the document's transaction up to the line sums.
        p.Send("BEGIN");
        p.Send(kLock, Fill(js[kLock], d, 0, values), values);
        p.Send(kLiveLines, Fill(js[kLiveLines], d, 0, values), values);
        p.Send(kHeader, Fill(js[kHeader], d, 0, values), values);
        p.Send(kPending, Fill(js[kPending], d, 0, values), values);
        const int lines = PQntuples(current.get());
        for (int l = 0; l < lines; ++l) {
          line_no = PadNumber(4, l + 1);
          d.line_no = line_no.c_str();
          p.Send(kLine, Fill(js[kLine], d, l, values), values);
        }
        p.Send(kSums, Fill(js[kSums], d, 0, values), values);
        p.Sync();
        p.Take(PGRES_COMMAND_OK);
        p.Take(PGRES_TUPLES_OK);
        const Result live = p.Take(PGRES_TUPLES_OK);
        p.Take(PGRES_COMMAND_OK);
        p.Take(PGRES_COMMAND_OK);
        for (int l = 0; l < lines; ++l) p.Take(PGRES_COMMAND_OK);
        sums = p.Take(PGRES_TUPLES_OK);
        p.TakeSync();
        bool taken = false;
        for (int t = 0; t < PQntuples(live.get()) && !taken; ++t) {
          const char* line = PQgetvalue(live.get(), t, 0);
          for (int l = 0; l < lines && !taken; ++l) {
            taken = strcasecmp(line, PQgetvalue(current.get(), l, line_at[lTH003])) == 0;
          }
        }
        tail = taken ? kRollback : kCommit;
        tail_invoice = invoice;
      }
      current = std::move(following);
    } else {
      if (read_next) current = p.Take(PGRES_TUPLES_OK);
      p.TakeSync();
    }
    if (have) i = next;
    have = read_next;
  }

  // The VLTPD records deleted in one transaction, in flights that keep the results the server
  // writes back small.
  if (!invoices.empty()) {
    constexpr size_t kFlight = 256;
    p.Send("BEGIN");
    for (size_t at = 0; at < invoices.size(); at += kFlight) {
      const size_t end = std::min(invoices.size(), at + kFlight);
      for (size_t k = at; k < end; ++k) {
        Values f = v;
        f.invoice = invoices[k].c_str();
        p.Send(kForget, Fill(js[kForget], f, 0, values), values);
      }
      if (end == invoices.size()) p.Send("COMMIT");
      p.Sync();
      if (at == 0) p.Take(PGRES_COMMAND_OK);
      for (size_t k = at; k < end; ++k) p.Take(PGRES_COMMAND_OK);
      if (end == invoices.size()) p.Take(PGRES_COMMAND_OK);
      p.TakeSync();
    }
  }
  if (PQexitPipelineMode(p.get()) != 1) throw std::runtime_error("libpq: cannot leave pipeline");
  return static_cast<int>(invoices.size());
}

}  // namespace tessary::bench
