// The installed tree and the Debian package: what goes where, and that the programs run from
// there with no setting at all (no TESSARY_* variable, no library path).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "install/command.h"

namespace tessary::install_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The build tree the install is made from. Its path must also appear in no installed file.
const fs::path kBuildDir = TESSARY_BUILD_DIR;

// The file is read in binary mode, so whole-file comparisons see its exact bytes.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent directories are made first, so a test can write a file into a directory that does not
// exist yet.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A directory of this test run, made empty.
fs::path RunDirectory(const std::string& name) {
  // The process id and the name keep directories of parallel runs apart. tmp is made because
  // CleanEnvironment points TMPDIR there.
  const fs::path dir =
      fs::temp_directory_path() / ("tessary-install-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  return dir;
}

// The environment of a fresh login on the machine.
std::map<std::string, std::string> CleanEnvironment(const fs::path& home) {
  // Nothing is inherited from the test's own environment, so a program that needs a TESSARY_*
  // variable or a library path fails here.
  return {{"PATH", "/usr/bin:/bin"},
          {"HOME", home.string()},
          {"LC_ALL", "C.UTF-8"},
          {"TMPDIR", (home / "tmp").string()}};
}

// The files an installation holds, relative to its prefix, and whether each is a program.
const std::map<std::string, bool> kInstalledFiles = {
    {"bin/tessary-batch", true},
    {"lib/tessary/Sorv07S.so", false},
    {"lib/tessary/Vllanguage.so", false},
    {"lib/tessary/VLDownLoad.so", false},
    {"lib/tessary/run-queue", true},
    {"lib/systemd/system/tessary-batch@.service", false},
    {"lib/systemd/system/tessary-batch@.timer", false},
    {"share/tessary/schema/company.sql", false},
    {"share/tessary/schema/platform.sql", false},
    {"share/tessary/schema/postgres/company.sql", false},
    {"share/tessary/schema/postgres/platform.sql", false},
    {"share/tessary/MultiLanguage/CHS/TdmBatch.Lng", false},
    {"share/tessary/MultiLanguage/CHS/TfrmStatus.Lng", false},
    {"share/tessary/MultiLanguage/CHT/TdmBatch.Lng", false},
    {"share/tessary/MultiLanguage/CHT/TfrmStatus.Lng", false},
    {"share/tessary/MultiLanguage/ENG/TdmBatch.Lng", false},
    {"share/tessary/MultiLanguage/ENG/TfrmStatus.Lng", false},
    {"share/tessary/examples/registry.reg", false},
    {"share/tessary/examples/TessaryS.ini", false},
    {"share/tessary/examples/queue.conf", false},
    {"share/tessary/examples/cron", false},
    {"share/man/man1/tessary-batch.1.gz", false},
    {"share/bash-completion/completions/tessary-batch", false},
};

// Paths are relative to root, so the result compares directly with the keys of kInstalledFiles.
// Everything that is not a directory counts.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root).string());
  }
  return files;
}

// The run-parameter array that "demo --no-run --json" names in its command to repeat the run.
nlohmann::json DemoParams(const nlohmann::json& no_run) {
  // The argument starts after the 10 characters of "--params '" and ends at the last quote. For "x
  // --params '[1]'", from is 2 and to is 15, which leaves "[1]". Without such a quoted argument
  // this returns null, which callers test with is_array.
  const std::string run = no_run.at("run").get<std::string>();
  const size_t from = run.find("--params '");
  const size_t to = run.rfind('\'');
  if (from == std::string::npos || to <= from + 10) return nullptr;
  return nlohmann::json::parse(run.substr(from + 10, to - from - 10));
}

// A tree installed once for the tests of this suite with "cmake --install --prefix".
class InstalledTree : public ::testing::Test {
 protected:
  // The install runs once for the whole suite. Its result is kept rather than asserted here, so
  // each test reports a failed install through SetUp.
  static void SetUpTestSuite() {
    root_ = RunDirectory("tree");
    prefix_ = root_ / "prefix";
    installed_ = RunCommand(
        {.args = {TESSARY_CMAKE, "--install", kBuildDir.string(), "--prefix", prefix_.string()},
         .env = CleanEnvironment(root_),
         .scratch = root_ / "commands"});
  }
  // Everything the suite made lives under root_, the installed prefix included.
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override {
    ASSERT_EQ(installed_.status, 0) << installed_.output << installed_.errors;
  }

