// Speed of the invoice job against two floors, on the embedded engine (SQLite files) and on a
// PostgreSQL server. For N open deliveries of 5 lines each it measures, each in a child process
// of its own (so that its peak memory is its own):
//   job         one run of the job in this process, with the built-in servers;
//   rows        the same receivable rows (header, lines, totals update) written straight
//               through the engine's raw client API, one transaction per document;
//   statements  the job's own statements as the engine runs them (candidates; per document the
//               detail, route, customer and numbering reads, then in one transaction the lock
//               of the source header, the re-read of its invoiced lines, the header insert, the
//               document's record in VLTPD (committed, not yet submitted), the line inserts,
//               the line sums and the totals update; after the last document the VLTPD records
//               deleted in one transaction, as a run whose receivable type submits nothing
//               does), prepared once and run per document through the same raw API, each
//               statement's reading ended once its rows are read (the job's database
//               components read every row and let go of the statement, so a statement left
//               open would hold a read of the database that the job never holds).
//               --bare-floor leaves out the lock, the re-read and the VLTPD statements and
//               leaves statements open after their first row, as this floor was first written:
//               figures of the two are not comparable.
// The raw API is the sqlite3 C API for SQLite and ODBC (the PostgreSQL driver the engine uses,
// with its connect text) for PostgreSQL.
//
//   sorv07_bench [--engine sqlite|postgres|both] [--server URL] [--dir DIR]
//                [--sizes 1000,10000] [--lines 5] [--approve] [--no-log] [--job-only]
//                [--bare-floor]
//
// URL is postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME, a database that exists; the demo's
// schemas are made in it. --job-only measures the job alone (for profiling it).
//
// DIR (default /dev/shm when it exists, else the temporary directory) holds the installations;
// on a memory file system the figures show the work of the code rather than the disk's sync
// time. Without --server the PostgreSQL measurements use a throwaway server of their own (as the
// tests do, fsync off: the server's counterpart of /dev/shm). --approve runs with the receivable
// type that is approved automatically, which adds the approval of every document after the last
// one (the floors have no such step).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "common/date_format.h"
#include "config/tessary_ini.h"
#include "dbaccess/engine.h"
#include "demo/demo_company.h"
#include "job/sorv07.h"
#include "job/statements.h"
#include "platform/codepage.h"
#include "platform/ole_object.h"
#include "raw_client.h"
#include "schema/postgres_database.h"
#include "servers/stand_in_servers.h"
#include "support/postgres_server.h"

