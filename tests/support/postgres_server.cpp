/*
 * Sets up and tears down throwaway PostgreSQL clusters for tests. StartPostgresCluster finds
 * initdb and pg_ctl and makes a temporary directory owned by the server's account. It initialises
 * a cluster with a random password, starts it on a loopback port and records host, port,
 * credentials and paths as key=value lines in a state file. StopPostgresCluster reads those lines
 * back to stop the server and delete its directory. ThrowawayCluster ties the two to an object's
 * lifetime, TestPostgresServer reads a fixture's state file or starts one process-wide cluster,
 * and TestPostgresDatabase creates and drops a uniquely named database per test.
 */
#include "postgres_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "schema/postgres_database.h"

namespace tessary::test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "tessary";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory holding initdb and pg_ctl: TESSARY_POSTGRES_BINDIR, the newest
// /usr/lib/postgresql/<version>/bin (Debian), or a directory of PATH.
std::optional<fs::path> FindBinDir() {
  // Both programs must be regular files in the same directory.
  const auto complete = [](const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "initdb", ec) && fs::is_regular_file(dir / "pg_ctl", ec);
  };
  // A set variable is final: if it names an incomplete directory, the search stops there and does
  // not fall back.
  if (const char* env = std::getenv("TESSARY_POSTGRES_BINDIR"); env != nullptr && *env != '\0') {
    if (complete(env)) return fs::path(env);
    return std::nullopt;
  }
  std::vector<std::pair<int, fs::path>> versions;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    if (complete(entry.path() / "bin"))
      versions.emplace_back(std::atoi(name.c_str()), entry.path() / "bin");
  }
  if (!versions.empty()) return std::max_element(versions.begin(), versions.end())->second;
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    if (!dir.empty() && complete(dir)) return fs::path(dir);
  }
  return std::nullopt;
}

// The account the cluster runs as: this process's, or an unprivileged one when it is root
// (PostgreSQL refuses to run as root).
struct Account {
  uid_t uid;
  gid_t gid;
};
Account ClusterAccount() {
  // Not root: the server runs as this process's effective user and group.
  if (geteuid() != 0) return {geteuid(), getegid()};
  for (const char* name : {"postgres", "nobody"}) {
    if (const passwd* pw = getpwnam(name)) return {pw->pw_uid, pw->pw_gid};
  }
  throw std::runtime_error(
      "cannot start PostgreSQL as root, and there is neither a \"postgres\" nor a \"nobody\" "
      "account to run it as");
}

// Runs argv as the account with the output appended to log; its exit status.
int RunAs(const std::vector<std::string>& argv, const Account& account, const fs::path& dir,
          const fs::path& log) {
  std::vector<char*> args;
  // execv takes non-const pointers; the strings stay owned by argv, which outlives the exec.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  if (pid == 0) {
    // The server that pg_ctl leaves running must not hold the test's pipes open.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // 126 marks a failure to set up the child and 127 a failed exec, so the parent can tell them
    // from the program's own status.
    if (out < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Closes every other inherited descriptor below 1024, so the long-lived server keeps none of
    // the test's sockets or files.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (geteuid() == 0 && account.uid != 0) {
      // Supplementary groups and the group are dropped before setuid, because a process that is no
      // longer root cannot change them.
      if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) {
        _exit(126);
      }
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    // There is no PATH search: args[0] must be a path to the program, as the paths built from
    // FindBinDir's result are.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // Retries until waitpid reaps the child, for instance after an interrupting signal.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A death by signal maps to 128 plus its number (137 for SIGKILL), so any abnormal end is
  // non-zero.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(s);
  // The socket is closed before the port is used, so the port is only likely to be free;
  // StartPostgresCluster retries with a new one when pg_ctl cannot start.
  return ntohs(address.sin_port);
}

std::string RandomWord() {
  std::random_device device;
  std::mt19937_64 engine(device());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string word;
  // 20 hex digits, 80 random bits, used as the cluster password.
  for (int i = 0; i < 20; ++i) word += kDigits[engine() % 16];
  return word;
}

std::map<std::string, std::string> ReadState(const fs::path& state_file) {
  std::ifstream in(state_file);
  if (!in)
    throw std::runtime_error("cannot read the PostgreSQL test server's state " +
                             state_file.string());
  std::map<std::string, std::string> state;
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    // Splits at the first '=', so a value may itself hold '='; lines without one are skipped, and
    // a repeated key keeps its last value.
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}

}  // namespace

