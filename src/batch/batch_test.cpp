/*
 * Tests TdmBatch runs end to end against a throwaway installation: a registry file found through
 * TESSARY_REGISTRY, a TessaryS.ini, and SQLite databases PLAT and D1. TestJob is a job whose hooks
 * copy rows of ITEMS into DONE and can be told to fail at chosen row IDs. Each test runs a job
 * through Run with a six-element parameter array. It then checks the commit and rollback counts,
 * ResultCode and ResultText, the rows left in DONE and the HTML log written under the batch
 * directory. Smaller tests cover ResolveMarker and SetResult on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/base_batch.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

namespace fs = std::filesystem;

// A small installation: registry file, TessaryS.ini, a platform database PLAT and a company
// database D1 with a table of work items.
class Installation {
 public:
  // The directory is named after the process ID so test processes running at once do not share
  // files, and remove_all clears what an earlier process with the same ID left behind.
  Installation() : dir_(fs::temp_directory_path() / ("batch_test_" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    // ServerPath points at the test directory, which is where the run looks for TessaryS.ini; the
    // missing-configuration test expects that exact path in its error.
    std::ofstream(dir_ / "registry.reg")
        << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n\"ServerPath\"=\"" << dir_.string()
        << "\"\n";
    // BATCHPath names a batch directory that is not created here, so a refused run can be shown to
    // have written no log at all by that directory still being absent.
    std::ofstream(dir_ / "TessaryS.ini")
        << "[DBE Setting]\nMainDBName=PLAT\nMainServerName=" << (dir_ / "data").string()
        << "\n[BATCH Setting]\nBATCHPath=" << (dir_ / "batch").string() << "\n";
    // The platform database gets empty tables only.
    Exec("PLAT",
         "CREATE TABLE MSGCHT(TYPE TEXT, ID TEXT, MSG TEXT);"
         "CREATE TABLE VLTMC(MC003 TEXT, MC004 TEXT, MC005 TEXT);");
    // ADMMF maps user u1 to group G1, which the first test expects in UserGroup. In ITEMS, row 3
    // has a NULL name and row 4 a blank one, for the SkipFields test. DONE starts empty and is
    // where units of work leave their rows.
    Exec("D1",
         "CREATE TABLE ADMMF(MF001 TEXT, MF004 TEXT);"
         "INSERT INTO ADMMF VALUES('u1','G1');"
         "CREATE TABLE ITEMS(ID INTEGER PRIMARY KEY, NAME TEXT);"
         "INSERT INTO ITEMS VALUES(1,'a'),(2,'b'),(3,NULL),(4,'  '),(5,'e');"
         "CREATE TABLE DONE(ID INTEGER PRIMARY KEY, NAME TEXT, COMPANY TEXT, CREATOR TEXT,"
         " USR_GROUP TEXT, CREATE_DATE TEXT, FLAG INTEGER);");
    // The last argument 1 overwrites any value already set; the destructor unsets it so later
    // tests start without it.
    setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  ~Installation() {
    unsetenv("TESSARY_REGISTRY");
    fs::remove_all(dir_);
  }

  // Each call opens the database file on its own. A failing statement becomes a runtime_error
  // carrying the SQLite message, so a broken fixture stops the test instead of passing silently.
  void Exec(const std::string& db, const std::string& sql) const {
    sqlite3* h = nullptr;
    sqlite3_open((dir_ / "data" / (db + ".sqlite")).c_str(), &h);
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(h);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
  }

  // Rows come back one per line with columns joined by "|" and NULL spelled out. For example, the
  // single-mode test gets "10|single\n".
  std::string Query(const std::string& db, const std::string& sql) const {
    sqlite3* h = nullptr;
    sqlite3_open((dir_ / "data" / (db + ".sqlite")).c_str(), &h);
    std::string out;
    sqlite3_exec(
        h, sql.c_str(),
        [](void* o, int n, char** values, char**) {
          // The callback appends to the string passed as the context pointer and returns 0 so
          // SQLite keeps stepping through the rows.
          auto* s = static_cast<std::string*>(o);
          for (int i = 0; i < n; ++i)
            *s += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
          *s += "\n";
          return 0;
        },
        &out, nullptr);
    sqlite3_close(h);
    return out;
  }

  fs::path dir() const { return dir_; }

  // The file is read in binary so the "\r\n" line ends reach the expectations unchanged; a missing
  // file reads as an empty string.
  std::string LogFile(const std::string& name) const {
    std::ifstream in(dir_ / "batch" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool HasLog(const std::string& name) const { return fs::exists(dir_ / "batch" / name); }

 private:
  fs::path dir_;
};

// Options: job elements 0..2, the log switch, the last element.
Variant Params(std::string user = "u1", std::string db = "D1", std::string log = "Y") {
  // The elements are the queue Q1, the company C1, the user, the options array with the log switch
  // at index 3, the company database and the log-name suffix "7". Queue and suffix give the log
  // name Q17.htm used throughout.
  return Variant::ArrayOf({"Q1", "C1", Variant(user),
                           Variant::ArrayOf({"", "", "", Variant(log), ""}), Variant(db), "7"});
}

// A job over ITEMS: one unit of work per row, copying it into DONE.
class TestJob : public TdmBatch {
 public:
  // The BatchID set here appears in the log header as "LogFile of TestJob".
  void InitBatch() override {
    TdmBatch::InitBatch();
    BatchID = "TestJob";
  }
  void PrepareBatch() override {
    // Clearing LoopMode sends the run to ExecuteBatch, which calls SingleBatch, instead of looping
    // over qryMain.
    if (!loop) LoopMode = false;
    // Without a statement of its own the job must not leave the version probe as its candidates.
    if (statement.empty()) {
      qryMain.Close();
      qryMain.ClearSQL();
    } else {
      SetSQL(qryMain, statement);
    }
    // The $$ marker is resolved to the company database prefix, as the ResolveMarker test shows.
    SetSQL(insert_, " INSERT INTO $$DONE(ID, NAME) VALUES(:ID, :NAME) ");
    // With "ID, NAME", rows whose listed fields are NULL or blank are skipped; only 1, 2 and 5
    // reach DONE.
    SkipFields = skip;
  }
  void BeforeBatch() override {
    calls.push_back("BeforeBatch");
    for (const std::string& line : log_lines) WriteLog(line);
    // Listing the temporary directory here happens while the log spool is open, so files_seen
    // shows what that directory holds mid-run.
    if (!watch_dir.empty()) {
      for (const auto& e : fs::directory_iterator(watch_dir)) files_seen.push_back(e.path());
    }
  }
  void AfterBatch() override { calls.push_back("AfterBatch"); }
  // The base runs first; the throw for before_fails then produces the "BeforeOneBatch or
  // AfterOneBatch Error!!" line, and that row is counted as neither a commit nor a rollback.
  bool BeforeOneBatch() override {
    const bool ok = TdmBatch::BeforeOneBatch();
    const int id = static_cast<int>(qryMain.FieldByName("ID").AsInteger());
    if (id == before_fails) throw Exception("before failed");
    // CountCommits is cleared only here, per unit, so it affects only runs that call
    // BeforeOneBatch.
    if (!count_commits) CountCommits = false;
    return ok;
  }
  // The insert happens before any throw, so DONE shows whether the failed or quiet unit was really
  // rolled back.
  void DoOneBatch() override {
    const int id = static_cast<int>(qryMain.FieldByName("ID").AsInteger());
    ExecSQLParams(insert_,
                  Variant::ArrayOf({Variant(id), Variant(qryMain.FieldByName("NAME").AsString())}));
    if (id == do_fails) throw Exception("unit failed");
    // Setting RollbackRequested rolls row 4 back without a "RollBack !!" line and without adding
    // to RollbackCount.
    if (id == quiet) RollbackRequested = true;
  }
  void ExecuteBatch() override {
    // The loop runs twice; id itself is unused, and single_results.size() numbers the inserts
    // instead.
    for (int id : {10, 11}) {
      single_results.push_back(SingleBatch());
      (void)id;
    }
  }
  void DoSingleBatch() override {
    ExecSQLParams(insert_, Variant::ArrayOf({Variant(10 + static_cast<int>(single_results.size())),
                                             Variant("single")}));
    // The first call inserts ID 10 and succeeds. The second inserts 11 and then throws, so only
    // "10|single" stays and SingleBatch returns false.
    if (single_results.size() == 1) throw Exception("second fails");
  }

  std::string statement = "SELECT ID, NAME FROM $$ITEMS ORDER BY ID";
  std::string skip;
  bool loop = true, count_commits = true;
  int before_fails = 0, do_fails = 0, quiet = 0;
  std::vector<std::string> calls;
  std::vector<std::string> log_lines;  // written by BeforeBatch
  fs::path watch_dir;                  // BeforeBatch lists its files in files_seen
  std::vector<fs::path> files_seen;
  std::vector<bool> single_results;
  // The query is registered with the job at construction; insert_ is a reference to the job's own
  // query object.
  db::TVlADOQuery& insert_ = AddQuery("qryInsert");
};

// Rows 1 and 5 commit, 2 fails in BeforeOneBatch, 3 throws in DoOneBatch and is the one counted
// rollback, and 4 is rolled back quietly. That gives two commits, one rollback and one error code.
TEST(BatchRunTest, CountsCommitsAndRollbacksAndWritesTheLog) {
  Installation inst;
  TestJob job;
  job.before_fails = 2;
  job.do_fails = 3;
  job.quiet = 4;
  job.Run(Params());
  EXPECT_EQ(job.CommitCount, 2);  // 1 and 5
  EXPECT_EQ(job.RollbackCount, 1);
  EXPECT_EQ(job.ResultCode, "E;-1; ");
  EXPECT_EQ(job.ResultText, "Commits: 2 Records, RollBacks: 1 Records; ");
  EXPECT_EQ(job.UserGroup, "G1");
  EXPECT_EQ(inst.Query("D1", "SELECT ID FROM DONE ORDER BY ID"), "1\n5\n");
  EXPECT_THAT(job.calls, ElementsAre("BeforeBatch", "AfterBatch"));

  const std::string log = inst.LogFile("Q17.htm");
  EXPECT_THAT(log, HasSubstr("<HTML>\r\n<BODY>\r\n<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#0000FF\" "
                             "BACKGROUND=\"rightbg.gif\">\r\n<FONT SIZE=3>\r\n<PRE>\r\n"
                             "LogFile of TestJob User :u1 DateTime: "));
  // The rule line is 69 "=" characters; it opens the unit lines and closes them before the
  // summary.
  const std::string rule(69, '=');
  EXPECT_THAT(log, HasSubstr(rule +
                             "\r\nCommit !!\r\nBeforeOneBatch or AfterOneBatch Error!!\r\n"
                             "RollBack !!\r\nCommit !!\r\n" +
                             rule +
                             "\r\nCommits: 2 Records, RollBacks: 1 Records; \r\n</PRE>\r\n"
                             "<CENTER>\r\n<A HREF=\""));
  EXPECT_THAT(log, HasSubstr("\"><IMG SRC=\"logos64.gif\" ALT=\"Quorvane\" border=0></A>\r\n"
                             "</CENTER>\r\n</BODY>\r\n</HTML>\r\n"));
}

// The failures sit at rows 2, 4 and 5, so the two commits are rows 1 and 3. Yet DONE stays empty
// because the preview rolls those back as well.
TEST(BatchRunTest, APreviewRollsEveryUnitBackAndCountsItAsTheRunWould) {
  Installation inst;
  TestJob job;
  job.before_fails = 2;
  job.quiet = 4;
  job.do_fails = 5;
  job.Preview = true;
  job.Run(Params());
  EXPECT_EQ(job.CommitCount, 2);  // 1 and 3
  EXPECT_EQ(job.RollbackCount, 1);
  EXPECT_EQ(job.UnitError, "unit failed");
  EXPECT_EQ(job.ResultText,
            "Preview: every document was rolled back; nothing was written or submitted; "
            "Commits: 2 Records, RollBacks: 1 Records; ");
  EXPECT_EQ(inst.Query("D1", "SELECT COUNT(*) FROM DONE"), "0\n");

  // The preview's log has a name of its own and says what it is first.
  EXPECT_FALSE(inst.HasLog("Q17.htm"));
  const std::string rule(69, '=');
  EXPECT_THAT(inst.LogFile("Q17.preview.html"),
              HasSubstr(rule +
                        "\r\nPreview: every document is rolled back; nothing is written, "
                        "numbered, approved or submitted\r\n"
                        "Preview: the user-defined fields are not filled\r\n"
                        "Commit !! (preview: rolled back)\r\n"
                        "BeforeOneBatch or AfterOneBatch Error!!\r\n"
                        "Commit !! (preview: rolled back)\r\nRollBack !!\r\n" +
                        rule));
}

// The cases show that "&" is escaped even inside an existing entity, that quotes and non-ASCII
// text pass unchanged, and that an empty line still gets its own line end.
TEST(BatchRunTest, LogLinesKeepTheirTextInThePage) {
  Installation inst;
  TestJob job;
  struct Case {
    std::string line, logged;
  };
  const Case cases[] = {
      {"INSERT INTO ACRTB( TB001 )VALUES('6101')", "INSERT INTO ACRTB( TB001 )VALUES('6101')"},
      {"a<b>c & d", "a&lt;b&gt;c &amp; d"},
      {"&amp;", "&amp;amp;"},
      {"<", "&lt;"},
      {Ansi("客户 \"X\" 'Y'"), Ansi("客户 \"X\" 'Y'")},
      {"", ""},
  };
  std::string want;
  for (const Case& c : cases) {
    job.log_lines.push_back(c.line);
    want += c.logged + "\r\n";
  }
  job.Run(Params());
  EXPECT_THAT(inst.LogFile("Q17.htm"), HasSubstr(std::string(69, '=') + "\r\n" + want));
}

// Clearing count_commits leaves CommitCount at 0 and keeps every "Commit !!" line out of the log,
// while the rows are still written.
TEST(BatchRunTest, SkipFieldsAndUncountedCommits) {
  Installation inst;
  TestJob job;
  job.skip = "ID, NAME";
  job.count_commits = false;
  job.Run(Params());
  EXPECT_EQ(inst.Query("D1", "SELECT ID FROM DONE ORDER BY ID"), "1\n2\n5\n");  // 3 null, 4 blank
  EXPECT_EQ(job.CommitCount, 0);
  EXPECT_EQ(job.ResultText, "Commits: 0 Records, RollBacks: 0 Records; ");
  EXPECT_THAT(inst.LogFile("Q17.htm"), Not(HasSubstr("Commit !!")));
}

// With no candidate rows, BeforeBatch runs but AfterBatch does not, and two error codes are
// recorded. With no statement at all, no hook runs.
TEST(BatchRunTest, EmptyCandidatesAndMissingStatement) {
  Installation inst;
  {
    TestJob job;
    job.statement = "SELECT ID, NAME FROM $$ITEMS WHERE ID > 100";
    job.Run(Params());
    EXPECT_THAT(job.calls, ElementsAre("BeforeBatch"));
    EXPECT_EQ(job.ResultCode, "E;-1; E;-1; ");
    EXPECT_EQ(job.ResultText,
              Ansi("无符合的信息!!; ") + "Commits: 0 Records, RollBacks: 0 Records; ");
  }
  {
    TestJob job;
    job.statement.clear();
    job.Run(Params());
    EXPECT_TRUE(job.calls.empty());
    EXPECT_EQ(job.ResultText,
              Ansi("未指定SQL命令; ") + "Commits: 0 Records, RollBacks: 0 Records; ");
  }
}

// Even with count_commits false, the single-mode commit is counted: ID 10 gives one commit and the
// failing ID 11 one rollback.
TEST(BatchRunTest, SingleModeCountsEveryCommit) {
  Installation inst;
  TestJob job;
  job.loop = false;
  job.count_commits = false;
  job.Run(Params());
  EXPECT_THAT(job.single_results, ElementsAre(true, false));
  EXPECT_EQ(job.CommitCount, 1);
  EXPECT_EQ(job.RollbackCount, 1);
  EXPECT_EQ(inst.Query("D1", "SELECT ID, NAME FROM DONE"), "10|single\n");
}

// The third case leaves queue and company empty and gives a three-element options array; both
// checks report before the main phase.
TEST(BatchRunTest, MissingParametersStopThePreparation) {
  Installation inst;
  struct Case {
    Variant params;
    std::string text;
  };
  const Case cases[] = {
      {Params(""), "No UserID !!; "},
      {Params("u1", ""), "No Connection !!; "},
      {Variant::ArrayOf({"", "", "u1", Variant::ArrayOf({"", "Y", ""}), "D1", ""}),
       "No CompanyID !!; No QueueID !!; "},
  };
  for (const auto& c : cases) {
    TestJob job;
    job.Run(c.params);
    SCOPED_TRACE(job.ResultText);
    // The checks' messages, then the main phase finds no statement: no hook runs.
    EXPECT_EQ(job.ResultText,
              c.text + Ansi("未指定SQL命令; ") + "Commits: 0 Records, RollBacks: 0 Records; ");
    EXPECT_THAT(job.calls, IsEmpty());
    EXPECT_EQ(inst.Query("D1", "SELECT COUNT(*) FROM DONE"), "0\n");
  }
}

// The switch " N " turns the log off once trimmed, and all five rows commit. Those five rows stay
// in DONE, so a count still at 5 after each refused name shows the refused runs wrote nothing.
TEST(BatchRunTest, LogSwitchAndUnsafeCompanyDatabaseName) {
  Installation inst;
  {
    TestJob job;
    job.Run(Params("u1", "D1", " N "));
    EXPECT_FALSE(inst.HasLog("Q17.htm"));
    EXPECT_EQ(job.CommitCount, 5);
  }
  // Refused as they would be used: no blank, no line end, nothing a statement reads otherwise.
  for (const char* name :
       {"D1; DROP TABLE X", " D1", "D1 ", "D1\n", "4", "4D", "@x", "#x", "$x", "D$$1", " "}) {
    SCOPED_TRACE(name);
    TestJob job;
    job.Run(Params("u1", name));
    EXPECT_EQ(job.ResultText, "Invalid company database name \"" + std::string(name) +
                                  "\": it must start with a letter or _ and hold only letters, "
                                  "digits, _, $, # or @ (no blanks); ");
    EXPECT_TRUE(job.calls.empty());
    EXPECT_EQ(inst.Query("D1", "SELECT COUNT(*) FROM DONE"), "5\n");
  }
}

// Positions are 1-based. In "index.php\0x" the nine characters of "index.php" put the NUL at
// position 10. The queue limit is 40 bytes, so 41 is refused and 40 is taken.
TEST(BatchRunTest, ControlCharactersAndAQueueWiderThanItsColumnAreRefusedBeforeAnyWrite) {
  Installation inst;
  using namespace std::string_literals;
  // Builds the six-element parameters from a queue, an options array, a suffix and a user, with
  // company C1 and database D1 fixed.
  const auto with = [](Variant queue, Variant options, Variant suffix = "7", Variant user = "u1") {
    return Variant::ArrayOf({queue, "C1", user, options, "D1", suffix});
  };
  const Variant plain = Variant::ArrayOf({"", "", "", "Y", ""});
  // Places the value at option index 1 and keeps the log switch "Y" at index 3.
  const auto option = [](Variant value) { return Variant::ArrayOf({"", value, "", "Y", ""}); };
  struct Case {
    std::string name;
    Variant params;
    std::string text;  // the whole result text
  };
  const Case cases[] = {
      {"NUL in the queue", with("index.php\0x"s, plain),
       "Invalid queue identifier: it holds the control character 0 at position 10; use letters, "
       "digits and punctuation only; "},
      {"line end in the queue", with("Q\r\n1", plain),
       "Invalid queue identifier: it holds the control character 13 at position 2; use letters, "
       "digits and punctuation only; "},
      {"queue one byte too wide", with(std::string(41, 'Q'), plain),
       "Invalid queue identifier: it is 41 bytes long; the queue column holds 40 at most; "},
      {"10 MB queue", with(std::string(10 << 20, 'Q'), plain),
       "Invalid queue identifier: it is 10485760 bytes long; the queue column holds 40 at most; "},
      {"NUL in the suffix", with("Q1", plain, "7\0.php"s),
       "Invalid log-name suffix: it holds the control character 0 at position 2; use letters, "
       "digits and punctuation only; "},
      {"DEL in the user", with("Q1", plain, "7", "u\x7f"),
       "Invalid user identifier: it holds the control character 127 at position 2; use letters, "
       "digits and punctuation only; "},
      {"NUL in a single option", with("Q1", option("C0\0' OR 1=1"s)),
       "Invalid job option 1: its value holds the control character 0 at position 3; "},
      {"NUL in the upper end of a range", with("Q1", option(Variant::ArrayOf({"A", "B\0"s}))),
       "Invalid job option 1: its value holds the control character 0 at position 2; "},
      {"tab in a list item after its marker",
       with("Q1", option(Variant::ArrayOf({"\x05", "A", "B\tC"}))),
       "Invalid job option 1: its value holds the control character 9 at position 2; "},
      {"marker anywhere but first", with("Q1", option(Variant::ArrayOf({"A", "\x04"}))),
       "Invalid job option 1: its value holds the control character 4 at position 1; "},
      {"NUL in the log switch", with("Q1", Variant::ArrayOf({"", "", "", "Y\0"s, ""})),
       "Invalid job option 3: its value holds the control character 0 at position 2; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestJob job;
    job.Run(c.params);
    EXPECT_EQ(job.ResultText, c.text);
    EXPECT_EQ(job.ResultCode, "E;-1; ");
    // Nothing ran and nothing was written: no unit of work, no log file of any name.
    EXPECT_TRUE(job.calls.empty());
    EXPECT_EQ(inst.Query("D1", "SELECT COUNT(*) FROM DONE"), "0\n");
    // The batch directory is still absent, which rules out a log file of any name.
    EXPECT_FALSE(fs::exists(inst.dir() / "batch"));
  }

  // What stays allowed: a queue as wide as its column, trailing blanks and control characters
  // that the trimming takes off, and the markers of a marked range and of a list.
  const Case taken[] = {
      {"queue as wide as its column", with(std::string(40, 'Q'), plain), ""},
      {"trimmed queue", with(" Q1\0\t"s, plain), ""},
      {"marked range and list",
       with("Q1", Variant::ArrayOf({"", Variant::ArrayOf({"\x04", "A", "B"}),
                                    Variant::ArrayOf({"\x05", "A", "B"}), "Y", ""})),
       ""},
  };
  // Each taken case is expected to reach the main phase: a result text starting with the counts
  // and at least one hook call.
  for (const auto& c : taken) {
    SCOPED_TRACE(c.name);
    TestJob job;
    job.Run(c.params);
    EXPECT_THAT(job.ResultText, StartsWith("Commits: "));
    EXPECT_FALSE(job.calls.empty());
  }
  // A 40-character queue plus suffix "7" gives a 41-character log name, which is still accepted.
  EXPECT_TRUE(inst.HasLog(std::string(40, 'Q') + "7.htm"));
  EXPECT_TRUE(inst.HasLog("Q17.htm"));
}

TEST(BatchRunTest, TheLogTakesTheUsualModeAndIsNeverWrittenThroughALink) {
  Installation inst;
  const fs::path batch = inst.dir() / "batch";
  fs::create_directories(batch);
  // Each mask gives the mode 0644 with the masked bits cleared. For example, 027 gives 0640.
  for (const mode_t mask : {022, 027}) {
    const mode_t before = umask(mask);
    TestJob job;
    job.Run(Params());
    umask(before);
    EXPECT_EQ(fs::status(batch / "Q17.htm").permissions(), static_cast<fs::perms>(0644 & ~mask));
  }
  // A link planted where the log goes: refused, and the file it points to is left as it was.
  const fs::path victim = inst.dir() / "victim";
  std::ofstream(victim) << "keep";
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(batch / "Q17.htm");
  // The link takes the exact name the log would be saved under.
  fs::create_symlink(victim, batch / "Q17.htm");
  TestJob job;
  job.Run(Params());
  EXPECT_THAT(job.ResultText, HasSubstr("Write To LogFile Error!!"));
  EXPECT_TRUE(fs::is_symlink(batch / "Q17.htm"));
  EXPECT_EQ(inst.LogFile("../victim"), "keep");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Exactly one entry remains, the link, so no other file was left in the batch directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(batch), fs::directory_iterator()), 1);
}

// TMPDIR points at a directory the job lists from BeforeBatch, so an empty listing shows the open
// spool has no name there.
TEST(BatchRunTest, TheSpooledLogHasNoNameInTheTemporaryDirectory) {
  Installation inst;
  const fs::path tmp = inst.dir() / "tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  TestJob job;
  job.watch_dir = tmp;
  job.log_lines = {"a line"};
  job.Run(Params());
  unsetenv("TMPDIR");
  // While the run went (its log open) and after it.
  EXPECT_THAT(job.files_seen, ::testing::IsEmpty());
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_THAT(inst.LogFile("Q17.htm"), HasSubstr("a line"));
}

TEST(BatchRunTest, MalformedParametersAreClearErrors) {
  Installation inst;
  TestJob job;
  EXPECT_THAT([&] { job.Run(Variant("not an array")); },
              ThrowsMessage<Exception>(HasSubstr("must be an array")));
  EXPECT_THAT(
      [&] {
        job.Run(Variant::ArrayOf({"Q", "C"}));
      },
      ThrowsMessage<Exception>(HasSubstr("must hold 6 elements")));
  // Deeper than anything takes without risk to the stack, refused before anything is copied.
  Variant options = Variant::ArrayOf({"", "Y", ""});
  // Wrapping the options kMaxArrayNesting times pushes the nesting past the limit the error names.
  for (int i = 0; i < kMaxArrayNesting; ++i) options = Variant::ArrayOf({options});
  Variant params = Params();
  params[3] = options;
  EXPECT_THAT([&] { job.Run(params); },
              ThrowsMessage<Exception>(HasSubstr("nest arrays more than 32 levels deep")));
  // JobOptions still being empty shows the refusal came before any option was copied.
  EXPECT_TRUE(job.JobOptions.IsEmpty());
}

TEST(BatchRunTest, AConfigurationThatCannotBeReadIsNamedInTheError) {
  Installation inst;
  fs::remove(inst.dir() / "TessaryS.ini");
  TestJob job;
  EXPECT_THAT([&] { job.Run(Params()); },
              ThrowsMessage<Exception>(HasSubstr("the server configuration file " +
                                                 (inst.dir() / "TessaryS.ini").string() +
                                                 " does not exist")));
}

// The bad table makes Run throw, yet the counts summary is set and the log file is written.
TEST(BatchRunTest, ErrorInTheMainPhaseStillReportsAndLogs) {
  Installation inst;
  TestJob job;
  job.statement = "SELECT ID, NAME FROM $$NO_SUCH_TABLE";
  EXPECT_THROW(job.Run(Params()), Exception);
  EXPECT_EQ(job.ResultText, "Commits: 0 Records, RollBacks: 0 Records; ");
  EXPECT_TRUE(inst.HasLog("Q17.htm"));
}

// The marker is replaced in names, but never inside quoted literals, including N'' literals and
// ones with doubled quotes.
TEST(ResolveMarkerTest, ReplacesTheMarkerOutsideStringLiteralsOnly) {
  struct Case {
    std::string_view in, want;
  };
  constexpr Case kCases[] = {
      {"SELECT * FROM $$ACRTA", "SELECT * FROM D1.dbo.ACRTA"},
      {"WHERE TG004 Between 'C$$1' and 'Z'", "WHERE TG004 Between 'C$$1' and 'Z'"},
      {"FROM $$T WHERE A=N'$$' AND B='it''s $$' AND $$T.C=1",
       "FROM D1.dbo.T WHERE A=N'$$' AND B='it''s $$' AND D1.dbo.T.C=1"},
      {"'$$", "'$$"},  // a literal that never ends keeps the rest
      {"no marker", "no marker"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ResolveMarker(c.in, "D1.dbo.", 936), c.want);
  }
}

// Each call adds one "E;-1; " code. Texts are trimmed and a repeated text is kept once. A blank
// call clears both code and text.
TEST(SetResultTest, AccumulatesCodesAndDistinctTexts) {
  TestJob job;
  job.SetResult("  first \r\n");
  job.SetResult("first");
  job.SetResult("second");
  EXPECT_EQ(job.ResultCode, "E;-1; E;-1; E;-1; ");
  EXPECT_EQ(job.ResultText, "first; second; ");
  job.SetResult(" ");
  EXPECT_EQ(job.ResultCode, "");
  EXPECT_EQ(job.ResultText, "");
}

}  // namespace
}  // namespace tessary