namespace {

namespace fs = std::filesystem;
namespace demo = tessary::demo;
using tessary::Variant;
using tessary::bench::Clock;
using tessary::bench::RawConnection;
using tessary::bench::RawStatement;
using tessary::bench::RawValue;
using tessary::bench::Seconds;

enum class Engine { kSqlite, kPostgres };
enum class Step { kJob, kRows, kStatements };

struct Options {
  fs::path dir;
  std::vector<Engine> engines = {Engine::kSqlite, Engine::kPostgres};
  std::optional<tessary::PostgresUrl> server;  // set before the measurements for PostgreSQL
  std::vector<int> sizes = {1000, 10000};
  int lines = 5;
  bool approve = false;
  bool log = true;
  bool floors = true;       // false: the job only (--job-only, for profiling it)
  bool bare_floor = false;  // the statements floor without the job's lock and VLTPD statements
};

struct Measurement {
  int documents = 0, lines = 0;
  double seconds = 0, cpu_seconds = 0;      // wall clock and processor time of the step
  long seeded_rss_kb = 0, peak_rss_kb = 0;  // after seeding, after the step
  std::string error;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const char* EngineName(Engine e) { return e == Engine::kSqlite ? "sqlite" : "postgres"; }

// The raw connection to what the job's connection reaches: the platform database with the
// company database DEMO beside it.
std::unique_ptr<RawConnection> OpenRaw(const demo::DemoInstallation& inst,
                                       const std::optional<tessary::PostgresUrl>& server) {
  if (!server) {
    return tessary::bench::OpenSqlite(inst.installation.platform_database, inst.company_database);
  }
  tessary::db::EngineChoice choice;
  choice.odbc = true;
  choice.driver = "PostgreSQL Unicode";
  choice.dialect = tessary::db::Dialect::kPostgres;
  tessary::db::EngineSetup setup;
  setup.dialect = choice.dialect;
  setup.data_source = tessary::PostgresDataSource({server->host, server->port, server->database});
  setup.catalog = "TESSARY";
  const std::string text = tessary::db::OdbcConnectText(
      choice, setup, "User ID=" + server->user + ";Password=\"" + server->password + "\"");
  return tessary::bench::OpenOdbc(text, "SET search_path TO \"TESSARY\", \"DEMO\"");
}

// The receivable rows the job writes for these deliveries, with nothing else: read the lines of
// each delivery, write header, lines and totals in one transaction.
void WriteRows(RawConnection& db, std::string_view receivable_type) {
  auto keys = db.Prepare("SELECT TG001, TG002 FROM \"DEMO\".COPTG ORDER BY TG001, TG002");
  auto lines = db.Prepare(
      "SELECT TG003, TG004, TG011, TG016, TG017, TG047, TG060, TG005, TG026, TG020, MA003, "
      "MA025, MA046, MA071, TH003, TH004, TH005, TH006, TH009, TH018, TH030, TG012, TG044, "
      "TH008, TH012, TH025, TH035, TH036, TH037, TH038 FROM \"DEMO\".COPTG JOIN \"DEMO\".COPTH "
      "ON TH001 = TG001 AND TH002 = TG002 LEFT JOIN \"DEMO\".COPMA ON MA001 = TG004 WHERE "
      "TG001 = ? AND TG002 = ? ORDER BY TH003");
  auto header = db.Prepare(
      "INSERT INTO \"DEMO\".ACRTA (TA001, TA002, TA003, TA004, TA005, TA006, TA007, TA008, "
      "TA009, TA010, TA011, TA012, TA013, TA014, TA015, TA016, TA017, TA018, TA019, TA020, TA021, "
      "TA025, TA026, TA027, TA029, TA030, TA032, TA033, TA036, TA038, TA039, TA028, TA037, TA040, "
      "TA041, TA042, TA043, TA044, TA045, TA046, TA048, TA049, TA050, TA051, TA052, TA053, TA022, "
      "TA031, TA056, TA058, TA059, TA060, TA070, TA073, TA079, TA080, TA081, TA082, TA083, TA084, "
      "TA085, TA086, TA087, TA088, TA089, TA090, TA091, TA092, TA093, TA094, TA095, TA096, TA097, "
      "TA098, TA099, TA100, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG) "
      "VALUES (?, ?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, 'N', 'N', '', '', 0, 0, '', ?, ?, 'N', 'N', "
      "'', 0, 0, '', '', '', ?, '', 0, 0, ?, 0, 0, ?, ?, ?, 0, 'N', '', '', '', ?, 'N', ?, 0, '', "
      "0, 0, 0, ?, 'N', '1', ?, ?, ?, 'N', '', '', '', '1', 'N', '', '', '', '', '', '', '', '', "
      "?, 0, 0, '1', 'DEMO', 'ADMIN', 'SYS', ?, '', '', 1)");
  auto line = db.Prepare(
      "INSERT INTO \"DEMO\".ACRTB (TB001, TB002, TB003, TB004, TB005, TB006, TB007, TB008, "
      "TB009, TB010, TB012, TB015, TB017, TB018, TB019, TB020, TB021, TB011, TB013, TB022, TB023, "
      "TB024, TB043, TB044, TB045, TB046, TB047, TB048, TB049, TB050, TB051, TB052, TB039, TB040, "
      "TB041, TB042, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG) VALUES "
      "(?, ?, ?, '1', ?, ?, ?, ?, 0, 0, 'N', 1, ?, ?, ?, ?, ?, ?, '4101', ?, ?, ?, 0, 0, 0, 0, 0, "
      "?, '1', 0, ?, ?, ?, ?, ?, ?, 'DEMO', 'ADMIN', 'SYS', ?, '', '', 1)");
  auto totals = db.Prepare(
      "UPDATE \"DEMO\".ACRTA SET TA017 = ?, TA018 = ?, TA029 = ?, TA030 = ?, TA041 = ?, "
      "TA042 = ? WHERE TA001 = ? AND TA002 = ?");
  const std::string stamp = "20240331120000000";
  const std::string type(receivable_type), date(demo::kInvoiceDate);
  std::vector<std::pair<std::string, std::string>> documents;
  keys->Run({});
  while (keys->Next()) documents.emplace_back(keys->Text(0), keys->Text(1));
  const int width = std::max(3, static_cast<int>(std::to_string(documents.size()).size()));
  int serial = 0;
  for (const auto& [source_type, number] : documents) {
    lines->Run({source_type, number});
    if (!lines->Next()) continue;
    const std::string invoice = date + tessary::PadNumber(width, ++serial);
    std::string h[14];
    for (int c = 0; c < 14; ++c) h[c] = lines->Text(c);
    db.Begin();
    header->Run({type,  invoice,
                 date,  h[1],
                 h[8],  h[10],
                 h[2],  lines->Number(21),
                 h[3],  h[4],
                 date,  date,
                 date,  lines->Number(22),
                 h[5],  date,
                 date,  h[6],
                 h[9],  h[7],
                 h[11], h[12],
                 h[13], h[1],
                 stamp});
    double sums[4] = {0, 0, 0, 0};
    int n = 0;
    do {
      std::string t[7];
      for (int c = 0; c < 7; ++c) t[c] = lines->Text(14 + c);
      double d[7];
      for (int c = 0; c < 7; ++c) d[c] = lines->Number(23 + c);
      line->Run({type,        invoice, tessary::PadNumber(4, ++n),
                 source_type, number,  t[0],
                 h[0],        d[3],    d[4],
                 d[5],        d[6],    h[7],
                 t[5],        d[0],    d[1],
                 d[2],        t[6],    d[3],
                 d[4],        t[1],    t[2],
                 t[3],        t[4],    stamp});
      for (int c = 0; c < 4; ++c) sums[c] += d[3 + c];
    } while (lines->Next());
    totals->Run({sums[2], sums[3], sums[0], sums[1], sums[2], sums[3], type, invoice});
    db.Commit();
  }
}

// Stands for the counter while the statements are made: the job reads the settings it is given.
class NoServer : public tessary::Object {
 public:
  Variant Invoke(std::string_view method, std::span<Variant>) override {
    tessary::ThrowUnknownName("bench", method);
  }
};

// One statement of the job as the engine runs it: its text and its placeholders' names.
struct JobStatement {
  std::string sql;
  std::vector<std::string> names;
};

// The job's statements, set as a run sets them and translated by the engine of the
// installation's connection.
struct JobStatements {
  JobStatement candidates, detail, route, customer, number, header, line, sums, totals;
  JobStatement lock, live_lines, keep_pending, forget_pending;
};

JobStatements MakeJobStatements(std::string_view receivable_type) {
  const tessary::TTessaryIniS ini;
  tessary::TdmSorv07 job;
  job.dbBatch.SetConnectionString(ini.GetConnectionString());
  job.dbBatch.SetCodePage(936);
  job.dbBatch.Open();
  job.CompanyID = "DEMO";
  job.UserID = "ADMIN";
  job.UserGroup = "SYS";
  job.CompanyDB = "DEMO";
  job.AuditDate = "20240331120000000";
  job.Counter = Variant(tessary::ObjectPtr(std::make_shared<NoServer>()));
  job.SysSettings =
      std::vector<std::pair<std::string, std::string>>{{"SYS003", "NTD"}, {"SYS013", "20240229"}};
  job.JobOptions = demo::RunParams(receivable_type)[3];
  job.InitBatch();
  if (!job.CheckBatch()) throw std::runtime_error(tessary::ToUtf8(job.ResultText));
  job.PrepareBatch();
  job.ResolvePrefix("All");
  tessary::db::Engine& engine = job.dbBatch.engine();
  const auto made = [&](tessary::db::TVlADOQuery& q) {
    JobStatement s{tessary::CodePageToUtf8(engine.Translate(q.SQLText()), 936), {}};
    for (int i = 0; i < q.GetParamsCount(); ++i) s.names.push_back(q.GetParam(i).Name());
    return s;
  };
  // The validator's read of the highest number of a document type and date.
  tessary::db::TVlADOQuery number("number", &job.dbBatch);
  number.SetSQLText(
      "SELECT TOP 1 TA002 FROM DEMO.dbo.ACRTA WHERE TA001=:TA001 AND TA002 BETWEEN :LOW AND "
      ":HIGH AND len(TA002)=:LEN ORDER BY TA002 DESC");
  return {made(job.qryMain),
          made(job.qryTemp),
          made(job.qryMTPMB),
          made(job.qryTemp1),
          made(number),
          made(job.qryInsert1),
          made(job.qryInsert2),
          made(job.SumACRTB),
          made(job.UpdateACRTA),
          made(job.LockCOPTG),
          made(job.SelectLiveLines),
          made(job.InsertPending),
          made(job.DeletePending)};
}

// A value for each placeholder of a statement by its name: from values when named there, else
// 0 for the numeric columns and an empty text for the others.
std::vector<RawValue> ByName(const JobStatement& s, const std::map<std::string, RawValue>& values) {
  static const std::set<std::string> kNumbers = {
      "TA010", "TA017", "TA018", "TA029", "TA030", "TA028", "TA037", "TA040",
      "TA041", "TA042", "TA046", "TB009", "TB010", "TB015", "TB017", "TB018",
      "TB019", "TB020", "TB022", "TB023", "TB024", "TB051", "TB052"};
  std::vector<RawValue> out;
  for (const std::string& name : s.names) {
    const auto v = values.find(name);
    if (v != values.end()) {
      out.push_back(v->second);
    } else if (kNumbers.contains(name)) {
      out.emplace_back(0.0);
    } else {
      out.emplace_back(std::string());
    }
  }
  return out;
}

// The job's own statements through the raw API: what a run of the job executes for its
// documents, without the batch log, the framework's bookkeeping and the servers.
void RunJobStatements(RawConnection& db, const JobStatements& js, std::string_view receivable_type,
                      bool bare) {
  auto candidates = db.Prepare(js.candidates.sql);
  auto detail = db.Prepare(js.detail.sql);
  auto route = db.Prepare(js.route.sql);
  auto customer = db.Prepare(js.customer.sql);
  auto number = db.Prepare(js.number.sql);
  auto header = db.Prepare(js.header.sql);
  auto line = db.Prepare(js.line.sql);
  auto sums = db.Prepare(js.sums.sql);
  auto totals = db.Prepare(js.totals.sql);
  std::unique_ptr<RawStatement> lock, live_lines, keep_pending, forget_pending;
  if (!bare) {
    lock = db.Prepare(js.lock.sql);
    live_lines = db.Prepare(js.live_lines.sql);
    keep_pending = db.Prepare(js.keep_pending.sql);
    forget_pending = db.Prepare(js.forget_pending.sql);
  }
  // Reading done: the job's components end every statement's reading once its rows are read.
  const auto done = [bare](RawStatement& s) {
    if (!bare) s.Close();
  };
  const std::string type(receivable_type), date(demo::kInvoiceDate);
  std::vector<std::string> invoices;
  std::vector<std::pair<std::string, std::string>> documents;
  candidates->Run({});
  while (candidates->Next()) documents.emplace_back(candidates->Text(1), candidates->Text(2));

  // Detail columns, found at the first document.
  static constexpr const char* kHeaderColumns[] = {
      "TG003", "CORP", "TG026", "CMA003", "TG011", "TG012", "TG016",  "TG017",  "TG039",  "TG040",
      "TG044", "PAY",  "TG060", "TG020",  "TG005", "MQ003", "CMA025", "CMA046", "CMA071", "TG004"};
  static constexpr const char* kLineColumns[] = {"TH003", "TH035",  "TH036", "TH037", "TH038",
                                                 "TH018", "IMA005", "TH008", "TH012", "TH025",
                                                 "TH030", "TH004",  "TH005", "TH006", "TH009"};
  std::map<std::string, int> at;
  for (const auto& [source_type, source_number] : documents) {
    detail->Run({source_type, source_number, source_type, source_number});
    if (!detail->Next()) continue;
    if (at.empty()) {
      for (const char* c : kHeaderColumns) at[c] = detail->Column(c);
      for (const char* c : kLineColumns) at[c] = detail->Column(c);
    }
    std::map<std::string, std::string> h;
    for (const char* c : kHeaderColumns) h[c] = detail->Text(at[c]);
    std::vector<std::map<std::string, std::string>> rows;
    do {
      auto& r = rows.emplace_back();
      for (const char* c : kLineColumns) r[c] = detail->Text(at[c]);
    } while (detail->Next());
    route->Run({h["TG060"]});
    if (!route->Next()) continue;
    done(*route);
    customer->Run({h["CORP"]});
    customer->Next();
    done(*customer);
    // The next number: the date and a serial of three digits or more.
    const int width = std::max(3, static_cast<int>(std::to_string(documents.size()).size()));
    number->Run({type, date + std::string(width, '0'), date + std::string(width, '9'),
                 static_cast<int64_t>(date.size() + width)});
    const int next =
        number->Next() ? std::atoi(number->Text(0).substr(date.size()).c_str()) + 1 : 1;
    done(*number);
    const std::string invoice = date + tessary::PadNumber(width, next);

    db.Begin();
    if (!bare) {
      lock->Run({source_type, source_number});
      while (lock->Next()) {
      }
      live_lines->Run({source_type, source_number});
      while (live_lines->Next()) live_lines->Text(0);
    }
    const auto num = [](const std::string& t) { return std::strtod(t.c_str(), nullptr); };
    header->Run(ByName(js.header, {{"TA001", type},
                                   {"TA002", invoice},
                                   {"TA003", date},
                                   {"TA004", h["CORP"]},
                                   {"TA005", h["TG026"]},
                                   {"TA008", h["CMA003"]},
                                   {"TA009", h["TG011"]},
                                   {"TA010", num(h["TG012"])},
                                   {"TA011", h["TG016"]},
                                   {"TA012", h["TG017"]},
                                   {"TA013", "N"},
                                   {"TA014", "N"},
                                   {"TA020", date},
                                   {"TA021", date},
                                   {"TA025", "N"},
                                   {"TA026", "N"},
                                   {"TA033", h["TG039"]},
                                   {"TA036", h["TG040"]},
                                   {"TA038", date},
                                   {"TA040", num(h["TG044"])},
                                   {"TA043", h["PAY"]},
                                   {"TA044", date},
                                   {"TA045", date},
                                   {"TA048", "N"},
                                   {"TA052", h["TG060"]},
                                   {"TA053", "N"},
                                   {"TA022", h["TG020"]},
                                   {"TA070", h["TG005"]},
                                   {"TA079", h["MQ003"] == "28" ? "1" : "2"},
                                   {"TA080", h["CMA025"]},
                                   {"TA081", h["CMA046"]},
                                   {"TA082", h["CMA071"]},
                                   {"TA097", h["TG004"]}}));
    if (!bare) {
      keep_pending->Run(ByName(js.keep_pending, {{"PD001", "Sorv07"},
                                                 {"PD002", type},
                                                 {"PD003", invoice},
                                                 {"PD004", date},
                                                 {"PD005", "bench"},
                                                 {"PD006", "Q0000001"}}));
      invoices.push_back(invoice);
    }
    int n = 0;
    for (auto& r : rows) {
      line->Run(ByName(js.line, {{"TB001", type},
                                 {"TB002", invoice},
                                 {"TB003", tessary::PadNumber(4, ++n)},
                                 {"TB004", h["MQ003"] == "28" ? "1" : "2"},
                                 {"TB005", source_type},
                                 {"TB006", source_number},
                                 {"TB007", r["TH003"]},
                                 {"TB008", h["TG003"]},
                                 {"TB012", "N"},
                                 {"TB015", 1.0},
                                 {"TB017", num(r["TH035"])},
                                 {"TB018", num(r["TH036"])},
                                 {"TB019", num(r["TH037"])},
                                 {"TB020", num(r["TH038"])},
                                 {"TB021", h["TG005"]},
                                 {"TB011", r["TH018"]},
                                 {"TB013", r["IMA005"]},
                                 {"TB022", num(r["TH008"])},
                                 {"TB023", num(r["TH012"])},
                                 {"TB024", num(r["TH025"])},
                                 {"TB048", r["TH030"]},
                                 {"TB051", num(r["TH035"])},
                                 {"TB052", num(r["TH036"])},
                                 {"TB039", r["TH004"]},
                                 {"TB040", r["TH005"]},
                                 {"TB041", r["TH006"]},
                                 {"TB042", r["TH009"]}}));
    }
    sums->Run({type, invoice});
    sums->Next();
    const double s[4] = {sums->Number(0), sums->Number(1), sums->Number(2), sums->Number(3)};
    done(*sums);
    totals->Run(ByName(js.totals, {{"TA017", s[2]},
                                   {"TA018", s[3]},
                                   {"TA029", s[0]},
                                   {"TA030", s[1]},
                                   {"TA041", s[2]},
                                   {"TA042", s[3]},
                                   {"TA001", type},
                                   {"TA002", invoice}}));
    db.Commit();
  }
  if (invoices.empty()) return;
  db.Begin();
  for (const std::string& invoice : invoices) {
    forget_pending->Run(
        ByName(js.forget_pending, {{"PD001", "Sorv07"}, {"PD002", type}, {"PD003", invoice}}));
  }
  db.Commit();
}

// Seeds a company of n deliveries and runs the job or a floor on it.
Measurement Measure(const Options& o, Engine engine, int n, Step step) {
  Measurement m;
  m.documents = n;
  m.lines = n * o.lines;
  const fs::path dir = o.dir / ("tessary-bench-" + std::to_string(getpid()));
  const std::optional<tessary::PostgresUrl> server =
      engine == Engine::kPostgres ? o.server : std::nullopt;
  const demo::DemoInstallation inst = demo::BuildDemoInstallation(
      dir, {.documents = n, .lines_per_document = o.lines, .mixed = false}, server);
  const std::string_view type = o.approve ? demo::kReceivableType : demo::kManualReceivableType;
  setenv("TESSARY_REGISTRY", inst.installation.registry_file.c_str(), 1);
  std::optional<JobStatements> statements;
  if (step == Step::kStatements) statements = MakeJobStatements(type);
  m.seeded_rss_kb = PeakRssKb();
  const Clock::time_point start = Clock::now();
  const double cpu_start = CpuSeconds();
  std::string result;
  if (step == Step::kJob) {
    tessary::RegisterStandInServers();
    Variant params = demo::RunParams(type);
    if (!o.log) params[3][16] = "N";
    tessary::TdmSorv07 job;
    job.Run(params);
    result = tessary::ToUtf8(job.ResultText);
  } else {
    const std::unique_ptr<RawConnection> db = OpenRaw(inst, server);
    if (step == Step::kRows) {
      WriteRows(*db, type);
    } else {
      RunJobStatements(*db, *statements, type, o.bare_floor);
    }
  }
  m.seconds = Seconds(start);
  m.cpu_seconds = CpuSeconds() - cpu_start;
  m.peak_rss_kb = PeakRssKb();
  const int64_t written =
      demo::OpenDemoCompany(inst)->QueryInt("SELECT COUNT(*) FROM ACRTA WHERE TA001 = $1", {type});
  if (written != n) {
    m.error = std::to_string(written) + " of " + std::to_string(n) + " documents written " + result;
  }
  fs::remove_all(dir);
  return m;
}

// Measures in a child process, so that the peak memory is that of one step and size.
Measurement MeasureInChild(const Options& o, Engine engine, int n, Step step) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Measurement m;
    try {
      m = Measure(o, engine, n, step);
    } catch (const std::exception& e) {
      m.error = tessary::ToUtf8(e.what());
    }
    std::ostringstream out;
    out << m.documents << ' ' << m.lines << ' ' << m.seconds << ' ' << m.cpu_seconds << ' '
        << m.seeded_rss_kb << ' ' << m.peak_rss_kb << ' ' << m.error;
    const std::string text = out.str();
    const ssize_t written = write(fds[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measurement m;
  std::istringstream in(text);
  in >> m.documents >> m.lines >> m.seconds >> m.cpu_seconds >> m.seeded_rss_kb >> m.peak_rss_kb;
  std::getline(in >> std::ws, m.error);
  if (text.empty()) m.error = "the measuring process ended without a result";
  return m;
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  o.dir = tessary::bench::DefaultDirectory();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--dir" && has_value) {
      o.dir = argv[++i];
    } else if (arg == "--lines" && has_value) {
      o.lines = std::atoi(argv[++i]);
    } else if (arg == "--sizes" && has_value) {
      o.sizes.clear();
      std::istringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) o.sizes.push_back(std::atoi(n.c_str()));
    } else if (arg == "--engine" && has_value) {
      const std::string e = argv[++i];
      if (e == "sqlite") {
        o.engines = {Engine::kSqlite};
      } else if (e == "postgres") {
        o.engines = {Engine::kPostgres};
      } else if (e != "both") {
        throw std::runtime_error("--engine takes sqlite, postgres or both");
      }
    } else if (arg == "--server" && has_value) {
      o.server = tessary::ParsePostgresUrl(argv[++i]);
    } else if (arg == "--approve") {
      o.approve = true;
    } else if (arg == "--no-log") {
      o.log = false;
    } else if (arg == "--job-only") {
      o.floors = false;
    } else if (arg == "--bare-floor") {
      o.bare_floor = true;
    } else {
      throw std::runtime_error(
          "usage: sorv07_bench [--engine sqlite|postgres|both] [--server postgresql://...] "
          "[--dir DIR] [--sizes N,N...] [--lines N] [--approve] [--no-log] [--job-only] "
          "[--bare-floor]");
    }
  }
  return o;
}

