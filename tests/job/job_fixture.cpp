// The end-to-end fixture of the invoice job.

#include "job_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "schema/postgres_database.h"

// Passed to posix_spawn so every started host inherits the test's current environment, including
// the variables that SetUp and the hooks set just before a start.
extern char** environ;

namespace tessary::jobtest {
namespace {

namespace fs = std::filesystem;

// Must equal the TESSARY_CODEPAGE value that SetUp exports; the batch log and the alert logs are
// converted from this code page to UTF-8 before any test compares their lines.
constexpr int kCodePage = 936;
// The rule line that frames the body of a batch log: RunTogether keeps only the lines between the
// first and the last such line.
const std::string kRule(69, '=');

// A number as the tests write values: its shortest exact form.
std::string Number(double value) {
  // std::to_chars with no format gives the shortest text that reads back to the same double, e.g.
  // 7 -> "7" and 0.05 -> "0.05"; 32 characters hold any such form.
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Column names are upper-cased so a test can look up "TA002" however the engine spells the name;
// NULL becomes "<null>" and "-0" becomes "0", so both engines give the same text.
std::vector<Row> ToRows(const demo::Rows& rows) {
  std::vector<Row> out;
  for (const auto& values : rows.values) {
    Row& row = out.emplace_back();
    for (size_t c = 0; c < values.size(); ++c) {
      std::string name = rows.columns[c];
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // -0 and 0 are the same number; SQLite keeps no negative zero.
      row[name] = !values[c] ? "<null>" : *values[c] == "-0" ? "0" : *values[c];
    }
  }
  return out;
}

// A row's columns in select order, joined by "/".
std::string Joined(const demo::Rows& rows, size_t r) {
  // Uses the same NULL and "-0" rules as ToRows, e.g. a row (2, NULL, -0) gives "2/<null>/0".
  std::string out;
  for (size_t c = 0; c < rows.values[r].size(); ++c) {
    const auto& v = rows.values[r][c];
    if (c > 0) out += '/';
    out += !v ? "<null>" : *v == "-0" ? "0" : *v;
  }
  return out;
}

std::string ReadFile(const fs::path& file) {
  // Binary mode keeps the bytes as written, so CodePageToUtf8 sees them unchanged; a file that
  // cannot be opened yields an empty string.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& file, std::string_view text) {
  // Truncates and writes without newline translation, so SetIniKey's "\n" endings reach the file
  // as they are.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A trailing newline adds no empty last line and a CR before each newline is dropped, e.g.
// "a\r\n\nb\n" -> {"a", "", "b"}; empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Master data every test starts from.
constexpr std::string_view kMasterData = R"sql(
INSERT INTO CMSSY (SY001, SY002) VALUES ('SYS003', 'NTD'), ('SYS013', '20231231'), ('Sys001', '1');
INSERT INTO CMSMA (MA001, MA002, MA060) VALUES ('DEMO', 'Demo', 'N');
INSERT INTO ADMMF (MF001, MF002, MF004) VALUES ('U01', 'User', 'G1');
INSERT INTO CMSMF (MF001, MF002, MF003, MF004) VALUES ('NTD', 'Dollar', 2, 0),
  ('USD', 'US dollar', 4, 2);
INSERT INTO CMSXR (XR001, XR002, XR003, XR004) VALUES ('USD', 'I', '20240101', 30.5);
INSERT INTO CMSMQ (MQ001, MQ002, MQ003, MQ006, MQ015) VALUES
  ('AR01', 'Receivable invoice', '61', 3, 'N'),
  ('S201', 'Delivery', '28', 3, 'N'), ('S202', 'Delivery 2', '28', 3, 'N'),
  ('S301', 'Return', '29', 3, 'N');
INSERT INTO COPMA (MA001, MA002, MA003, MA025, MA043, MA046, MA065, MA066, MA071) VALUES
  ('C001', 'One', 'Customer One', 'A25', '0', 'A46', '', 'N', 'A71'),
  ('C002', 'Two', 'Customer Two', 'B25', '25', 'B46', 'C001', 'Y', 'B71'),
  ('C003', 'Three', 'Customer Three', 'C25', '25', 'C46', '', 'N', 'C71');
INSERT INTO CMSNA (NA001, NA002, NA003, NA004, NA005, NA008, NA009, NA012, NA013, NA014, NA016)
  VALUES ('2', 'P30', '30 days', '1', 30, '2', 10, 'Y', '1', 10, 0.02);
INSERT INTO INVMB (MB001, MB002, MB005, MB006) VALUES ('I001', 'Item', 'CAT1', 'CAT2'),
  ('I002', 'Item 2', 'CAT1', 'CAT2');
INSERT INTO INVMA (MA001, MA002, MA003, MA005, MA006) VALUES ('1', 'CAT1', 'Goods', '4111', '4171'),
  ('2', 'CAT2', 'Goods 2', '4112', '4172');
INSERT INTO AJSMA (MA005) VALUES ('1');
INSERT INTO MTPMB (MB001, MB002, MB011) VALUES ('R1', '01', 'DEMO'), ('R2', '01', 'DEMO'),
  ('R2', '02', 'OTHER');
)sql";

// A started process whose standard output is read through a pipe.
struct Process {
  // pid 0 and out -1 mark a Process that Start has not filled.
  pid_t pid = 0;
  int out = -1;
};

// Runs argv[0] as a path (posix_spawn, not posix_spawnp) with the child's standard output on the
// pipe's write end; throws Exception if the pipe or the spawn fails.
Process Start(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw Exception("cannot create a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // The child drops its copy of the read end, so only the parent holds it.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Process p;
  const int rc = posix_spawn(&p.pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end on every outcome; while it stayed open, Finish's read would
  // never see end of file.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw Exception("cannot start " + argv[0]);
  }
  p.out = pipe_fds[0];
  return p;
}

// Waits for the process; its exit status and standard output.
std::pair<int, std::string> Finish(const Process& p) {
  // Reads to end of file before waitpid, so a child with much output never blocks on a full pipe;
  // a child ended by a signal, as after SIGKILL, reports -1.
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(p.out, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(p.out);
  int status = 0;
  waitpid(p.pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

std::string EngineTestName(const ::testing::TestParamInfo<Engine>& info) {
  // The dialect's key becomes the suffix of each parameterized test's name.
  return std::string(db::DialectRules(info.param).Key());
}

std::string Summary(int commits, int rollbacks) {
  // E.g. Summary(1, 1) -> "Commits: 1 Records, RollBacks: 1 Records; "; the trailing "; " lets
  // tests compare against a message + "; " + Summary(...).
  return "Commits: " + std::to_string(commits) +
         " Records, RollBacks: " + std::to_string(rollbacks) + " Records; ";
}

// Shortens statements in a batch log to forms a test can list: header inserts, line inserts and
// total updates; every other line passes through unchanged.
std::vector<std::string> LogOutline(const std::vector<std::string>& log) {
  // The n-th quoted value of a literal statement.
  auto quoted = [](const std::string& line, int n) {
    // quoted(line, n) skips n quoted values by counting quote characters, then returns the next
    // one; e.g. with n = 1 on "VALUES ('AR01','20240331001',...)" it returns "20240331001".
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
      at = line.find('\'', at);
      at = line.find('\'', at + 1) + 1;
    }
    const size_t open = line.find('\'', at);
    return line.substr(open + 1, line.find('\'', open + 1) - open - 1);
  };
  std::vector<std::string> out;
  for (const std::string& line : log) {
    if (line.starts_with("INSERT INTO ACRTA(")) {
      out.push_back("ACRTA " + quoted(line, 1));
    } else if (line.starts_with("INSERT INTO ACRTB(")) {
      // The second and third quoted values of a line insert: the document number and the line
      // number, e.g. "ACRTB 20240331001 0001".
      out.push_back("ACRTB " + quoted(line, 1) + " " + quoted(line, 2));
    } else if (line.starts_with("UPDATE ACRTA SET TA017=")) {
      out.push_back("TOTALS " + quoted(line, 1));
    } else {
      out.push_back(line);
    }
  }
  return out;
}

void JobTest::SetUp() {
  std::string why;
  const test_support::PostgresServer* server = nullptr;
  // The server is looked up only for the Postgres parameter; without one the test is skipped with
  // the reason the lookup gave.
  if (postgres() && (server = test_support::TestPostgresServer(&why)) == nullptr) {
    GTEST_SKIP() << why;
  }
  // Exported before any host starts, so every run uses the code page kCodePage decodes.
  setenv("TESSARY_CODEPAGE", "936", 1);
  std::string dir = (fs::temp_directory_path() / "sorv07-e2e-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  InstallationOptions options;
  options.directory = dir;
  if (postgres()) {
    // Each test gets a database of its own on the shared server; TearDown releases it.
    server_database_ = std::make_unique<test_support::TestPostgresDatabase>(*server);
    options.postgres = PostgresLocation{server->host, server->port, server_database_->name()};
    options.user_name = server->user;
    options.password = server->password;
  }
  inst_ = BuildInstallation(options);
  if (postgres()) {
    // Both handles use one connection string and differ only by the two names passed.
    company_ = demo::OpenPostgresDatabase(inst_.postgres_conninfo, "DEMO", "DEMO");
    platform_ = demo::OpenPostgresDatabase(inst_.postgres_conninfo, "TESSARY", "TESSARY");
  } else {
    company_ = demo::OpenSqliteDatabase(inst_.company_databases[0]);
    platform_ = demo::OpenSqliteDatabase(inst_.platform_database);
    // As after a first run: both databases in WAL mode already. (Runs that start together on
    // fresh files race to switch the mode, and the loser fails with "database is locked".)
    company_->Exec("PRAGMA journal_mode=WAL");
    platform_->Exec("PRAGMA journal_mode=WAL");
  }
  // The hosts find the registry through this variable; the helpers below append sections to that
  // same file.
  setenv("TESSARY_REGISTRY", inst_.registry_file.c_str(), 1);
  setenv("SORV07_TEST_DB", "DEMO", 1);
  // Hooks left set by an earlier test would reach this test's runs through environ, so each one is
  // cleared here.
  unsetenv("SORV07_TEST_NUMBERS");
  unsetenv("SORV07_TEST_TAKE_LINES");
  unsetenv("SORV07_TEST_CALLS");
  unsetenv("SORV07_TEST_HOLD");
  unsetenv("SORV07_TEST_STALL_AT");
  unsetenv("SORV07_TEST_RENDEZVOUS");
  // The master data goes into the company database through Exec, which here runs several
  // statements in one call.
  Sql(kMasterData);
}

void JobTest::TearDown() {
  // The two connections and the per-test server database are released first; the directory is
  // removed only when the test passed, so a failing test leaves its files in place, and a failed
  // removal throws nothing.
  company_.reset();
  platform_.reset();
  server_database_.reset();
  std::error_code ec;
  if (!HasFailure() && !inst_.directory.empty()) fs::remove_all(inst_.directory, ec);
}

void JobTest::Sql(std::string_view statement) { company_->Exec(statement); }

// Builds numbered placeholders, e.g. {{"TG001", a}, {"TG002", b}} -> "(TG001, TG002) VALUES ($1,
// $2)"; the values are bound, while table and column names go into the text.
void JobTest::Insert(std::string_view table,
                     const std::vector<std::pair<std::string, std::string>>& row) {
  std::string columns, marks;
  std::vector<demo::SqlValue> values;
  for (const auto& [column, value] : row) {
    columns += (columns.empty() ? "" : ", ") + column;
    marks += (marks.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
    values.emplace_back(value);
  }
  company_->Query("INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" + marks + ")",
                  values);
}

std::vector<Row> JobTest::Rows(std::string_view query) { return ToRows(company_->Query(query)); }

std::string JobTest::Value(std::string_view query) {
  const demo::Rows rows = company_->Query(query);
  return rows.values.empty() ? "<none>" : Joined(rows, 0);
}

// Rows are joined by separator and columns by "/", e.g. two rows of one column with "," ->
// "20240331001,20240302001".
std::string JobTest::Values(std::string_view query, std::string_view separator) {
  const demo::Rows rows = company_->Query(query);
  std::string out;
  for (size_t r = 0; r < rows.values.size(); ++r) {
    if (r > 0) out += separator;
    out += Joined(rows, r);
  }
  return out;
}

int JobTest::Count(std::string_view table) {
  return std::stoi(Value("SELECT COUNT(*) FROM " + std::string(table)));
}

std::vector<Row> JobTest::PlatformRows(std::string_view query,
                                       const std::vector<std::string>& values) {
  // The strings are bound as parameters of the query on the platform database.
  const std::vector<demo::SqlValue> bound(values.begin(), values.end());
  return ToRows(platform_->Query(query, bound));
}

void JobTest::AfterInsert(std::string_view table, std::string_view condition,
                          std::string_view statement) {
  // triggers_ numbers each trigger, so several in one test never share a name.
  const std::string name = "test_trigger_" + std::to_string(++triggers_);
  if (!postgres()) {
    // On SQLite the condition becomes the trigger's WHEN clause and the statement its body; on
    // Postgres a row-level plpgsql function wraps both in an IF.
    Sql("CREATE TRIGGER " + name + " AFTER INSERT ON " + std::string(table) + " WHEN " +
        std::string(condition) + " BEGIN " + std::string(statement) + "; END;");
    return;
  }
  // The runs' connections search the platform schema first: the function names its own.
  Sql("CREATE FUNCTION " + name +
      "() RETURNS trigger LANGUAGE plpgsql SET search_path = \"DEMO\" "
      "AS $$ BEGIN IF " +
      std::string(condition) + " THEN " + std::string(statement) +
      "; END IF; RETURN NEW; END $$; CREATE TRIGGER " + name + " AFTER INSERT ON " +
      std::string(table) + " FOR EACH ROW EXECUTE FUNCTION " + name + "();");
}

void JobTest::RefuseInsert(std::string_view table, std::string_view condition,
                           std::string_view message) {
  // A refusal on the company database, of inserts only.
  Refuse("INSERT", table, condition, message);
}

// A BEFORE trigger that fails the matching statement with message as its error text; returns the
// trigger's name for LiftRefusal.
std::string JobTest::Refuse(std::string_view statement, std::string_view table,
                            std::string_view condition, std::string_view message, bool platform) {
  const std::string name = "test_trigger_" + std::to_string(++triggers_);
  demo::Database& db = platform ? *platform_ : *company_;
  const std::string on = std::string(statement) + " ON " + std::string(table);
  if (!postgres()) {
    db.Exec("CREATE TRIGGER " + name + " BEFORE " + on + " WHEN " + std::string(condition) +
            " BEGIN SELECT RAISE(ABORT, '" + std::string(message) + "'); END;");
    return name;
  }
  db.Exec("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF " +
          std::string(condition) + " THEN RAISE EXCEPTION '" + std::string(message) +
          "'; END IF; RETURN NEW; END $$; CREATE TRIGGER " + name + " BEFORE " + on +
          " FOR EACH ROW EXECUTE FUNCTION " + name + "();");
  return name;
}

void JobTest::LiftRefusal(std::string_view table, const std::string& name, bool platform) {
  demo::Database& db = platform ? *platform_ : *company_;
  // Postgres needs the table to name a trigger, SQLite the name alone.
  db.Exec("DROP TRIGGER " + name + (postgres() ? " ON " + std::string(table) : std::string()));
}

void JobTest::SetBusyTimeout(int milliseconds) {
  // Appends a BusyTimeout value to the provider's registry section; it takes effect at the next
  // run.
  std::ofstream(inst_.registry_file, std::ios::app)
      << "\n[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"BusyTimeout\"=\"" << milliseconds << "\"\n";
}

// One COPTG header from the Source's fields and one COPTH row per line, numbers written by Number;
// the remaining columns always take the constants below.
void JobTest::AddDelivery(const Source& s) {
  Insert("COPTG", {{"TG001", s.type},
                   {"TG002", s.number},
                   {"TG003", s.date},
                   {"TG004", s.customer},
                   {"TG005", "D01"},
                   {"TG006", s.salesperson},
                   {"TG011", s.currency},
                   {"TG012", s.exchange_rate},
                   {"TG016", s.invoice_kind},
                   {"TG017", s.tax_kind},
                   {"TG020", "remark " + s.number},
                   {"TG023", "Y"},
                   {"TG026", "T26"},
                   {"TG039", "INV"},
                   {"TG040", "T40"},
                   {"TG044", "0.05"},
                   {"TG047", s.pay},
                   {"TG059", s.approved},
                   {"TG060", s.route}});
  for (const Line& l : s.lines) {
    Insert("COPTH", {{"TH001", s.type},
                     {"TH002", s.number},
                     {"TH003", l.number},
                     {"TH004", l.item},
                     {"TH005", "Item " + l.item},
                     {"TH006", "spec"},
                     {"TH008", Number(l.quantity)},
                     {"TH009", "PCS"},
                     {"TH012", Number(l.price)},
                     {"TH018", "H18"},
                     {"TH025", "1"},
                     {"TH030", "H30"},
                     {"TH035", Number(l.amount)},
                     {"TH036", Number(l.tax)},
                     {"TH037", Number(l.local_amount)},
                     {"TH038", Number(l.local_tax)}});
  }
}

void JobTest::AddReturn(const Source& s) {
  // The return counterpart of AddDelivery: a COPTI header and COPTJ lines, with the same Source
  // and Line fields.
  Insert("COPTI", {{"TI001", s.type},
                   {"TI002", s.number},
                   {"TI003", s.date},
                   {"TI004", s.customer},
                   {"TI005", "D01"},
                   {"TI006", s.salesperson},
                   {"TI008", s.currency},
                   {"TI009", s.exchange_rate},
                   {"TI012", s.invoice_kind},
                   {"TI013", s.tax_kind},
                   {"TI019", "Y"},
                   {"TI020", "remark " + s.number},
                   {"TI022", "T26"},
                   {"TI036", "0.05"},
                   {"TI039", s.pay},
                   {"TI042", s.route},
                   {"TI043", s.approved}});
  for (const Line& l : s.lines) {
    Insert("COPTJ", {{"TJ001", s.type},
                     {"TJ002", s.number},
                     {"TJ003", l.number},
                     {"TJ004", l.item},
                     {"TJ005", "Item " + l.item},
                     {"TJ006", "spec"},
                     {"TJ007", Number(l.quantity)},
                     {"TJ008", "PCS"},
                     {"TJ011", Number(l.price)},
                     {"TJ023", "J23"},
                     {"TJ028", "J28"},
                     {"TJ031", Number(l.amount)},
                     {"TJ032", Number(l.tax)},
                     {"TJ033", Number(l.local_amount)},
                     {"TJ034", Number(l.local_tax)}});
  }
}

void JobTest::SetSetting(std::string_view name, std::string_view value) {
  // Delete then insert, so the setting is set whether or not it existed before.
  company_->Query("DELETE FROM CMSSY WHERE SY001 = $1", {name});
  company_->Query("INSERT INTO CMSSY (SY001, SY002) VALUES ($1, $2)", {name, value});
}

// Lines are deleted before their headers.
void JobTest::ClearInvoices() { Sql("DELETE FROM ACRTB; DELETE FROM ACRTA;"); }

void JobTest::UseTestServer(std::string_view progid) {
  // Points the program ID at the library SORV07_TEST_SERVERS names, in place of its usual server.
  std::ofstream(inst_.registry_file, std::ios::app)
      << "\n[HKEY_CLASSES_ROOT\\" << progid << "]\n\"Library\"=\"" << SORV07_TEST_SERVERS << "\"\n";
}

void JobTest::UseMissingLibrary(std::string_view progid) {
  // The "missing" directory is never created, so loading this library fails and the run reports
  // that the server cannot start.
  std::ofstream(inst_.registry_file, std::ios::app)
      << "\n[HKEY_CLASSES_ROOT\\" << progid << "]\n\"Library\"=\""
      << (inst_.directory / "missing" / "server.so").string() << "\"\n";
}

void JobTest::SetIniKey(std::string_view key, std::string_view value) {
  std::string out;
  // Every line that starts with "key=" is replaced and all other lines are kept; an absent key
  // adds nothing, and each line ends with "\n" only.
  for (const std::string& line : SplitLines(ReadFile(inst_.ini_file))) {
    out += line.starts_with(std::string(key) + "=") ? std::string(key) + "=" + std::string(value)
                                                    : line;
    out += "\n";
  }
  WriteFile(inst_.ini_file, out);
}

void JobTest::AppendIni(std::string_view lines) {
  // The leading newline starts the lines on a line of their own even when the file does not end
  // with one.
  std::ofstream(inst_.ini_file, std::ios::app) << "\n" << lines << "\n";
}

RunResult JobTest::Run(const std::map<int, nlohmann::json>& options) {
  // One run, as queue Q1.
  return RunTogether(1, options)[0];
}

// Eighteen options, all empty except 1, 5, 12, 13 and 16; each entry in options replaces a whole
// entry, e.g. {5, {4}} turns [3] into [4]. The queue "Q" + number matches the log file RunTogether
// expects.
nlohmann::json JobTest::Params(int number, const std::map<int, nlohmann::json>& options) const {
  nlohmann::json job_options = nlohmann::json::array();
  for (int n = 0; n < 18; ++n) job_options.push_back("");
  job_options[1] = nlohmann::json::array({"1"});
  job_options[5] = nlohmann::json::array({3});
  job_options[12] = "AR01";
  job_options[13] = "20240331";
  job_options[16] = "Y";  // batch log on
  for (const auto& [n, value] : options) job_options[n] = value;
  return {"Q" + std::to_string(number), "DEMO", user_, job_options, "DEMO", ""};
}

void JobTest::RunKilledAtNumber(int number, const fs::path& temp_dir) {
  UseTestServer("ValidatorS.Class1");
  // The variables are set before Start because the child copies the environment when it is
  // spawned; the ones no later run needs are removed right after.
  setenv("SORV07_TEST_NUMBERS", "NEXT", 1);
  const fs::path calls = inst_.directory / "killed-run-calls";
  fs::remove(calls);
  setenv("SORV07_TEST_CALLS", calls.c_str(), 1);
  setenv("SORV07_TEST_STALL_AT", std::to_string(number).c_str(), 1);
  const char* tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = tmp ? tmp : "";
  setenv("TMPDIR", temp_dir.c_str(), 1);
  const Process p = Start({SORV07_HOST, "run", "--registry", inst_.registry_file.string(),
                           "--module", SORV07_MODULE, "--json", "--params", Params(1, {}).dump()});
  // A TMPDIR that was unset or empty before is unset afterwards.
  if (saved_tmp.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved_tmp.c_str(), 1);
  }
  unsetenv("SORV07_TEST_STALL_AT");
  unsetenv("SORV07_TEST_CALLS");
  // Counts the lines the run has written to the calls file so far.
  const auto count_calls = [&] {
    std::ifstream in(calls);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 2 ms until the calls file has at least number lines, for at most 60 seconds.
  while (count_calls() < number && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The run is killed and then reaped; the assertion comes after, so no process outlives a
  // failure.
  kill(p.pid, SIGKILL);
  Finish(p);
  ASSERT_GE(count_calls(), number) << "the run never asked for number " << number;
}

std::vector<RunResult> JobTest::RunTogether(int runs,
                                            const std::map<int, nlohmann::json>& options) {
  // Every run gets the same options.
  return RunTogether(std::vector<std::map<int, nlohmann::json>>(runs, options));
}

std::vector<RunResult> JobTest::RunTogether(
    const std::vector<std::map<int, nlohmann::json>>& options) {
  const int runs = static_cast<int>(options.size());
  std::vector<Process> processes;
  std::vector<fs::path> log_files;
  // All hosts start before any is waited on, so the runs overlap; run i uses queue Qi, and its log
  // file Qi.htm is removed first so a previous run's file is never read.
  for (int i = 1; i <= runs; ++i) {
    const std::string queue = "Q" + std::to_string(i);
    log_files.push_back(inst_.log_dir / (queue + ".htm"));
    std::error_code ec;
    fs::remove(log_files.back(), ec);
    const nlohmann::json params = Params(i, options[i - 1]);
    processes.push_back(Start({SORV07_HOST, "run", "--registry", inst_.registry_file.string(),
                               "--module", SORV07_MODULE, "--json", "--params", params.dump()}));
  }

  std::vector<RunResult> results;
  for (int i = 0; i < runs; ++i) {
    const auto [status, out] = Finish(processes[i]);
    RunResult& r = results.emplace_back();
    // Parsing does not throw; output that is not a JSON object is reported as a failure, and that
    // run's result stays default.
    const nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      ADD_FAILURE() << "host exit status " << status << ", output: " << out;
      continue;
    }
    r.code = j.value("resultCode", "");
    r.text = j.value("resultText", "");
    if (j.contains("error") && j["error"].is_string()) r.error = j["error"];
    r.exit_status = status;
    r.status = j.value("status", "");
    // A raised run exits 1; any other run exits as its JSON status says, never 1 or 2.
    if (!r.error.empty()) {
      EXPECT_EQ(status, 1) << out;
    } else {
      EXPECT_EQ(status, j.value("exitStatus", -1)) << out;
      EXPECT_TRUE(status == 0 || status == 3 || status == 4) << out;
    }
    if (!j.contains("logFile") || !j["logFile"].is_string()) continue;
    // The host must report the expected log file before its lines are read.
    EXPECT_EQ(fs::path(j["logFile"].get<std::string>()), log_files[i]);
    r.has_log = true;
    const std::vector<std::string> lines =
        SplitLines(CodePageToUtf8(ReadFile(log_files[i]), kCodePage));
    // E.g. {"head", rule, "a", "b", rule, "tail"} gives first = 1 and last = 5, so "a" and "b" are
    // kept; with fewer than two rules nothing is kept.
    size_t first = 0;
    while (first < lines.size() && lines[first] != kRule) ++first;
    size_t last = lines.size();
    while (last > first + 1 && lines[last - 1] != kRule) --last;
    for (size_t k = first + 1; k + 1 < last; ++k) r.log.push_back(lines[k]);
  }
  return results;
}

// Lines of every file under server_dir/Log whose name starts with "Alert_", decoded from
// kCodePage, in the order the directory iterator yields the files; a missing directory gives no
// lines.
std::vector<std::string> JobTest::AlertLog() {
  std::vector<std::string> lines;
  std::error_code ec;
  const fs::path dir = inst_.server_dir / "Log";
  if (!fs::is_directory(dir, ec)) return lines;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.path().filename().string().starts_with("Alert_")) continue;
    for (std::string& l : SplitLines(CodePageToUtf8(ReadFile(entry.path()), kCodePage))) {
      lines.push_back(std::move(l));
    }
  }
  return lines;
}

}  // namespace tessary::jobtest
