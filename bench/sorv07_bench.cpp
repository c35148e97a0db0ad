// Speed of the invoice job against a floor: for N open deliveries of 5 lines each, one run of
// the job in this process, and the same receivable rows (header, lines, totals update, one
// transaction per document) written straight through the sqlite3 C API with prepared
// statements. Each size runs in a child process of its own, so that its peak memory is its own.
//
//   sorv07_bench [--dir DIR] [--sizes 1000,10000] [--lines 5] [--approve]
//
// DIR (default /dev/shm when it exists, else the temporary directory) holds the installations;
// on a memory file system the figures show the work of the code rather than the disk's sync
// time. --approve runs with the receivable type that is approved automatically, which adds
// the approval of every document after the last one (the floor has no such step).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_format.h"
#include "demo/demo_company.h"
#include "demo/sqlite_statement.h"
#include "job/sorv07.h"
#include "platform/codepage.h"
#include "schema/sqlite_file.h"
#include "servers/stand_in_servers.h"

namespace {

namespace fs = std::filesystem;
namespace demo = tessary::demo;
using demo::SqliteStatement;
using demo::SqlValue;
using Clock = std::chrono::steady_clock;
using tessary::Variant;

struct Options {
  fs::path dir;
  std::vector<int> sizes = {1000, 10000};
  int lines = 5;
  bool approve = false;
  bool log = true;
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

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads the lines of one delivery at a time with what the floor copies into the receivable
// rows.
class SourceReader {
 public:
  explicit SourceReader(sqlite3* db)
      : keys_(db, "SELECT TG001, TG002 FROM COPTG ORDER BY TG001, TG002"),
        lines_(db,
               "SELECT TG003, TG004, TG011, TG016, TG017, TG047, TG060, TG005, TG026, TG020, "
               "MA003, MA025, MA046, MA071, TH003, TH004, TH005, TH006, TH009, TH018, TH030, "
               "TG012, TG044, TH008, TH012, TH025, TH035, TH036, TH037, TH038 "
               "FROM COPTG JOIN COPTH ON TH001 = TG001 AND TH002 = TG002 "
               "LEFT JOIN COPMA ON MA001 = TG004 WHERE TG001 = ?1 AND TG002 = ?2 ORDER BY TH003") {}

  std::vector<std::pair<std::string, std::string>> Documents() {
    std::vector<std::pair<std::string, std::string>> keys;
    for (bool row = keys_.Query({}); row; row = keys_.Next()) {
      keys.emplace_back(keys_.Text(0), keys_.Text(1));
    }
    return keys;
  }
  // Steps to the first line of a document; then Next() to the following ones.
  bool First(const std::string& type, const std::string& number) {
    return lines_.Query({type, number});
  }
  bool Next() { return lines_.Next(); }
  std::string Text(int column) const { return lines_.Text(column); }
  double Number(int column) const { return lines_.Double(column); }