// A throwaway PostgreSQL server for the measurements when none was named, stopped at the end.
class ThrowawayServer {
 public:
  ThrowawayServer() {
    std::string dir = (fs::temp_directory_path() / "tessary-bench-pg-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("cannot make a directory");
    state_ = fs::path(dir) / "server.state";
    tessary::test_support::StartPostgresCluster(state_);
  }
  ~ThrowawayServer() {
    database_.reset();
    try {
      tessary::test_support::StopPostgresCluster(state_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sorv07_bench: %s\n", e.what());
    }
    std::error_code ec;
    fs::remove_all(state_.parent_path(), ec);
  }
  // The database of the measurements; nullopt, with the reason, when PostgreSQL is missing.
  std::optional<tessary::PostgresUrl> Url(std::string& why_not) {
    setenv("TESSARY_TEST_POSTGRES", state_.c_str(), 1);
    const auto* server = tessary::test_support::TestPostgresServer(&why_not);
    if (server == nullptr) return std::nullopt;
    database_ = std::make_unique<tessary::test_support::TestPostgresDatabase>(*server);
    return tessary::ParsePostgresUrl(database_->Url());
  }

 private:
  fs::path state_;
  std::unique_ptr<tessary::test_support::TestPostgresDatabase> database_;
};

struct Row {
  Measurement job, rows, statements;
};

void Report(Engine engine, const std::vector<Row>& rows) {
  const char* name = EngineName(engine);
  const double target = engine == Engine::kSqlite ? 0.8 : 0.7;
  for (const Row& r : rows) {
    const double share = r.statements.seconds / r.job.seconds;
    std::printf(
        "%s, %d documents: the job reaches %.0f%% of its own statements' floor (target at least "
        "%.0f%%): %s; by processor time %.0f%%; %.0f%% of the rows floor\n",
        name, r.job.documents, 100 * share, 100 * target, share >= target ? "met" : "MISSED",
        100 * r.statements.cpu_seconds / r.job.cpu_seconds, 100 * r.rows.seconds / r.job.seconds);
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    const double size_ratio = static_cast<double>(rows[i].job.documents) / rows[0].job.documents;
    const double time_ratio = rows[i].job.seconds / rows[0].job.seconds;
    std::printf(
        "%s, %d/%d documents: the job takes %.2f times as long (by processor time %.2f; "
        "statements floor %.2f; target at most %.1f): %s\n",
        name, rows[i].job.documents, rows[0].job.documents, time_ratio,
        rows[i].job.cpu_seconds / rows[0].job.cpu_seconds,
        rows[i].statements.seconds / rows[0].statements.seconds, size_ratio * 1.1,
        time_ratio <= size_ratio * 1.1 ? "met" : "MISSED");
  }
  for (const Row& r : rows) {
    if (r.job.documents < 100000) continue;
    const double mb = r.job.peak_rss_kb / 1024.0;
    std::printf(
        "%s, %d documents: the job's peak memory is %.1f MB (%.1f MB after seeding; target under "
        "64 MB): %s\n",
        name, r.job.documents, mb, r.job.seeded_rss_kb / 1024.0, mb < 64 ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = ParseArgs(argc, argv);
    std::unique_ptr<ThrowawayServer> throwaway;
    std::vector<Engine> engines;
    for (Engine e : o.engines) {
      if (e == Engine::kPostgres && !o.server) {
        throwaway = std::make_unique<ThrowawayServer>();
        std::string why;
        o.server = throwaway->Url(why);
        if (!o.server) {
          std::printf("PostgreSQL left out: %s\n", why.c_str());
          continue;
        }
      }
      engines.push_back(e);
    }
    std::printf(
        "Installations under %s; %d lines per delivery; approval %s; batch log %s; statements "
        "floor %s\n",
        o.dir.c_str(), o.lines, o.approve ? "on" : "off", o.log ? "on" : "off",
        o.bare_floor ? "bare (no lock, re-read or VLTPD; statements left open)"
                     : "with the lock, the re-read and the VLTPD record");
    if (o.server) {
      std::printf("PostgreSQL: database %s at %s:%d%s\n", o.server->database.c_str(),
                  o.server->host.c_str(), o.server->port,
                  throwaway ? " (a throwaway server of the benchmark, fsync off)" : "");
    }
    std::printf("\n%-8s %9s %7s | %8s %8s %8s %7s | %8s %8s | %8s %8s | %6s %6s\n", "engine",
                "documents", "lines", "job s", "cpu s", "doc/s", "peak MB", "rows s", "doc/s",
                "stmts s", "doc/s", "/rows", "/stmts");
    bool ok = true;
    std::map<Engine, std::vector<Row>> results;
    for (Engine e : engines) {
      for (int n : o.sizes) {
        Row r = {MeasureInChild(o, e, n, Step::kJob), {}, {}};
        if (!o.floors) {
          std::printf("%-8s %9d %7d | %8.3f %8.3f %8.0f %7.1f %s\n", EngineName(e), n, r.job.lines,
                      r.job.seconds, r.job.cpu_seconds, n / r.job.seconds,
                      r.job.peak_rss_kb / 1024.0, r.job.error.c_str());
          continue;
        }
        r.rows = MeasureInChild(o, e, n, Step::kRows);
        r.statements = MeasureInChild(o, e, n, Step::kStatements);
        if (!r.job.error.empty() || !r.rows.error.empty() || !r.statements.error.empty()) {
          std::printf("%-8s %9d: job: %s; rows: %s; statements: %s\n", EngineName(e), n,
                      r.job.error.c_str(), r.rows.error.c_str(), r.statements.error.c_str());
          ok = false;
          continue;
        }
        const double job_rate = n / r.job.seconds;
        std::printf(
            "%-8s %9d %7d | %8.3f %8.3f %8.0f %7.1f | %8.3f %8.0f | %8.3f %8.0f | %6.2f %6.2f\n",
            EngineName(e), n, r.job.lines, r.job.seconds, r.job.cpu_seconds, job_rate,
            r.job.peak_rss_kb / 1024.0, r.rows.seconds, n / r.rows.seconds, r.statements.seconds,
            n / r.statements.seconds, r.rows.seconds / r.job.seconds,
            r.statements.seconds / r.job.seconds);
        std::fflush(stdout);
        results[e].push_back(r);
      }
    }
    std::printf(
        "\nrows: the receivable rows written straight; stmts: the job's own statements; /rows and "
        "/stmts: the job's rate as a share of the floor's. peak MB: peak resident memory of the "
        "process of the step.\n");
    for (const auto& [e, rows] : results) Report(e, rows);
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorv07_bench: %s\n", tessary::ToUtf8(e.what()).c_str());
    return 2;
  }
}