void StartPostgresCluster(const fs::path& state_file, const ClusterListen& also) {
  const std::optional<fs::path> bin = FindBinDir();
  if (!bin) {
    // Not an error: the state file records the reason, and TestPostgresServer and
    // ThrowawayCluster::Server hand it back as a skip reason.
    std::ofstream(state_file) << "unavailable=PostgreSQL's initdb and pg_ctl are not installed "
                                 "(looked in TESSARY_POSTGRES_BINDIR, /usr/lib/postgresql/*/bin "
                                 "and PATH): install the Debian packages postgresql and "
                                 "odbc-postgresql, as scripts/setup does\n";
    return;
  }
  const Account account = ClusterAccount();
  std::string made = (fs::temp_directory_path() / "tessary-postgres-XXXXXX").string();
  // mkdtemp replaces the XXXXXX of made in place with a unique suffix.
  if (mkdtemp(made.data()) == nullptr) throw std::runtime_error("cannot make a directory");
  const fs::path dir = made;
  // The server account must own the directory to create the data, logs and socket there.
  if (chown(dir.c_str(), account.uid, account.gid) != 0) {
    throw std::runtime_error("cannot hand " + dir.string() + " to the server's account");
  }
  const fs::path log = dir / "setup.log";
  const std::string password = RandomWord();
  std::ofstream(dir / "password") << password << "\n";
  const std::string pg_ctl = (*bin / "pg_ctl").string();
  // initdb makes kUser the cluster's user with the password from the file, requires SCRAM for
  // every connection, and skips syncing to disk.
  if (RunAs({(*bin / "initdb").string(), "-D", (dir / "data").string(), "-U", kUser,
             "--pwfile=" + (dir / "password").string(), "-A", "scram-sha-256", "-E", "UTF8",
             "--no-locale", "--no-sync"},
            account, dir, log) != 0) {
    throw std::runtime_error("initdb failed: " + ReadText(log));
  }
  std::string listen = "127.0.0.1";
  if (!also.address.empty()) {
    listen += "," + also.address;
    // Only when another address is given: the appended rule admits the clients' network there with
    // the same password check.
    std::ofstream hba(dir / "data" / "pg_hba.conf", std::ios::app);
    hba << "host all all " << also.clients << " scram-sha-256\n";
    if (!hba.flush()) throw std::runtime_error("cannot add the clients' network to pg_hba.conf");
  }
  int port = 0;
  // Up to three attempts (0, 1, 2), each on a fresh port; only the third failure throws, with both
  // logs.
  for (int attempt = 0; port == 0; ++attempt) {
    const int candidate = FreePort();
    // -k puts the Unix socket in the temporary directory; fsync, synchronous commit and full-page
    // writes are off because the data is thrown away.
    const std::string options = "-p " + std::to_string(candidate) + " -k '" + dir.string() +
                                "' -c listen_addresses=" + listen +
                                " -c fsync=off "
                                "-c synchronous_commit=off -c full_page_writes=off";
    // -w makes pg_ctl wait up to 60 s for the server to start, so a zero status means it is up.
    if (RunAs({pg_ctl, "-D", (dir / "data").string(), "-l", (dir / "server.log").string(), "-w",
               "-t", "60", "-o", options, "start"},
              account, dir, log) == 0) {
      port = candidate;
    } else if (attempt == 2) {
      throw std::runtime_error("pg_ctl could not start the server: " + ReadText(log) +
                               ReadText(dir / "server.log"));
    }
  }
  // Written only after pg_ctl reported the server started, so the port line names a server that
  // was running.
  std::ofstream out(state_file);
  out << "host=127.0.0.1\nport=" << port << "\nuser=" << kUser << "\npassword=" << password
      << "\ndir=" << dir.string() << "\npg_ctl=" << pg_ctl << "\nuid=" << account.uid
      << "\ngid=" << account.gid << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + state_file.string());
}

void StopPostgresCluster(const fs::path& state_file) {
  std::map<std::string, std::string> state = ReadState(state_file);
  std::error_code ec;
  // A state file without dir holds only the unavailable reason: there is nothing to stop, only the
  // file to remove.
  if (state.contains("dir")) {
    const fs::path dir = state["dir"];
    const Account account{static_cast<uid_t>(std::stoul(state["uid"])),
                          static_cast<gid_t>(std::stoul(state["gid"]))};
    const int status =
        RunAs({state["pg_ctl"], "-D", (dir / "data").string(), "-m", "fast", "-w", "stop"}, account,
              dir, dir / "setup.log");
    // Read before the directory goes; the directory is removed even when the stop failed, and the
    // error carries this log.
    const std::string log = ReadText(dir / "setup.log");
    fs::remove_all(dir, ec);
    if (status != 0) throw std::runtime_error("pg_ctl could not stop the server: " + log);
  }
  fs::remove(state_file, ec);
}

fs::path RunStateFile(const fs::path& dir, long run) {
  // For run 4242 this gives dir/run-4242.state.
  return dir / ("run-" + std::to_string(run) + ".state");
}

