// Speed of the invoice job beside what its statements cost, on the embedded engine (SQLite
// files) and on a PostgreSQL server. For N open deliveries of 5 lines each it measures, each in
// a child process of its own (so that its peak memory is its own):
//   job    one run of the job in this process, with the built-in servers;
//   floor  per document exactly what the job and its servers execute (the detail, route and
//          customer reads; the validator's serial length and number reads; the counter's
//          exchange rate of a foreign currency; then in one transaction the lock of the source
//          header, the re-read of its invoiced lines, the header insert, the document's VLTPD
//          record, the line inserts, the line sums and the totals update; after the last
//          document the VLTPD records deleted in one transaction, as a run whose receivable
//          type submits nothing does), one statement at a time on the job's three connections
//          (the job's, the validator's and the counter's), through the engine's raw client API
//          (the sqlite3 C API; libpq, each statement alone, one round trip each):
//          statements prepared once and held in a fixed array, values bound by position, each
//          statement's reading ended once its rows are read, as the database components end it;
//   limit  the same statements and the same one transaction per document as a well-made
//          program runs them on one connection: on PostgreSQL libpq in pipeline mode, two round
//          trips per document (see pipelined_limit.cpp); on SQLite the floor's program on one
//          connection (with the C API there is nothing else to take away).
//
//   sorv07_bench [--engine sqlite|postgres|both] [--server URL] [--dir DIR]
//                [--sizes 1000,10000] [--lines 5] [--approve] [--no-log] [--job-only]
//   sorv07_bench --hosts 1,2,4 [--netns] [--server URL] [--sizes 1000] ...
//
// --hosts runs the job instead in so many processes at once on one PostgreSQL company, on
// disjoint and on overlapping candidate sets; --netns puts each process into a network namespace
// of its own that reaches the benchmark's own server across a veth pair and a bridge.
//
// URL is postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME, a database that exists; the demo's
// schemas are made in it. --job-only measures the job alone (for profiling it).
//
// DIR (default /dev/shm when it exists, else the temporary directory) holds the installations;
// on a memory file system the figures show the work of the code rather than the disk's sync
// time. Without --server the PostgreSQL measurements use a throwaway server of their own (as the
// tests do, fsync off: the server's counterpart of /dev/shm). --approve runs with the receivable
// type that is approved automatically, which adds the approval of every document after the last
// one (floor and limit have no such step).

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "batch/run_mode.h"
#include "bench_common.h"
#include "dbaccess/engine.h"
#include "demo/demo_company.h"
#include "job/sorv07.h"
#include "job_statements.h"
#include "platform/codepage.h"
#include "raw_client.h"
#include "schema/postgres_database.h"
#include "servers/stand_in_servers.h"
#include "support/host_network.h"
#include "support/postgres_server.h"

