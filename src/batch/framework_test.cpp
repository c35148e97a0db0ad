// Company session, statement helpers, messages, servers and settings of TdmBatch, against an
// installation built from the shipped schema.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "batch/base_batch.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/ole_object.h"
#include "schema/installation.h"
#include "schema/sqlite_file.h"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Sets code page 936 during static initialization, before any test body builds a data module.
const bool kCodePage = (setenv("TESSARY_CODEPAGE", "936", 1), true);

class FrameworkTest : public ::testing::Test {
 protected:
  // Each test gets a fresh installation in a directory named after the process, holding company C1
  // with database D1; TearDown removes it.
  void SetUp() override {
    InstallationOptions options;
    options.directory = fs::temp_directory_path() / ("framework_test_" + std::to_string(getpid()));
    options.companies = {{"C1", "D1", "One"}};
    inst_ = BuildInstallation(options);
    // The data module finds its registry through this variable, so tests can add class entries
    // with AddRegistry.
    setenv("TESSARY_REGISTRY", inst_.registry_file.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSARY_REGISTRY");
    fs::remove_all(inst_.directory);
  }
  std::vector<std::string> Company(std::string_view sql) {
    // Runs SQL straight on the company's SQLite file, to seed rows or change them behind the
    // module's back.
    return SqliteFile::Open(inst_.company_databases[0]).Run(sql);
  }
  std::vector<std::string> Platform(std::string_view sql) {
    return SqliteFile::Open(inst_.platform_database).Run(sql);
  }
  void AddRegistry(std::string_view text) {
    // Appends a section to the registry file; later runs in the same test read it.
    std::ofstream(inst_.registry_file, std::ios::app) << "\n" << text << "\n";
  }
  // A data module connected to company C1 / database D1, as a run leaves it after its start.
  void Connect(TdmBatch& dm) {
    // LangCode is set before SetCompany; the session test expects the message query to read MSGCHT
    // after this.
    dm.LangCode = "CHT";
    dm.SetCompany("C1");
    dm.CompanyDB = "D1";
    dm.UserID = "u1";
  }

  Installation inst_;
};

// DBKind 0 wraps FLAG as FLAG%999+1 (999 gives 1), DBKind 1 as MOD(FLAG+1,1000) (999 gives 0);
// quotes in the user are doubled, outer blanks trimmed, and INSERT...SELECT gets its values before
// FROM.
TEST_F(FrameworkTest, AuditColumnsStampInsertsAndUpdates) {
  TdmBatch dm;
  dm.CompanyID = "C1";
  dm.UserID = "o'hara";
  dm.UserGroup = "G1";
  dm.AuditDate = "20240101120000000";
  struct Case {
    uint8_t kind;
    std::string in, want;
  };
  const Case cases[] = {
      {0, " UPDATE $$ACRTA SET TA017=:TA017 WHERE TA001=:TA001 ",
       "UPDATE $$ACRTA SET COMPANY='C1', MODIFIER='o''hara', MODI_DATE='20240101120000000',  "
       "FLAG=(convert(int,$$ACRTA.FLAG))%999+1,TA017=:TA017 WHERE TA001=:TA001"},
      {1, "UPDATE $$ACRTA SET TA017=:TA017",
       "UPDATE $$ACRTA SET COMPANY='C1', MODIFIER='o''hara', MODI_DATE='20240101120000000',  "
       "FLAG=MOD($$ACRTA.FLAG+1,1000), TA017=:TA017"},
      {0, " INSERT INTO $$T(A, B) VALUES(:A, :B) ",
       "INSERT INTO $$T(A, B,COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG) VALUES(:A, :B,'C1',"
       "'o''hara','G1','20240101120000000',1)"},
      {0, "INSERT INTO $$T(A,B) SELECT A,B FROM $$S",
       "INSERT INTO $$T(A,B,COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG) SELECT A,B ,'C1',"
       "'o''hara','G1','20240101120000000',1 FROM  $$S"},
      // The value list is split at its first ")", even inside a function call.
      {0, "INSERT INTO $$T(A,B) VALUES(getdate(),:B)",
       "INSERT INTO $$T(A,B,COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG) VALUES(getdate(,'C1',"
       "'o''hara','G1','20240101120000000',1),:B)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    dm.DBKind = c.kind;
    EXPECT_EQ(dm.AddAuditColumns(c.in), c.want);
  }
  dm.DBKind = 0;
  dm.AuditUser = "batch";
  // A set AuditUser replaces UserID as the modifier.
  EXPECT_THAT(dm.AddAuditColumns("UPDATE X SET A=1"), HasSubstr("MODIFIER='batch'"));
  dm.SetSQL(dm.qryOther, " SELECT * FROM X ");
  // SetSQL adds "\r\n" and leaves SELECT and DELETE unstamped; with AuditColumns off an UPDATE
  // stays unstamped too.
  EXPECT_EQ(dm.qryOther.SQLText(), " SELECT * FROM X \r\n");
  dm.SetSQL(dm.qryOther, "DELETE FROM X");
  EXPECT_EQ(dm.qryOther.SQLText(), "DELETE FROM X\r\n");
  dm.AuditColumns = false;
  dm.SetSQL(dm.qryOther, "UPDATE X SET A=1");
  EXPECT_EQ(dm.qryOther.SQLText(), "UPDATE X SET A=1\r\n");
}

TEST_F(FrameworkTest, ResolvePrefixSelectsQueriesByName) {
  TdmBatch dm;
  db::TVlADOQuery& own = dm.AddQuery("qryOwn");
  auto set = [&] {
    dm.qryMain.SetSQLText("select * from $$ADMMF");
    dm.qryOther.SetSQLText("select * from $$ACRTA, $$ACRTB");
    own.SetSQLText(" select 1 from $$CMSMA ");
  };
  dm.CompanyDB = "D1";
  set();
  // "ALL" in any case resolves every component, added queries included; a query name matches
  // regardless of case, and an unknown name changes nothing.
  dm.ResolvePrefix("ALL");
  EXPECT_EQ(dm.qryMain.SQLText(), "select * from D1.dbo.ADMMF\r\n");
  EXPECT_EQ(dm.qryOther.SQLText(), "select * from D1.dbo.ACRTA, D1.dbo.ACRTB\r\n");
  EXPECT_EQ(own.SQLText(), "select 1 from D1.dbo.CMSMA\r\n");
  set();
  dm.ResolvePrefix("QRYOWN");
  dm.ResolvePrefix("qryNoSuchQuery");
  EXPECT_EQ(own.SQLText(), "select 1 from D1.dbo.CMSMA\r\n");
  EXPECT_EQ(dm.qryMain.SQLText(), "select * from $$ADMMF\r\n");
  dm.CompanyDB.clear();
  dm.ResolvePrefix("all");
  // An empty CompanyDB still replaces the marker, leaving ".dbo.".
  EXPECT_EQ(dm.qryMain.SQLText(), "select * from .dbo.ADMMF\r\n");
}

TEST_F(FrameworkTest, SessionReadsGroupMessagesAndServerTime) {
  Company("INSERT INTO ADMMF(MF001, MF004) VALUES('u1', 'G1'), ('o''hara', 'G2')");
  Platform("INSERT INTO MSGCHT(TYPE, ID, MSG) VALUES('B', '100001', 'try again later')");
  TdmBatch dm;
  Connect(dm);
  ASSERT_TRUE(dm.dbBatch.Connected());
  EXPECT_EQ(dm.LogDir, inst_.log_dir.string() + "\\");
  EXPECT_THAT(dm.qryMsg.SQLText(), HasSubstr("from MSGCHT"));
  EXPECT_EQ(dm.GetUserGroup(), "G1");
  dm.UserID = "o'hara";  // bound, not pasted
  // UserID is bound, so the quote in it needs no escaping, and the lookup leaves qryMain empty.
  EXPECT_EQ(dm.GetUserGroup(), "G2");
  EXPECT_EQ(dm.qryMain.SQLLineCount(), 0);

  std::string text;
  dm.GetMessage("B", "100001", text, "default");
  EXPECT_EQ(text, "try again later");
  // A missing message yields the default trimmed; a blank default yields the type and code joined
  // by "\r".
  dm.GetMessage("B", "200308", text, " fallback ");
  EXPECT_EQ(text, "fallback");
  dm.GetMessage("B", "999", text, "  ");
  EXPECT_EQ(text, "MessageType: B\rMessageCode: 999");
  EXPECT_EQ(dm.ResultText, "");
  // Seventeen characters, the same form as the AuditDate used above.
  EXPECT_EQ(dm.GetServerTime().size(), 17u);
}

// Test servers for the three standard class names.
class FakeServer : public Object {
 public:
  explicit FakeServer(bool fail) : fail_(fail) {}
  // A failing server throws on every call; GetSysInfo returns a 2x2 table with names at first
  // index 0 and values at first index 1, one entry per second index.
  Variant Invoke(std::string_view method, std::span<Variant> args) override {
    if (fail_) throw OleError("server failed in " + std::string(method));
    if (method == "GetSysInfo") {
      VarArray table({{0, 1}, {0, 1}});
      table.At({0, 0}) = "SYS174";
      table.At({1, 0}) = "Y";
      table.At({0, 1}) = "Sys001";
      table.At({1, 1}) = "4";
      return Variant(std::move(table));
    }
    // Echoes the method and args[2][1]; the settings test reads "ExchangeRate:D1" back, so the
    // counter call carries the company database there.
    if (method == "GetCounter") return Variant(args[0].ToText() + ":" + args[2][1].ToText());
    return Variant();
  }

 private:
  bool fail_;
};

void RegisterServers(bool counter_fails) {
  // counter_fails is captured by value, so each counter made afterwards fails or not as registered
  // here.
  RegisterBuiltinClass("CounterS.Class1",
                       [=] { return std::make_shared<FakeServer>(counter_fails); });
  RegisterBuiltinClass("TransManager.TxnManager",
                       [] { return std::make_shared<FakeServer>(false); });
  RegisterBuiltinClass("ValidatorS.Class1", [] { return std::make_shared<FakeServer>(false); });
}

// A job that wants all servers and records whether its preparation ran.
class ServerJob : public TdmBatch {
 public:
  void InitBatch() override {
    TdmBatch::InitBatch();
    BatchID = "Sorv07";
    // Asks for all servers; PrepareBatch empties qryMain, so a run whose preparation runs ends
    // with the no-statement message.
    ServerSet = 1 | 2 | 4 | 8;
    ProgramCode = "ACRI02";
  }
  void PrepareBatch() override {
    prepared = true;
    qryMain.Close();
    qryMain.ClearSQL();
  }
  bool prepared = false;
};

Variant RunParams() {
  // Queue, company, user, options whose element before the last ("Y") switches the log on, company
  // database and an empty log-name suffix.
  return Variant::ArrayOf({"Q1", "C1", "u1", Variant::ArrayOf({"", "Y", ""}), "D1", ""});
}

TEST_F(FrameworkTest, ServersThatCannotStartStopThePreparation) {
  RegisterServers(false);
  // Registry entries pointing at missing libraries stop Counter and Validator from starting
  // although built-in classes are registered; TransManager has no entry and starts.
  AddRegistry(
      "[HKEY_CLASSES_ROOT\\CounterS.Class1]\n\"Library\"=\"/nonexistent/counter.so\"\n"
      "[HKEY_CLASSES_ROOT\\ValidatorS.Class1]\n\"Library\"=\"/nonexistent/validator.so\"\n");
  ServerJob job;
  job.Run(RunParams());
  EXPECT_FALSE(job.prepared);
  // The start failures, then the no-statement message because the failed checks emptied qryMain,
  // then the commit line; without Counter the system settings are empty and Sys001 falls back to
  // 1.
  EXPECT_EQ(job.ResultText, Ansi("无法启动后端柜台(Counter); 无法启动后端检查员(Validator); "
                                 "未指定SQL命令; ") +
                                "Commits: 0 Records, RollBacks: 0 Records; ");
  EXPECT_FALSE(job.Counter.IsObject());
  EXPECT_TRUE(job.TransManager.IsObject());
  EXPECT_EQ(job.GetSysValue("SYS174"), "");
  EXPECT_EQ(job.GetSys001(), 1);
}

TEST_F(FrameworkTest, ACounterThatRaisesIsAFailedCounter) {
  // A counter that throws counts as not started; the validator starts and is not named in the
  // result.
  RegisterServers(true);
  ServerJob job;
  job.Run(RunParams());
  EXPECT_FALSE(job.prepared);
  EXPECT_THAT(job.ResultText, HasSubstr(Ansi("无法启动后端柜台(Counter)")));
  EXPECT_THAT(job.ResultText, Not(HasSubstr("Validator")));
  EXPECT_FALSE(job.Counter.IsObject());
}

TEST_F(FrameworkTest, StartedServersGiveSettingsAndThePerProgramServer) {
  RegisterServers(false);
  // This VLTMC row maps ACRI02 to ACRI99 with no server class, which leaves TransManager in place;
  // naming an unknown class then drops it and reports the class.
  Platform("INSERT INTO VLTMC(MC003, MC004, MC005) VALUES('', 'ACRI99', 'ACRI02')");
  {
    ServerJob job;
    job.Run(RunParams());
    EXPECT_TRUE(job.prepared);
    EXPECT_EQ(job.GetSysValue("sys174"), "Y");
    EXPECT_EQ(job.GetSys001(), 4);
    EXPECT_EQ(job.ProgramCode, "ACRI99");
    EXPECT_TRUE(job.TransManager.IsObject());
    EXPECT_EQ(job.CallCounter("ExchangeRate", Variant::ArrayOf({})).ToText(), "ExchangeRate:D1");
  }
  Platform("UPDATE VLTMC SET MC003='No.Such' WHERE MC005='ACRI02'");
  ServerJob job;
  job.Run(RunParams());
  EXPECT_FALSE(job.TransManager.IsObject());
  EXPECT_THAT(job.ResultText, HasSubstr(Ansi("无法启动个案后端审核员(No.Such)")));
}

TEST_F(FrameworkTest, DocumentTypeSettingsComeFromTheSettingsTableAndAreCached) {
  Company(
      "INSERT INTO CMSMA(MA060) VALUES('Y');"
      "INSERT INTO ADMMQ(MQ001, MQ002, MQ003, MQ004) VALUES('ACRI02', '****', 'Y', 'all'),"
      " ('ACRI02', 'A1', 'N', 'a1'), ('ACRI02', 'A3', ' ', 'a3')");
  TdmBatch dm;
  Connect(dm);
  auto setting = [&](std::string_view type) {
    Variant r;
    // The program code is lower-case and padded; the key upper-cases and trims it.
    dm.GetDocTypeSetting("acri02 ", type, r, 3);
    return r[0].ToText() + "/" + r[1].ToText();
  };
  EXPECT_EQ(setting("A1"), "N/a1");
  EXPECT_EQ(setting("A2"), "Y/all");
  EXPECT_EQ(setting("A3"), "N/a3");  // a blank setting reads as N
  Company("UPDATE ADMMQ SET MQ003='Y' WHERE MQ002='A1'");
  EXPECT_EQ(setting("A1"), "N/a1");  // answered from the cache

  Variant sign;
  dm.GetDocTypeSign("ACRI02", "A1", sign);
  EXPECT_EQ(sign[0].ToText(), "0");
  dm.GetDocTypeSign("ACRX", "A1", sign);
  EXPECT_EQ(sign[0].ToText() + sign[1].ToText(), "N");

  // A new module reads the switch afresh; with MA060 'N' it never touches the dropped ADMMQ table.
  TdmBatch off;
  Connect(off);
  Company("UPDATE CMSMA SET MA060='N'; DROP TABLE ADMMQ");  // not read when switched off
  Variant r;
  off.GetDocTypeSetting("ACRI02", "A1", r, 3);
  EXPECT_EQ(r[0].ToText() + "/" + r[1].ToText(), "N/");
}

TEST_F(FrameworkTest, ApprovalFieldsNameKindAndValue) {
  Company(
      "INSERT INTO ACRTA(TA001, TA002, TA017, TA004) VALUES('AR01', '2024030001', 150.5, 'C1');"
      "INSERT INTO ACRTB(TB001, TB002, TB003, TB011) VALUES('AR01', '2024030001', '0001', 'pcs');"
      "INSERT INTO ADMMR(MR001, MR002, MR003, MR004, MR005, MR007) VALUES"
      " ('ACRI02', 'AR01', '1', 'TA017', 'ACRTA', 'Amount'),"
      " ('ACRI02', 'AR01', '2', 'TB011', 'ACRTB', 'Unit'),"
      " ('ACRI02', 'AR01', '3', 'NO_SUCH', 'ACRTA', 'Broken')");
  TdmBatch dm;
  Connect(dm);
  std::string fields;
  // A condition both probes can read; a probe that fails (no such column) is left out.
  dm.GetApprovalFields("ACRI02", "ACRTA", "ACRTB", "AR01", "1=1", fields);
  EXPECT_EQ(fields, "Amount,N,150.5;Unit,C,pcs;");
  dm.GetApprovalFields("ACRI02", "ACRTA", "ACRTB", "AR01", "ACRTA.TA002 = '2024030001' ", fields);
  EXPECT_EQ(fields, "Amount,N,150.5;");
}

TEST_F(FrameworkTest, UnwritableLogDirectoryIsReported) {
  // A plain file where the log directory should be makes the log unwritable, and the run's result
  // reports it.
  fs::remove_all(inst_.log_dir);
  std::ofstream(inst_.log_dir) << "a file where the log directory should be";
  ServerJob job;
  RegisterServers(false);
  job.Run(RunParams());
  EXPECT_THAT(job.ResultText, HasSubstr("Write To LogFile Error!!"));
}

}  // namespace
}  // namespace tessary