void StopClustersOfEndedRuns(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("run-") || !name.ends_with(".state")) continue;
    // Strips "run-" (4 characters) and ".state" (6): "run-4242.state" has 14 characters, so
    // substr(4, 4) gives "4242".
    const std::string digits = name.substr(4, name.size() - 10);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    // The number is ctest's process id. Only ESRCH, no such process, leads to a stop; EPERM still
    // means the process exists.
    const pid_t run = static_cast<pid_t>(std::stol(digits));
    // A process that still exists may be the run (or one that took over its number): its
    // server stays.
    if (kill(run, 0) == 0 || errno != ESRCH) continue;
    try {
      // A state file that cannot be read, or whose cluster cannot be stopped, is removed anyway,
      // so later runs do not try it again.
      StopPostgresCluster(entry.path());
    } catch (const std::exception&) {
      fs::remove(entry.path(), ec);
    }
  }
}

// owner_ records the creating process, so the destructor in a forked copy can tell that it did not
// make the cluster.
ThrowawayCluster::ThrowawayCluster(const ClusterListen& also) : owner_(getpid()) {
  std::string dir = (fs::temp_directory_path() / "tessary-postgres-state-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("cannot make a directory");
  state_ = fs::path(dir) / "server.state";
  try {
    StartPostgresCluster(state_, also);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(state_.parent_path(), ec);
    throw;
  }
}

ThrowawayCluster::~ThrowawayCluster() {
  // A forked child that ends must not stop its parent's server.
  if (getpid() != owner_) return;
  // Stop errors are swallowed so the destructor does not throw.
  try {
    StopPostgresCluster(state_);
  } catch (const std::exception&) {
  }
  std::error_code ec;
  fs::remove_all(state_.parent_path(), ec);
}

std::optional<PostgresServer> ThrowawayCluster::Server(std::string* why_not) const {
  // Reads the state file on every call.
  std::map<std::string, std::string> state = ReadState(state_);
  if (state.contains("unavailable")) {
    if (why_not != nullptr) *why_not = state["unavailable"];
    return std::nullopt;
  }
  return PostgresServer{state["host"], std::stoi(state["port"]), state["user"], state["password"]};
}

const PostgresServer* TestPostgresServer(std::string* why_not) {
  static std::mutex mutex;
  // local keeps a cluster started here alive until static destruction at process exit, when its
  // destructor stops it.
  static std::unique_ptr<ThrowawayCluster> local;
  static std::optional<std::map<std::string, std::string>> state;
  static PostgresServer server;
  // The lock makes the first-call setup happen once, even when tests call from several threads.
  const std::lock_guard<std::mutex> lock(mutex);
  // state stays empty when the setup throws, so a later call tries again.
  if (!state) {
    const char* fixture = std::getenv("TESSARY_TEST_POSTGRES");
    fs::path file;
    std::error_code ec;
    if (fixture != nullptr && *fixture != '\0') {
      // The fixture's directory holds the state of every run; this run's is named by ctest,
      // the parent of each test process.
      file = fs::is_directory(fixture, ec) ? RunStateFile(fixture, getppid()) : fs::path(fixture);
    }
    // No fixture, or its file is missing: this process starts a cluster of its own.
    if (file.empty() || !fs::exists(file, ec)) {
      local = std::make_unique<ThrowawayCluster>();
      file = local->state();
    }
    state = ReadState(file);
    if (!state->contains("unavailable")) {
      server.host = (*state)["host"];
      server.port = std::stoi((*state)["port"]);
      server.user = (*state)["user"];
      server.password = (*state)["password"];
    }
  }
  if (state->contains("unavailable")) {
    if (why_not != nullptr) *why_not = (*state)["unavailable"];
    return nullptr;
  }
  return &server;
}

TestPostgresDatabase::TestPostgresDatabase(const PostgresServer& server) : server_(server) {
  // counter keeps names unique across threads of this process and getpid across processes sharing
  // the server, giving tessary_test_4242_1, then tessary_test_4242_2.
  static std::atomic<int> counter = 0;
  name_ = "tessary_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  // CREATE DATABASE runs over a connection to another database, here "postgres", as the server's
  // user.
  PostgresDatabase admin = PostgresDatabase::Connect(
      PostgresConnInfo({server_.host, server_.port, "postgres", server_.user, server_.password}));
  admin.Exec("CREATE DATABASE " + QuotePostgresIdentifier(name_));
}

TestPostgresDatabase::~TestPostgresDatabase() {
  try {
    PostgresDatabase admin = PostgresDatabase::Connect(
        PostgresConnInfo({server_.host, server_.port, "postgres", server_.user, server_.password}));
    // WITH (FORCE) ends connections still open on the database so they do not block the drop; IF
    // EXISTS covers a database that is already gone.
    admin.Exec("DROP DATABASE IF EXISTS " + QuotePostgresIdentifier(name_) + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster goes at the end of the run anyway.
  }
}

std::string TestPostgresDatabase::ConnInfo() const {
  // The same server fields as the admin connection, with this test's database name.
  return PostgresConnInfo({server_.host, server_.port, name_, server_.user, server_.password});
}

std::string TestPostgresDatabase::Url() const {
  return "postgresql://" + server_.user + ":" + server_.password + "@" + server_.host + ":" +
         std::to_string(server_.port) + "/" + name_;
}

}  // namespace tessary::test_support