namespace {

namespace fs = std::filesystem;
namespace demo = tessary::demo;
using tessary::Variant;
using tessary::bench::Clock;
using tessary::bench::RawConnection;
using tessary::bench::Seconds;

enum class Engine { kSqlite, kPostgres };
enum class Step { kJob, kFloor, kLimit };

struct Options {
  fs::path dir;
  std::vector<Engine> engines = {Engine::kSqlite, Engine::kPostgres};
  std::optional<tessary::PostgresUrl> server;  // set before the measurements for PostgreSQL
  std::vector<int> sizes = {1000, 10000};
  int lines = 5;
  bool approve = false;
  bool log = true;
  bool floors = true;      // false: the job only (--job-only, for profiling it)
  std::vector<int> hosts;  // host processes at once on one PostgreSQL company (--hosts)
  bool netns = false;      // each host process in a network namespace of its own (--netns)
};

struct Measurement {
  int documents = 0, lines = 0;
  double seconds = 0, cpu_seconds = 0;      // wall clock and processor time of the step
  long seeded_rss_kb = 0, peak_rss_kb = 0;  // after seeding, after the step
  std::string digest;  // sums over what was written, the same for job, floor and limit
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

// The machine's load over the last minute, as uptime shows it.
double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

const char* EngineName(Engine e) { return e == Engine::kSqlite ? "sqlite" : "postgres"; }

// A raw connection to what the job's connection reaches: the platform database with the
// company database DEMO beside it.
std::unique_ptr<RawConnection> OpenRaw(const demo::DemoInstallation& inst,
                                       const std::optional<tessary::PostgresUrl>& server) {
  if (!server) {
    return tessary::bench::OpenSqlite(inst.installation.platform_database, inst.company_database);
  }
  // What the job's engine runs on: libpq, one statement at a time.
  return tessary::bench::OpenLibpq(tessary::PostgresConnInfo(*server),
                                   "SET search_path TO \"TESSARY\", \"DEMO\"");
}

// Where this process builds its installation.
fs::path MeasureDirectory(const Options& o) {
  return o.dir / ("tessary-bench-" + std::to_string(getpid()));
}

// Seeds a company of n deliveries and runs the job, the floor or the limit on it.
Measurement Measure(const Options& o, Engine engine, int n, Step step) {
  Measurement m;
  m.documents = n;
  m.lines = n * o.lines;
  const fs::path dir = MeasureDirectory(o);
  const std::optional<tessary::PostgresUrl> server =
      engine == Engine::kPostgres ? o.server : std::nullopt;
  const demo::DemoInstallation inst = demo::BuildDemoInstallation(
      dir, {.documents = n, .lines_per_document = o.lines, .mixed = false}, server);
  const std::string_view type = o.approve ? demo::kReceivableType : demo::kManualReceivableType;
  setenv("TESSARY_REGISTRY", inst.installation.registry_file.c_str(), 1);
  std::optional<tessary::bench::JobStatements> statements;
  if (step != Step::kJob) statements = tessary::bench::MakeJobStatements(type);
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
  } else if (step == Step::kLimit && server) {
    tessary::bench::RunPipelined(tessary::PostgresConnInfo(*server), *statements, type,
                                 inst.seeded.number_date);
  } else {
    // The floor on the job's three connections; the limit on SQLite on one.
    std::unique_ptr<RawConnection> own[3];
    RawConnection* connections[3];
    for (int c = 0; c < 3; ++c) {
      if (c == 0 || step == Step::kFloor) own[c] = OpenRaw(inst, server);
      connections[c] = own[step == Step::kFloor ? c : 0].get();
    }
    tessary::bench::RunFloor(connections, *statements, type, inst.seeded.number_date);
  }
  m.seconds = Seconds(start);
  m.cpu_seconds = CpuSeconds() - cpu_start;
  m.peak_rss_kb = PeakRssKb();
  const int64_t written =
      demo::OpenDemoCompany(inst)->QueryInt("SELECT COUNT(*) FROM ACRTA WHERE TA001 = $1", {type});
  const int64_t lines_written =
      demo::OpenDemoCompany(inst)->QueryInt("SELECT COUNT(*) FROM ACRTB WHERE TB001 = $1", {type});
  const int64_t pending = demo::OpenDemoCompany(inst)->QueryInt("SELECT COUNT(*) FROM VLTPD", {});
  if (written != n || lines_written != m.lines || pending != 0) {
    m.error = std::to_string(written) + " of " + std::to_string(n) + " documents and " +
              std::to_string(lines_written) + " of " + std::to_string(m.lines) +
              " lines written, " + std::to_string(pending) + " VLTPD records left " + result;
  }
  // What the three write must agree: numbers, exchange rates, totals and line amounts.
  const auto sums = demo::OpenDemoCompany(inst)->Query(
      "SELECT COUNT(DISTINCT TA002), MIN(TA002), MAX(TA002), ROUND(SUM(TA010), 4), "
      "ROUND(SUM(TA017), 2), ROUND(SUM(TA018), 2), ROUND(SUM(TA029), 2), ROUND(SUM(TA030), 2), "
      "ROUND(SUM(TA040), 4) FROM ACRTA WHERE TA001 = $1",
      {type});
  for (const auto& value : sums.values.at(0)) m.digest += value.value_or("-") + "/";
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
      std::error_code ec;
      fs::remove_all(MeasureDirectory(o), ec);  // what a failed measurement left
    }
    std::ostringstream out;
    out << m.documents << ' ' << m.lines << ' ' << m.seconds << ' ' << m.cpu_seconds << ' '
        << m.seeded_rss_kb << ' ' << m.peak_rss_kb << ' ' << (m.digest.empty() ? "-" : m.digest)
        << ' ' << m.error;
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
  in >> m.documents >> m.lines >> m.seconds >> m.cpu_seconds >> m.seeded_rss_kb >> m.peak_rss_kb >>
      m.digest;
  std::getline(in >> std::ws, m.error);
  if (text.empty()) m.error = "the measuring process ended without a result";
  return m;
}