  // Runs a program of the tree (relative to the prefix) in a clean environment.
  static CommandResult Installed(const std::string& program, std::vector<std::string> args,
                                 std::map<std::string, std::string> extra_env = {},
                                 std::string input = "") {
    // The program gets an absolute path under the prefix, so it is not looked up on PATH.
    args.insert(args.begin(), (prefix_ / program).string());
    std::map<std::string, std::string> env = CleanEnvironment(root_);
    // std::map::merge does not replace keys that env already has, so extra_env can only add names,
    // never override the clean ones.
    env.merge(extra_env);
    return RunCommand({.args = std::move(args),
                       .env = std::move(env),
                       .input = std::move(input),
                       .directory = root_,
                       .scratch = root_ / "commands"});
  }
  static CommandResult Host(std::vector<std::string> args,
                            std::map<std::string, std::string> extra_env = {},
                            std::string input = "") {
    return Installed("bin/tessary-batch", std::move(args), std::move(extra_env), std::move(input));
  }

  // These are shared by every test of the suite and defined just below the class.
  static fs::path root_, prefix_;
  static CommandResult installed_;
};
fs::path InstalledTree::root_, InstalledTree::prefix_;
CommandResult InstalledTree::installed_;

TEST_F(InstalledTree, HoldsTheProgramsLibrariesAndDataWhereTheHierarchyWantsThem) {
  std::set<std::string> want;
  for (const auto& [file, program] : kInstalledFiles) {
    SCOPED_TRACE(file);
    want.insert(file);
    const fs::path path = prefix_ / file;
    // The test stops at the first missing file, because the permission check after it needs the
    // file.
    ASSERT_TRUE(fs::is_regular_file(path));
    // The owner's execute bit must match the flag exactly: a data file marked executable fails as
    // much as a program that is not.
    EXPECT_EQ((fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none, program);
  }
  // Set equality also fails on any extra file under the prefix.
  EXPECT_EQ(FilesUnder(prefix_), want);  // nothing else, nothing of the source tree's own

  // The service runs the queue runner of this tree.
  EXPECT_THAT(ReadFile(prefix_ / "lib/systemd/system/tessary-batch@.service"),
              HasSubstr("\nExecStart=" + (prefix_ / "lib/tessary/run-queue").string() + " %i\n"));
  // No program looks for libraries in the build tree: the host finds its own in ../lib/tessary.
  for (const char* elf : {"bin/tessary-batch", "lib/tessary/Sorv07S.so",
                          "lib/tessary/Vllanguage.so", "lib/tessary/VLDownLoad.so"}) {
    SCOPED_TRACE(elf);
    // readelf -d prints the dynamic section, which holds any RPATH or RUNPATH, so a build-tree
    // path left in there shows up in its output.
    const CommandResult r = RunCommand({.args = {"readelf", "-d", (prefix_ / elf).string()},
                                        .env = CleanEnvironment(root_),
                                        .scratch = root_ / "commands"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_THAT(r.output, Not(HasSubstr(kBuildDir.string())));
  }
}

TEST_F(InstalledTree, RunsTheDemoWithoutAnySetting) {
  const fs::path demo = root_ / "demo";
  // Host runs the installed tessary-batch with only the clean environment and root_ as its
  // directory.
  const CommandResult r = Host({"demo", "--dir", demo.string(), "--documents", "10", "--json"});
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const nlohmann::json j = nlohmann::json::parse(r.output);
  EXPECT_GT(j.at("documents").get<int>(), 0);
  EXPECT_THAT(j.at("resultText").get<std::string>(), HasSubstr("RollBacks: 0 Records"));
  EXPECT_TRUE(fs::is_regular_file(j.at("logFile").get<std::string>()));
  // The module was taken from the tree and installed into the demo installation.
  EXPECT_EQ(fs::path(j.at("module").get<std::string>()).parent_path(), demo / "server" / "S_PKG");
  // The module under the demo installation must be a byte-for-byte copy of the installed library.
  EXPECT_EQ(ReadFile(demo / "server" / "S_PKG" / "Sorv07S.so"),
            ReadFile(prefix_ / "lib/tessary/Sorv07S.so"));
  // The file with the stored password is its owner's alone.
  EXPECT_EQ(fs::status(demo / "server" / "TessaryS.ini").permissions(), fs::perms(0600));
}

TEST_F(InstalledTree, FindsTheConversionLibraryBesideIt) {
  const CommandResult r = Host({"convert", "to-big5", "--utf8"}, {}, "批处理处理进度\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "批處理處理進度\n");
}

TEST_F(InstalledTree, WritesTheUpdateLogIntoTheInstallationsLogDirectory) {
  const fs::path demo = root_ / "update-log";
  // With --no-run the demo installation is only built, not run, so the registry file can be edited
  // before the first run.
  const CommandResult made = Host({"demo", "--dir", demo.string(), "--no-run", "--json"});
  ASSERT_EQ(made.status, 0) << made.output << made.errors;
  // Without the upgrader's key every module check writes a line to the update log.
  const fs::path registry = demo / "registry.reg";
  std::string text = ReadFile(registry);
  // The section runs from its header to the next line starting with "[". In "[A]\nx=1\n[B]", key
  // is 0 and next is 7, so erase(0, 8) leaves "[B]". If it is the last section, everything after
  // the header's start goes.
  const size_t key = text.find("[HKEY_LOCAL_MACHINE\\Software\\PLOV\\Orbelin]");
  ASSERT_NE(key, std::string::npos) << text;
  const size_t next = text.find("\n[", key);
  text.erase(key, next == std::string::npos ? std::string::npos : next + 1 - key);
  WriteFile(registry, text);

  // The run's status is ignored: only the log lines it leaves behind are checked.
  Host({"run", "--registry", registry.string(), "--queue", "Q9", "--company", "DEMO", "--user",
        "ADMIN", "--db", "DEMO", "--no-log"});
  std::string logged;
  // Every file whose name has the alert prefix is gathered, because the full file name is not
  // fixed.
  for (const auto& entry : fs::directory_iterator(demo / "server" / "Log")) {
    if (entry.path().filename().string().starts_with("Alert_VLDownLoadNewFileU_")) {
      logged += ReadFile(entry.path());
    }
  }
  EXPECT_THAT(logged, HasSubstr("Read Upgrader Registry Error: No UPGRADER_REGISTRY_PATH"));
  // Nothing may be written next to the installed program.
  EXPECT_FALSE(fs::exists(prefix_ / "bin" / "Log"));
}

TEST_F(InstalledTree, TheQueueRunnerRunsAQueueWithTheParametersOfItsFile) {
  const fs::path demo = root_ / "queue";
  const CommandResult made = Host({"demo", "--dir", demo.string(), "--no-run", "--json"});
  ASSERT_EQ(made.status, 0) << made.output << made.errors;
  const nlohmann::json params = DemoParams(nlohmann::json::parse(made.output));
  ASSERT_TRUE(params.is_array()) << made.output;
  nlohmann::json options = nlohmann::json::array();
  // The first 16 entries of the fourth parameter become the queue's options. at() throws if there
  // are fewer.
  for (size_t i = 0; i < 16; ++i) options.push_back(params.at(3).at(i));
  // The options are put between single quotes in the queue file, so a quote inside them would end
  // that quoting early.
  ASSERT_EQ(options.dump().find('\''), std::string::npos);

  const fs::path queues = root_ / "queues";
  const std::string common =
      "REGISTRY=" + (demo / "registry.reg").string() + "\nUSER_ID=ADMIN\nDATABASE=DEMO\n";
  // OPTIONS is written as a bash array holding --options and the JSON text as one word.
  WriteFile(queues / "Q1.conf", common + "COMPANY=DEMO\nSUFFIX=_NIGHTLY\nOPTIONS=(--options '" +
                                    options.dump() + "')\n");
  WriteFile(queues / "NOCOMPANY.conf", common);
  // The line "false" makes reading this file end with status 1, which the BROKEN case expects to
  // see reported.
  WriteFile(queues / "BROKEN.conf", common + "COMPANY=DEMO\nfalse\n");
  const std::map<std::string, std::string> env = {{"TESSARY_QUEUE_DIR", queues.string()}};

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output, errors;
  };
  // The cases run in order, so the preview comes before the real Q1 run that the log is checked
  // for. Expected texts are matched as substrings, and an empty one matches anything.
  const Case cases[] = {
      // Arguments after the queue go to the run: a preview first, which writes nothing.
      {{"Q1", "--preview", "--json"}, 0, "\"preview\": true", ""},
      {{"Q1"}, 0, "RollBacks: 0 Records", ""},
      {{"../Q1"}, 2, "", "is not a plain name"},
      {{"-Q1"}, 2, "", "is not a plain name"},
      {{"NOFILE"}, 2, "", "cannot read the queue file " + (queues / "NOFILE.conf").string()},
      {{"NOCOMPANY"}, 2, "", "sets no COMPANY"},
      {{"BROKEN"}, 2, "", "BROKEN.conf ended with status 1"},
      {{}, 2, "", "usage: run-queue QUEUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const CommandResult r = Installed("lib/tessary/run-queue", c.args, env);
    EXPECT_EQ(r.status, c.status) << r.output << r.errors;
    EXPECT_THAT(r.output, HasSubstr(c.output));
    EXPECT_THAT(r.errors, HasSubstr(c.errors));
  }
  // The real run committed documents, under the queue's name.
  const std::string log = ReadFile(demo / "log" / "Q1_NIGHTLY.htm");
  EXPECT_TRUE(std::regex_search(log, std::regex("Commits: [1-9][0-9]* Records"))) << log;
}

// The completion as bash runs it: the words typed so far, the replies offered.
TEST_F(InstalledTree, TheCompletionOffersSubcommandsOptionsAndTheirValues) {
  const fs::path script = prefix_ / "share/bash-completion/completions/tessary-batch";
  const std::string host = (prefix_ / "bin/tessary-batch").string();
  fs::create_directories(root_ / "files");
  // An empty site.reg gives the file-name completion a real file to offer.
  WriteFile(root_ / "files" / "site.reg", "");
  struct Case {
    std::vector<std::string> words;  // after the program; the last one is being completed
    std::set<std::string> want;
  };
  const Case cases[] = {
      {{""}, {"run", "demo", "convert", "update", "report", "history", "password"}},
      {{"de"}, {"demo"}},
      {{"--v"}, {"--version"}},
      {{"run", "--re"}, {"--registry", "--report"}},
      {{"run", "--no-log", "--j"}, {"--json"}},  // a flag takes no value
      {{"demo", "--engine", ""}, {"sqlite", "postgres"}},
      {{"demo", "--documents", "5", "--e"}, {"--engine"}},
      {{"demo", "--no"}, {"--no-run"}},
      {{"password", ""}, {"encode", "decode"}},
      {{"convert", "--utf8", "to-"}, {"to-big5", "to-gb"}},
      {{"update", "--"}, {"--help", "--registry", "--check", "--apply"}},
      {{"run", "--registry", "files/si"}, {"files/site.reg"}},
  };
  for (const Case& c : cases) {
    // Each word is put in single quotes, so an empty word still takes up a place in COMP_WORDS.
    std::string words = "'" + host + "'";
    for (const std::string& w : c.words) words += " '" + w + "'";
    SCOPED_TRACE(words);
    // COMP_WORDS[0] is the host, so the number of words after it is the index of the last one. For
    // {"run", "--re"}, COMP_CWORD is 2, which points at "--re".
    const std::string program = "source '" + script.string() + "'\nCOMP_WORDS=(" + words +
                                ")\nCOMP_CWORD=" + std::to_string(c.words.size()) +
                                "\n_tessary_batch\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const CommandResult r = RunCommand({.args = {"bash", "-c", program},
                                        .env = CleanEnvironment(root_),
                                        .directory = root_,
                                        .scratch = root_ / "commands"});
    ASSERT_EQ(r.status, 0) << r.errors;
    std::set<std::string> offered;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      // When there are no replies, printf still prints one empty line, and it is dropped here so
      // that nothing offered gives an empty set.
      if (!line.empty()) offered.insert(line);
    }
    EXPECT_EQ(offered, c.want) << r.errors;
  }
}

// Every subcommand that --help lists has its part of the page, with each of its options.
TEST_F(InstalledTree, TheManPageHoldsTheHelpOfEverySubcommand) {
  const CommandResult page =
      RunCommand({.args = {"gzip", "-dc", (prefix_ / "share/man/man1/tessary-batch.1.gz").string()},
                  .env = CleanEnvironment(root_),
                  .scratch = root_ / "commands"});
  ASSERT_EQ(page.status, 0) << page.errors;
  EXPECT_THAT(page.output, HasSubstr(".TH TESSARY-BATCH \"1\""));
  // The page must not mention the build tree either.
  EXPECT_THAT(page.output, Not(HasSubstr(kBuildDir.string())));
  const CommandResult help = Host({"--help"});
  ASSERT_EQ(help.status, 0);
  // Matching "ubcommands:" finds the heading whether it starts with an upper- or a lower-case
  // letter.
  const std::string subcommands = help.output.substr(help.output.find("ubcommands:"));
  std::smatch m;
  int seen = 0;
  // Each line indented by two spaces and starting with a lower-case word names one subcommand.
  for (auto it = subcommands.cbegin();
       std::regex_search(it, subcommands.cend(), m, std::regex("\n  ([a-z]+) "));
       it = m.suffix().first) {
    const std::string name = m[1];
    SCOPED_TRACE(name);
    ++seen;
    const size_t part = page.output.find(".SS \"tessary\\-batch " + name + "\"");
    ASSERT_NE(part, std::string::npos);
    // For the last part no later ".SS " is found, and substr with npos takes the rest of the page.
    const size_t end = page.output.find(".SS ", part + 1);
    const std::string text = page.output.substr(part, end - part);
    const std::string sub_help = Host({name, "--help"}).output;
    std::smatch o;
    for (auto jt = sub_help.cbegin();
         std::regex_search(jt, sub_help.cend(), o, std::regex("\n  (?:-h,)?--([a-z0-9-]+)"));
         jt = o.suffix().first) {
      // The option's name, in bold as the term of its paragraph, with its hyphens as minus signs.
      const std::string option = std::regex_replace(std::string(o[1]), std::regex("-"), "\\-");
      EXPECT_THAT(text, HasSubstr("\\-\\-" + option + "\\fR"));
    }
  }
  // At least six subcommands must have been found, so a help text whose format no longer matches
  // the pattern cannot pass by checking nothing.
  EXPECT_GE(seen, 6);
}

TEST_F(InstalledTree, SystemdUnitsPassVerify) {
  const CommandResult which = RunCommand({.args = {"sh", "-c", "command -v systemd-analyze"},
                                          .env = CleanEnvironment(root_),
                                          .scratch = root_ / "commands"});
  // Without systemd-analyze the test is skipped, not failed.
  if (which.status != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed (apt-get install systemd): the units "
                    "are not verified";
  }
  const fs::path units = prefix_ / "lib/systemd/system";
  std::map<std::string, std::string> env = CleanEnvironment(root_);
  // MANPATH points man at the tree's own page for the units' Documentation= entries.
  env["MANPATH"] = (prefix_ / "share/man").string();
  std::vector<std::string> args = {"systemd-analyze", "verify"};
  // Documentation= is checked with man when it is installed; the page is the tree's.
  if (RunCommand(
          {.args = {"sh", "-c", "command -v man"}, .env = env, .scratch = root_ / "commands"})
          .status != 0) {
    args.push_back("--man=no");
  }
  // The template units are checked through an instance named nightly.
  for (const char* unit : {"tessary-batch@nightly.service", "tessary-batch@nightly.timer"}) {
    args.push_back((units / unit).string());
  }
  const CommandResult r =
      RunCommand({.args = args, .env = env, .directory = root_, .scratch = root_ / "commands"});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  // A warning that names a unit fails the test even when the exit status is 0.
  EXPECT_THAT(r.output + r.errors, Not(HasSubstr("tessary-batch@"))) << "a complaint";
}

// The package that CPack makes from the same install rules.
TEST(DebianPackage, DeclaresItsDependenciesHoldsTheTreeAndRuns) {
  const fs::path root = RunDirectory("deb");
  std::map<std::string, std::string> env = CleanEnvironment(root);
  // This widens the clean PATH with the sbin directories.
  env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  const auto run = [&](std::vector<std::string> args) {
    return RunCommand(
        {.args = std::move(args), .env = env, .directory = root, .scratch = root / "commands"});
  };
  const CommandResult made =
      run({TESSARY_CPACK, "-G", "DEB", "--config", (kBuildDir / "CPackConfig.cmake").string(), "-B",
           (root / "package").string()});
  ASSERT_EQ(made.status, 0) << made.output << made.errors;
  std::vector<fs::path> debs;
  for (const auto& entry : fs::directory_iterator(root / "package")) {
    if (entry.path().extension() == ".deb") debs.push_back(entry.path());
  }
  // Exactly one package must come out, so the checks below have just one file to look at.
  ASSERT_EQ(debs.size(), 1u);
  const fs::path deb = debs.front();
  // The file name must have the form name_version_architecture.deb.
  EXPECT_TRUE(std::regex_match(deb.filename().string(),
                               std::regex(R"(tessary-batch_[0-9.]+_[a-z0-9]+\.deb)")))
      << deb;

  const CommandResult depends = run({"dpkg-deb", "-f", deb.string(), "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.errors;
  // "a (>= 1), b | c, d": the first name of each alternative.
  std::set<std::string> names;
  std::istringstream items(depends.output);
  for (std::string item; std::getline(items, item, ',');) {
    std::smatch m;
    // Only the leading package name of each comma-separated item is kept: "a (>= 1)" gives "a",
    // and "b | c" gives "b".
    if (std::regex_search(item, m, std::regex(R"(^\s*([a-z0-9][a-z0-9.+-]*))"))) names.insert(m[1]);
  }
  for (const char* needed :
       {"adduser", "libc6", "libstdc++6", "libsqlite3-0", "libodbc2", "libxml2", "libopencc1.1",
        "libcurl4", "libarchive13", "libuuid1", "libpq5"}) {
    EXPECT_TRUE(names.contains(needed)) << needed << " is not among " << depends.output;
  }

  const fs::path tree = root / "tree";
  ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), tree.string()}).status, 0);
  for (const auto& [file, program] : kInstalledFiles) {
    // The package puts the tree under /usr, so each installed file is looked for below usr.
    EXPECT_TRUE(fs::is_regular_file(tree / "usr" / file)) << file;
  }
  EXPECT_THAT(ReadFile(tree / "usr/lib/systemd/system/tessary-batch@.service"),
              HasSubstr("\nExecStart=/usr/lib/tessary/run-queue %i\n"));
  const fs::path control = root / "control";
  ASSERT_EQ(run({"dpkg-deb", "-e", deb.string(), control.string()}).status, 0);
  // postinst must create a system user with adduser.
  EXPECT_THAT(ReadFile(control / "postinst"), HasSubstr("adduser --system"));

  // The packaged programs (stripped) run from where they were unpacked.
  const CommandResult demo = run({(tree / "usr/bin/tessary-batch").string(), "demo", "--dir",
                                  (root / "demo").string(), "--documents", "10", "--json"});
  ASSERT_EQ(demo.status, 0) << demo.output << demo.errors;
  EXPECT_GT(nlohmann::json::parse(demo.output).at("documents").get<int>(), 0);
  // This runs only when every assertion above has held.
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessary::install_test