 private:
  SqliteStatement keys_, lines_;
};

// The floor: every receivable row the job writes for these deliveries, with nothing else.
void WriteFloor(const fs::path& company_database, std::string_view receivable_type) {
  tessary::SqliteFile file = tessary::SqliteFile::Open(company_database);
  sqlite3* db = file.get();
  demo::ExecSql(db, "PRAGMA journal_mode=WAL");  // as the database components open it
  SourceReader source(db);
  SqliteStatement header(
      db,
      "INSERT INTO ACRTA (TA001, TA002, TA003, TA004, TA005, TA006, TA007, TA008, TA009, TA010, "
      "TA011, TA012, TA013, TA014, TA015, TA016, TA017, TA018, TA019, TA020, TA021, TA025, TA026, "
      "TA027, TA029, TA030, TA032, TA033, TA036, TA038, TA039, TA028, TA037, TA040, TA041, TA042, "
      "TA043, TA044, TA045, TA046, TA048, TA049, TA050, TA051, TA052, TA053, TA022, TA031, TA056, "
      "TA058, TA059, TA060, TA070, TA073, TA079, TA080, TA081, TA082, TA083, TA084, TA085, TA086, "
      "TA087, TA088, TA089, TA090, TA091, TA092, TA093, TA094, TA095, TA096, TA097, TA098, TA099, "
      "TA100, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG) VALUES (?1, "
      "?2, ?3, ?4, ?5, '', '', ?6, ?7, ?8, ?9, ?10, 'N', 'N', '', '', 0, 0, '', ?3, ?3, 'N', 'N', "
      "'', 0, 0, '', '', '', ?3, '', 0, 0, ?11, 0, 0, ?12, ?3, ?3, 0, 'N', '', '', '', ?13, 'N', "
      "?14, 0, '', 0, 0, 0, ?15, 'N', '1', ?16, ?17, ?18, 'N', '', '', '', '1', 'N', '', '', '', "
      "'', '', '', '', '', ?19, 0, 0, '1', 'DEMO', 'ADMIN', 'SYS', ?20, '', '', 1)");
  SqliteStatement line(
      db,
      "INSERT INTO ACRTB (TB001, TB002, TB003, TB004, TB005, TB006, TB007, TB008, TB009, TB010, "
      "TB012, TB015, TB017, TB018, TB019, TB020, TB021, TB011, TB013, TB022, TB023, TB024, TB043, "
      "TB044, TB045, TB046, TB047, TB048, TB049, TB050, TB051, TB052, TB039, TB040, TB041, TB042, "
      "COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG) VALUES (?1, ?2, ?3, "
      "'1', ?4, ?5, ?6, ?7, 0, 0, 'N', 1, ?8, ?9, ?10, ?11, ?12, ?13, '4101', ?14, ?15, ?16, 0, 0, "
      "0, 0, 0, ?17, '1', 0, ?8, ?9, ?18, ?19, ?20, ?21, 'DEMO', 'ADMIN', 'SYS', ?22, '', '', 1)");
  SqliteStatement totals(db,
                         "UPDATE ACRTA SET TA017 = ?1, TA018 = ?2, TA029 = ?3, TA030 = ?4, "
                         "TA041 = ?1, TA042 = ?2 WHERE TA001 = ?5 AND TA002 = ?6");
  const std::string stamp = "20240331120000000";
  const auto documents = source.Documents();
  const int width = std::max(3, static_cast<int>(std::to_string(documents.size()).size()));
  int serial = 0;
  for (const auto& [type, number] : documents) {
    if (!source.First(type, number)) continue;
    const std::string invoice =
        std::string(demo::kInvoiceDate) + tessary::PadNumber(width, ++serial);
    // Columns of the header part of the line query.
    std::string h[14];
    for (int c = 0; c < 14; ++c) h[c] = source.Text(c);
    demo::ExecSql(db, "BEGIN IMMEDIATE");
    header.Execute({receivable_type,
                    invoice,
                    demo::kInvoiceDate,
                    h[1],
                    h[8],
                    h[10],
                    h[2],
                    source.Number(21),
                    h[3],
                    h[4],
                    source.Number(22),
                    h[5],
                    h[6],
                    h[9],
                    h[7],
                    h[11],
                    h[12],
                    h[13],
                    h[1],
                    stamp});
    double sums[4] = {0, 0, 0, 0};
    int n = 0;
    do {
      std::string t[7];
      for (int c = 0; c < 7; ++c) t[c] = source.Text(14 + c);
      double d[7];
      for (int c = 0; c < 7; ++c) d[c] = source.Number(23 + c);
      line.Execute({receivable_type,
                    invoice,
                    tessary::PadNumber(4, ++n),
                    type,
                    number,
                    t[0],
                    h[0],
                    d[3],
                    d[4],
                    d[5],
                    d[6],
                    h[7],
                    t[5],
                    d[0],
                    d[1],
                    d[2],
                    t[6],
                    t[1],
                    t[2],
                    t[3],
                    t[4],
                    stamp});
      for (int c = 0; c < 4; ++c) sums[c] += d[3 + c];
    } while (source.Next());
    totals.Execute({sums[2], sums[3], sums[0], sums[1], receivable_type, invoice});
    demo::ExecSql(db, "COMMIT");
  }
}

int64_t Headers(const fs::path& company_database, std::string_view receivable_type) {
  tessary::SqliteFile file = tessary::SqliteFile::Open(company_database);
  SqliteStatement count(file.get(), "SELECT COUNT(*) FROM ACRTA WHERE TA001 = ?");
  return count.Query({receivable_type}) ? count.Int64(0) : 0;
}

enum class Step { kJob, kFloor };

// Seeds a company of n deliveries and runs the job or the floor on it.
Measurement Measure(const Options& o, int n, Step step) {
  Measurement m;
  m.documents = n;
  m.lines = n * o.lines;
  const fs::path dir = o.dir / ("tessary-bench-" + std::to_string(getpid()));
  const demo::DemoInstallation inst = demo::BuildDemoInstallation(
      dir, {.documents = n, .lines_per_document = o.lines, .mixed = false});
  const std::string_view type = o.approve ? demo::kReceivableType : demo::kManualReceivableType;
  m.seeded_rss_kb = PeakRssKb();
  const Clock::time_point start = Clock::now();
  const double cpu_start = CpuSeconds();
  std::string result;
  if (step == Step::kJob) {
    setenv("TESSARY_REGISTRY", inst.installation.registry_file.c_str(), 1);
    tessary::RegisterStandInServers();
    Variant params = demo::RunParams(type);
    if (!o.log) params[3][16] = "N";
    tessary::TdmSorv07 job;
    job.Run(params);
    result = tessary::ToUtf8(job.ResultText);
  } else {
    WriteFloor(inst.company_database, type);
  }
  m.seconds = Seconds(start);
  m.cpu_seconds = CpuSeconds() - cpu_start;
  m.peak_rss_kb = PeakRssKb();
  const int64_t written = Headers(inst.company_database, type);
  if (written != n) {
    m.error = std::to_string(written) + " of " + std::to_string(n) + " documents written " + result;
  }
  fs::remove_all(dir);
  return m;
}

// Measures in a child process, so that the peak memory is that of one step and size.
Measurement MeasureInChild(const Options& o, int n, Step step) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Measurement m;
    try {
      m = Measure(o, n, step);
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
  std::error_code ec;
  o.dir = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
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
    } else if (arg == "--approve") {
      o.approve = true;
    } else if (arg == "--no-log") {
      o.log = false;
    } else {
      throw std::runtime_error(
          "usage: sorv07_bench [--dir DIR] [--sizes N,N...] [--lines N] "
          "[--approve] [--no-log]");
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = ParseArgs(argc, argv);
    std::printf("Installations under %s; %d lines per delivery; approval %s; batch log %s\n\n",
                o.dir.c_str(), o.lines, o.approve ? "on" : "off", o.log ? "on" : "off");
    std::printf("%10s %8s | %8s %8s %9s %8s | %8s %8s %9s %8s | %9s\n", "documents", "lines",
                "job s", "cpu s", "doc/s", "peak MB", "floor s", "cpu s", "doc/s", "peak MB",
                "job/floor");
    struct Row {
      Measurement job, floor;
    };
    std::vector<Row> rows;
    bool ok = true;
    for (int n : o.sizes) {
      const Row r = {MeasureInChild(o, n, Step::kJob), MeasureInChild(o, n, Step::kFloor)};
      if (!r.job.error.empty() || !r.floor.error.empty()) {
        std::printf("%10d: job: %s; floor: %s\n", n, r.job.error.c_str(), r.floor.error.c_str());
        ok = false;
        continue;
      }
      const double job_rate = n / r.job.seconds, floor_rate = n / r.floor.seconds;
      std::printf("%10d %8d | %8.3f %8.3f %9.0f %8.1f | %8.3f %8.3f %9.0f %8.1f | %9.2f\n", n,
                  r.job.lines, r.job.seconds, r.job.cpu_seconds, job_rate,
                  r.job.peak_rss_kb / 1024.0, r.floor.seconds, r.floor.cpu_seconds, floor_rate,
                  r.floor.peak_rss_kb / 1024.0, job_rate / floor_rate);
      rows.push_back(r);
    }
    if (!rows.empty()) {
      std::printf(
          "\npeak MB: peak resident memory of the process of that step (%.1f MB after "
          "seeding %d documents)\n",
          rows.front().job.seeded_rss_kb / 1024.0, rows.front().job.documents);
    }
    for (const Row& r : rows) {
      const double share = r.floor.seconds / r.job.seconds;
      std::printf(
          "%d documents: the job reaches %.0f%% of the floor's rate (target at least 50%%): "
          "%s; by processor time %.0f%%\n",
          r.job.documents, 100 * share, share >= 0.5 ? "met" : "MISSED",
          100 * r.floor.cpu_seconds / r.job.cpu_seconds);
    }
    for (size_t i = 1; i < rows.size(); ++i) {
      const double size_ratio = static_cast<double>(rows[i].job.documents) / rows[0].job.documents;
      const double time_ratio = rows[i].job.seconds / rows[0].job.seconds;
      std::printf(
          "%d/%d documents: the job takes %.2f times as long (by processor time %.2f; "
          "floor %.2f; target at most %.1f): %s\n",
          rows[i].job.documents, rows[0].job.documents, time_ratio,
          rows[i].job.cpu_seconds / rows[0].job.cpu_seconds,
          rows[i].floor.seconds / rows[0].floor.seconds, size_ratio * 1.1,
          time_ratio <= size_ratio * 1.1 ? "met" : "MISSED");
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorv07_bench: %s\n", e.what());
    return 2;
  }
}