// The options, or the exit status when there is nothing to measure (help, a wrong option).
std::variant<Options, int> ParseArgs(int argc, char** argv) {
  Options o;
  o.dir = tessary::bench::DefaultDirectory();
  CLI::App app{
      "Speed of the invoice job beside its own statements' floor and the hand-written "
      "limit",
      "sorv07_bench"};
  std::string engine = "both", server, dir = o.dir.string();
  app.add_option("--engine", engine, "sqlite, postgres or both")
      ->check(CLI::IsMember({"sqlite", "postgres", "both"}));
  app.add_option("--server", server,
                 "postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME (default: a throwaway server)");
  app.add_option("--dir", dir, "where the installations are built");
  app.add_option("--sizes", o.sizes, "documents per measurement")
      ->delimiter(',')
      ->check(CLI::PositiveNumber);
  app.add_option("--lines", o.lines, "lines per delivery")->check(CLI::PositiveNumber);
  app.add_flag("--approve", o.approve, "the receivable type approved automatically");
  bool no_log = false, job_only = false;
  app.add_flag("--no-log", no_log, "the job without its batch log");
  app.add_flag("--job-only", job_only, "the job alone (for profiling it)");
  app.add_option("--hosts", o.hosts,
                 "instead: runs of the job in so many processes at once on one PostgreSQL "
                 "company of the first size, on disjoint and on overlapping documents")
      ->delimiter(',')
      ->check(CLI::PositiveNumber);
  app.add_flag("--netns", o.netns,
               "with --hosts: each process in a network namespace of its own, reaching the "
               "benchmark's own server over a veth pair and a bridge (needs root)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  o.dir = dir;
  o.log = !no_log;
  o.floors = !job_only;
  if (engine == "sqlite") o.engines = {Engine::kSqlite};
  if (engine == "postgres") o.engines = {Engine::kPostgres};
  if (!server.empty()) o.server = tessary::ParsePostgresUrl(server);
  if (!o.hosts.empty()) o.engines = {Engine::kPostgres};
  if (o.netns && (o.hosts.empty() || o.server)) {
    std::fprintf(stderr,
                 "sorv07_bench: --netns goes with --hosts and the benchmark's own server (without "
                 "--server), which it starts listening on the bridge's address\n");
    return 2;
  }
  return o;
}

// A throwaway PostgreSQL server for the measurements when none was named, stopped at the end.
class ThrowawayServer {
 public:
  explicit ThrowawayServer(const tessary::test_support::ClusterListen& also = {}) {
    std::string dir = (fs::temp_directory_path() / "tessary-bench-pg-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("cannot make a directory");
    state_ = fs::path(dir) / "server.state";
    tessary::test_support::StartPostgresCluster(state_, also);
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
  // The server's log file and its data directory.
  fs::path Log() const { return Dir() / "server.log"; }
  fs::path DataDir() const { return Dir() / "data"; }

 private:
  fs::path Dir() const {
    std::ifstream in(state_);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("dir=")) return fs::path(line.substr(4));
    }
    throw std::runtime_error("the state of the benchmark's server names no directory");
  }

  fs::path state_;
  std::unique_ptr<tessary::test_support::TestPostgresDatabase> database_;
};

double Mb(const Measurement& m) { return m.peak_rss_kb / 1024.0; }

// What one host process did: its run's seconds and its documents by outcome.
struct HostResult {
  double seconds = 0;
  double cpu_seconds = 0;  // the process's processor time, set by the parent
  int committed = 0, no_longer_open = 0, invoiced_meanwhile = 0, other = 0;
  std::string result;  // the run's result text
  std::string error;
};

// Counts a run's documents by their records in the run report.
class Tally final : public tessary::RunReportWriter {
 public:
  void WriteRecord(std::string_view json, const tessary::ReportTally& t) noexcept override {
    if (t.record != "document") return;
    if (t.outcome == "committed") {
      ++result.committed;
    } else if (json.find("linesInvoicedMeanwhile") != std::string_view::npos) {
      ++result.invoiced_meanwhile;
    } else if (json.find("linesNoLongerOpen") != std::string_view::npos) {
      ++result.no_longer_open;
    } else {
      ++result.other;
    }
  }
  HostResult result;
};

struct HostsRow {
  std::vector<HostResult> hosts;
  double seconds = 0;       // from the common start to the last host's end
  long lock_waits = -1;     // lock waits over 1 ms the server logged; -1: not known
  long numbers_taken = -1;  // header inserts whose number another process had taken
  double server_cpu = -1;   // the server's processor seconds meanwhile; -1: not known
  std::string problem;      // what the checks found wrong
};

// What the multi-host rows know of their server and where the hosts run.
struct HostsSetting {
  fs::path server_log;  // empty: a server not of the benchmark
  fs::path data_dir;    // of the benchmark's server, for its processor time
  const tessary::test_support::HostNetwork* network = nullptr;  // the hosts' namespaces
};

// The processor seconds of the server of data_dir so far: its postmaster's with that of its
// ended children, and that of the children still running; -1 when not known.
double ServerCpuSeconds(const fs::path& data_dir) {
  if (data_dir.empty()) return -1;
  long postmaster = 0;
  std::ifstream(data_dir / "postmaster.pid") >> postmaster;
  if (postmaster <= 0) return -1;
  // Fields after the command name: 4 ppid, 14 utime, 15 stime, 16 cutime, 17 cstime.
  const auto read = [](const fs::path& stat, long& parent, long& ticks) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    ticks = 0;
    for (int at = 3; at <= 17 && fields >> field; ++at) {
      if (at == 4) parent = std::stol(field);
      if (at >= 14) ticks += std::stol(field);
    }
    return true;
  };
  long ticks = 0, parent = 0;
  if (!read(fs::path("/proc") / std::to_string(postmaster) / "stat", parent, ticks)) return -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    long child = 0;
    if (read(entry.path() / "stat", parent, child) && parent == postmaster) ticks += child;
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Moves this process into the network namespace that ip netns made under name.
void EnterNamespace(const std::string& name) {
  const std::string path = "/run/netns/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
    throw std::runtime_error("cannot enter the network namespace " + name + ": " +
                             std::strerror(errno));
  }
  close(fd);
}

// Runs of the job in k processes at once on one company of n deliveries: each on its share
// of the source numbers (disjoint), or each on all of them (overlapping). Then checks that every
// document was invoiced once and every source line once.
HostsRow RunHosts(const Options& o, int n, int k, bool overlapping, const HostsSetting& setting) {
  HostsRow row;
  const fs::path& server_log = setting.server_log;
  const fs::path dir = o.dir / ("tessary-bench-hosts-" + std::to_string(getpid()));
  const demo::DemoInstallation inst = demo::BuildDemoInstallation(
      dir, {.documents = n, .lines_per_document = o.lines, .mixed = false}, o.server);
  const std::string type(o.approve ? demo::kReceivableType : demo::kManualReceivableType);
  setenv("TESSARY_REGISTRY", inst.installation.registry_file.c_str(), 1);
  std::vector<std::string> numbers;
  {
    // Deliveries of the two types may share a number: the shares split the distinct numbers, so
    // that no delivery falls into two of them.
    const auto rows =
        demo::OpenDemoCompany(inst)->Query("SELECT DISTINCT TG002 FROM COPTG ORDER BY TG002");
    for (const auto& r : rows.values) numbers.push_back(r.at(0).value_or(""));
  }
  if (numbers.empty()) throw std::runtime_error("the company has no deliveries");
  std::error_code ec;
  const uintmax_t log_start = server_log.empty() ? 0 : fs::file_size(server_log, ec);

  int go[2];
  if (pipe(go) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::pair<pid_t, int>> children;
  for (int h = 0; h < k; ++h) {
    const size_t first = overlapping ? 0 : numbers.size() * h / k;
    const size_t last = overlapping ? numbers.size() - 1 : numbers.size() * (h + 1) / k - 1;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(fds[0]);
      Tally tally;
      try {
        if (setting.network != nullptr) EnterNamespace(setting.network->Namespace(h));
        char byte;
        if (read(go[0], &byte, 1) < 0) throw std::runtime_error("no start");
        const Clock::time_point start = Clock::now();
        tessary::RegisterStandInServers();
        Variant params = demo::RunParams(type);
        params[3][15] = Variant::ArrayOf({numbers[first], numbers[last]});
        params[0] = "H" + std::to_string(h + 1);  // a batch log of its own
        if (!o.log) params[3][16] = "N";
        tessary::TdmSorv07 job;
        job.ReportWriter = &tally;
        job.Run(params);
        tally.result.seconds = Seconds(start);
        tally.result.result = tessary::ToUtf8(job.ResultText);
      } catch (const std::exception& e) {
        tally.result.error = tessary::ToUtf8(e.what());
      }
      const HostResult& r = tally.result;
      std::ostringstream out;
      out << r.seconds << ' ' << r.committed << ' ' << r.no_longer_open << ' '
          << r.invoiced_meanwhile << ' ' << r.other << '\n'
          << r.result << '\n'
          << r.error;
      const std::string text = out.str();
      const ssize_t written = write(fds[1], text.data(), text.size());
      _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  close(go[0]);
  const double server_start = ServerCpuSeconds(setting.data_dir);
  const Clock::time_point start = Clock::now();
  close(go[1]);  // all children start at once
  for (const auto& [pid, fd] : children) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    HostResult r;
    r.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::istringstream in(text);
    in >> r.seconds >> r.committed >> r.no_longer_open >> r.invoiced_meanwhile >> r.other;
    in.ignore(1);
    std::getline(in, r.result);
    std::getline(in, r.error);
    if (text.empty()) r.error = "the host process ended without a result";
    row.hosts.push_back(r);
  }
  row.seconds = Seconds(start);
  if (o.log) {
    // Every header insert is in the batch log, the failed ones too (the number was taken: the
    // insert skips a taken key).
    long inserts = 0, committed = 0;
    for (int h = 0; h < k; ++h) {
      std::ifstream in(inst.installation.log_dir / ("H" + std::to_string(h + 1) + "_DEMO.htm"));
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (size_t at = 0; (at = text.find("ACRTA(TA001, TA002", at)) != std::string::npos; ++at) {
        ++inserts;
      }
      committed += row.hosts[h].committed;
    }
    row.numbers_taken = inserts - committed;
  }
  const double server_end = ServerCpuSeconds(setting.data_dir);
  if (server_start >= 0 && server_end >= 0) row.server_cpu = server_end - server_start;

  if (!server_log.empty()) {
    std::ifstream log(server_log);
    log.seekg(static_cast<std::streamoff>(log_start));
    row.lock_waits = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find("still waiting for") != std::string::npos) ++row.lock_waits;
    }
  }
  const auto company = demo::OpenDemoCompany(inst);
  const int64_t documents =
      company->QueryInt("SELECT COUNT(*) FROM ACRTA WHERE TA001 = $1", {type});
  const int64_t lines =
      company->QueryInt("SELECT COUNT(*) FROM ACRTB WHERE TB001 = $1 AND TB012 <> 'V'", {type});
  const int64_t twice = company->QueryInt(
      "SELECT COUNT(*) FROM (SELECT TB005, TB006, TB007 FROM ACRTB WHERE TB012 <> 'V' GROUP BY "
      "TB005, TB006, TB007 HAVING COUNT(*) > 1) AS t");
  const int64_t pending = company->QueryInt("SELECT COUNT(*) FROM VLTPD");
  int committed = 0;
  for (const HostResult& r : row.hosts) {
    committed += r.committed;
    if (!r.error.empty()) row.problem += "a host failed: " + r.error + "; ";
  }
  if (documents != n || committed != n) {
    row.problem += std::to_string(documents) + " documents written and " +
                   std::to_string(committed) + " committed of " + std::to_string(n) + "; ";
  }
  if (lines != static_cast<int64_t>(n) * o.lines) {
    row.problem += std::to_string(lines) + " live lines of " + std::to_string(n * o.lines) + "; ";
  }
  if (twice != 0) row.problem += std::to_string(twice) + " source lines invoiced twice; ";
  if (pending != 0) row.problem += std::to_string(pending) + " VLTPD records left; ";
  if (!row.problem.empty()) {
    for (const HostResult& r : row.hosts) row.problem += "a host's result: " + r.result + "; ";
  }
  fs::remove_all(dir, ec);
  return row;
}

// The table of runs in 1, 2, 4... processes at once.
bool ReportHosts(const Options& o, const HostsSetting& setting) {
  if (!setting.server_log.empty()) {
    // Every lock wait over 1 ms goes to the server's log, where the runs' waits are counted.
    tessary::PostgresDatabase admin =
        tessary::PostgresDatabase::Connect(tessary::PostgresConnInfo(*o.server));
    const std::string db = tessary::QuotePostgresIdentifier(o.server->database);
    admin.Exec("ALTER DATABASE " + db + " SET log_lock_waits = on");
    admin.Exec("ALTER DATABASE " + db + " SET deadlock_timeout = '1ms'");
  }
  const int n = o.sizes.front();
  std::printf(
      "\n%d deliveries of %d lines on one PostgreSQL company, the job in several "
      "processes at once%s\n",
      n, o.lines,
      setting.network != nullptr
          ? (", each in a network namespace of its own, the server at " +
             setting.network->ServerAddress() + " across a veth pair and a bridge")
                .c_str()
          : ", the server on the loopback");
  std::printf("%-5s %-11s %5s | %7s %7s %6s | %-23s | %6s %6s %7s %7s | %9s %9s | %s\n", "hosts",
              "documents", "load", "wall s", "doc/s", "x1", "doc/s per host", "waits", "taken",
              "skipped", "meanwh.", "cpu hosts", "cpu srv", "check");
  bool ok = true;
  double single = 0;  // doc/s of one process
  for (int k : o.hosts) {
    for (bool overlapping : {false, true}) {
      if (k == 1 && overlapping) continue;
      const double load = LoadAverage();
      HostsRow row;
      try {
        row = RunHosts(o, n, k, overlapping, setting);
      } catch (const std::exception& e) {
        row.problem = tessary::ToUtf8(e.what());
        std::error_code ec;
        fs::remove_all(o.dir / ("tessary-bench-hosts-" + std::to_string(getpid())), ec);
      }
      int committed = 0, skipped = 0, meanwhile = 0;
      double hosts_cpu = 0;
      std::string each;
      for (const HostResult& r : row.hosts) {
        committed += r.committed;
        skipped += r.no_longer_open;
        meanwhile += r.invoiced_meanwhile;
        hosts_cpu += r.cpu_seconds;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%s%.0f", each.empty() ? "" : " ",
                      r.seconds > 0 ? r.committed / r.seconds : 0.0);
        each += rate;
      }
      const double rate = row.seconds > 0 ? committed / row.seconds : 0.0;
      if (k == 1 && single == 0) single = rate;
      const std::string waits = row.lock_waits < 0 ? "?" : std::to_string(row.lock_waits);
      const std::string taken = row.numbers_taken < 0 ? "?" : std::to_string(row.numbers_taken);
      char server_cpu[32] = "?";
      if (row.server_cpu >= 0) std::snprintf(server_cpu, sizeof server_cpu, "%.2f", row.server_cpu);
      std::printf(
          "%-5d %-11s %5.2f | %7.3f %7.0f %5.2fx | %-23s | %6s %6s %7d %7d | %9.2f %9s | %s\n", k,
          overlapping ? "overlapping" : "disjoint", load, row.seconds, rate,
          single > 0 ? rate / single : 0.0, each.c_str(), waits.c_str(), taken.c_str(), skipped,
          meanwhile, hosts_cpu, server_cpu,
          row.problem.empty() ? "each once" : row.problem.c_str());
      std::fflush(stdout);
      ok = ok && row.problem.empty();
    }
  }
  std::printf(
      "\ndisjoint: each process takes its share of the source numbers; overlapping: each takes "
      "all. load: the machine's load average over the last minute when the row began. doc/s: "
      "documents committed per second of the processes' common wall time, and of each "
      "process's own run; x1: the row's rate over one process's. waits: lock waits over 1 ms in "
      "the server's log (? with a server not of the benchmark); taken: header inserts that found "
      "their number taken by another process, after which the job asks the validator again or "
      "counts the number up (from the batch logs; ? with --no-log); skipped: candidates whose "
      "lines "
      "another process had invoiced when the detail was read; meanwh.: documents rolled back "
      "because another process invoiced their lines between the detail read and the lock. cpu "
      "hosts, cpu srv: processor seconds of the host processes together and of the server's "
      "processes during the row (? with a server not of the benchmark); beside the wall time "
      "they show how much of the machine's cores the row had. check: every document written "
      "once and every source line invoiced once.\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = ParseArgs(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    Options o = std::get<Options>(parsed);
    // The hosts' namespaces, made before the server that listens on the bridge's address.
    std::unique_ptr<tessary::test_support::HostNetwork> network;
    tessary::test_support::ClusterListen listen;
    if (o.netns) {
      const std::string why = tessary::test_support::HostNetwork::Unavailable();
      if (!why.empty()) {
        std::fprintf(stderr, "sorv07_bench: --netns: %s\n", why.c_str());
        return 1;
      }
      network = std::make_unique<tessary::test_support::HostNetwork>(
          *std::max_element(o.hosts.begin(), o.hosts.end()));
      listen = {network->ServerAddress(), network->Network()};
    }
    std::unique_ptr<ThrowawayServer> throwaway;
    std::vector<Engine> engines;
    for (Engine e : o.engines) {
      if (e == Engine::kPostgres && !o.server) {
        throwaway = std::make_unique<ThrowawayServer>(listen);
        std::string why;
        o.server = throwaway->Url(why);
        if (!o.server) {
          std::printf("PostgreSQL left out: %s\n", why.c_str());
          continue;
        }
        // Everything, this process's own statements included, reaches it at the bridge.
        if (network) o.server->host = network->ServerAddress();
      }
      engines.push_back(e);
    }
    std::printf("Installations under %s; %d lines per delivery; approval %s; batch log %s\n",
                o.dir.c_str(), o.lines, o.approve ? "on" : "off", o.log ? "on" : "off");
    if (o.server) {
      std::printf("PostgreSQL: database %s at %s:%d%s\n", o.server->database.c_str(),
                  o.server->host.c_str(), o.server->port,
                  throwaway ? " (a throwaway server of the benchmark, fsync off)" : "");
    }
    if (!o.hosts.empty()) {
      if (!o.server) return 1;
      HostsSetting setting;
      if (throwaway) {
        setting.server_log = throwaway->Log();
        setting.data_dir = throwaway->DataDir();
      }
      setting.network = network.get();
      return ReportHosts(o, setting) ? 0 : 1;
    }
    std::printf("\n%-8s %9s %5s | %7s %7s %6s | %7s %7s %6s | %7s %7s %6s | %5s %5s %5s\n",
                "engine", "documents", "load", "job s", "doc/s", "MB", "floor s", "doc/s", "MB",
                "limit s", "doc/s", "MB", "j/f", "j/l", "f/l");
    bool ok = true;
    for (Engine e : engines) {
      for (int n : o.sizes) {
        const double load = LoadAverage();
        const Measurement job = MeasureInChild(o, e, n, Step::kJob);
        if (!o.floors) {
          std::printf("%-8s %9d %5.2f | %7.3f %7.0f %6.1f %s\n", EngineName(e), n, load,
                      job.seconds, n / job.seconds, Mb(job), job.error.c_str());
          ok = ok && job.error.empty();
          continue;
        }
        const Measurement floor = MeasureInChild(o, e, n, Step::kFloor);
        const Measurement limit = MeasureInChild(o, e, n, Step::kLimit);
        if (job.error.empty() && floor.error.empty() && limit.error.empty() &&
            (floor.digest != job.digest || limit.digest != job.digest)) {
          std::printf(
              "%-8s %9d: the floor or the limit wrote other values than the job: job %s, "
              "floor %s, limit %s\n",
              EngineName(e), n, job.digest.c_str(), floor.digest.c_str(), limit.digest.c_str());
          ok = false;
        }
        if (!job.error.empty() || !floor.error.empty() || !limit.error.empty()) {
          std::printf("%-8s %9d: job: %s; floor: %s; limit: %s\n", EngineName(e), n,
                      job.error.c_str(), floor.error.c_str(), limit.error.c_str());
          ok = false;
          continue;
        }
        std::printf(
            "%-8s %9d %5.2f | %7.3f %7.0f %6.1f | %7.3f %7.0f %6.1f | %7.3f %7.0f %6.1f | %4.0f%% "
            "%4.0f%% %4.0f%%\n",
            EngineName(e), n, load, job.seconds, n / job.seconds, Mb(job), floor.seconds,
            n / floor.seconds, Mb(floor), limit.seconds, n / limit.seconds, Mb(limit),
            100 * floor.seconds / job.seconds, 100 * limit.seconds / job.seconds,
            100 * limit.seconds / floor.seconds);
        std::fflush(stdout);
      }
    }
    std::printf(
        "\nload: the load average when the size's measurements began; MB: peak resident memory "
        "of the process of the step; j/f, j/l, f/l: the job's rate as a share of the floor's "
        "and of the limit's, and the floor's of the limit's.\n");
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorv07_bench: %s\n", tessary::ToUtf8(e.what()).c_str());
    return 2;
  }
}
