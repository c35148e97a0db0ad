#include "servers/stand_in_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/ole_object.h"
#include "schema/installation.h"
#include "schema/sqlite_file.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// An installation with one company (id C1, database DB1) that the servers of this process use.
class ServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent test processes, and the tests within one, from
    // sharing an installation directory and its database files.
    dir_ = fs::temp_directory_path() /
           ("tessary-servers-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // One company, id C1, whose database DB1 is inst_.company_databases[0]; the error cases use C9
    // as an id that is not registered.
    inst_ = BuildInstallation({.directory = dir_, .companies = {{"C1", "DB1", "One"}}});
    ::setenv("TESSARY_REGISTRY", inst_.registry_file.c_str(), 1);
    // Runs before every test; the header says a repeated registration is harmless.
    RegisterStandInServers();
  }
  void TearDown() override {
    ::unsetenv("TESSARY_REGISTRY");
    // Deletes the installation together with every database file that the servers wrote during the
    // test.
    fs::remove_all(dir_);
  }

  // Runs SQL on C1's database and returns each row as text; the expectations show that columns are
  // joined by '|' and that NULL reads as "<null>".
  std::vector<std::string> Company(const std::string& sql) {
    return SqliteFile::Open(inst_.company_databases[0]).Run(sql);
  }
  std::vector<std::string> Platform(const std::string& sql) {
    return SqliteFile::Open(inst_.platform_database).Run(sql);
  }

  // Invoke takes a span over the vector, so the call may write into the elements; this overload
  // lets the caller read them back afterwards.
  static Variant Call(const ObjectPtr& server, std::string_view method,
                      std::vector<Variant>& args) {
    return server->Invoke(method, args);
  }
  // This overload accepts a braced list for calls whose arguments are not read back.
  static Variant Call(const ObjectPtr& server, std::string_view method,
                      std::vector<Variant>&& args) {
    return server->Invoke(method, args);
  }
  // The counter's GetCounter(name, arguments, [C1, DB1]).
  static Variant Counter(const ObjectPtr& counter, std::string_view name, Variant arguments,
                         std::string_view company_db = "DB1") {
    // The context's database can be overridden, which lets a test pass a name that must be
    // refused.
    return Call(counter, "GetCounter",
                {Variant(name), std::move(arguments),
                 Variant::ArrayOf({Variant("C1"), Variant(company_db)})});
  }

  fs::path dir_;
  Installation inst_;
};

TEST_F(ServersTest, SystemSettingsAsNameAndValueRows) {
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  // With CMSSY still empty, the answer is Empty rather than an array with no rows.
  EXPECT_TRUE(Call(counter, "GetSysInfo", {Variant("C1")}).IsEmpty());

  // Inserted out of order and in mixed case. The expected order Sys001, SYS003, SYS013 is
  // case-insensitive: compared case by case, 'SYS003' would sort before 'Sys001', because 'Y'
  // comes before 'y'.
  Company(
      "INSERT INTO CMSSY (SY001, SY002) VALUES ('SYS003', 'NTD'), ('Sys001', '1'), "
      "('SYS013', '20240331')");
  // Lower-case method name: servers match method names without regard to case.
  const Variant info = Call(counter, "getsysinfo", {Variant("C1")});
  // Dimension 1 holds name (0) and value (1); dimension 2 holds one entry per setting, here 0..2
  // for three rows.
  ASSERT_EQ(info.DimCount(), 2);
  const VarArray& a = info.Array();
  EXPECT_EQ(a.Bound(1).low, 0);
  EXPECT_EQ(a.Bound(1).high, 1);
  ASSERT_EQ(a.Bound(2).high, 2);
  std::vector<std::string> pairs;
  for (int i = 0; i <= 2; ++i) pairs.push_back(a.At({0, i}).ToText() + "=" + a.At({1, i}).ToText());
  EXPECT_EQ(pairs, (std::vector<std::string>{"Sys001=1", "SYS003=NTD", "SYS013=20240331"}));

  // The company id is looked up in VLTCM on every call, and an unknown id reaches the caller as
  // OleError.
  EXPECT_THAT([&] { Call(counter, "GetSysInfo", {Variant("C9")}); },
              ThrowsMessage<OleError>(HasSubstr("company C9 is not registered in table VLTCM")));
}

TEST_F(ServersTest, ExchangeRateOfTheLatestDateNotAfterTheDate) {
  Company(
      "INSERT INTO CMSSY (SY001, SY002) VALUES ('SYS003', 'NTD');"
      "INSERT INTO CMSXR (XR001, XR002, XR003, XR004) VALUES ('USD', 'I', '20240101', 30),"
      " ('USD', 'I', '20240301', 31.5), ('USD', 'O', '20240301', 32.25)");
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  struct Case {
    std::string_view currency, kind, date;
    double rate;
  };
  // Worked cases: on 20240229, the 20240301 rate is too late, so the 20240101 rate of 30 applies;
  // 20241231 takes the latest rate, 31.5. Kind O has its own rows. NTD is the local currency
  // (SYS003), so it is 1.0 on any date even though it has no CMSXR rows.
  const Case cases[] = {
      {"USD", "I", "20240301", 31.5}, {"USD", "I", "20240229", 30.0},
      {"USD", "I", "20241231", 31.5}, {"USD", "O", "20240302", 32.25},
      {"NTD", "I", "20240301", 1.0},  {"NTD", "I", "19000101", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.currency) + " " + std::string(c.kind) + " " + std::string(c.date));
    const Variant rate =
        Counter(counter, "ExchangeRate",
                Variant::ArrayOf({Variant(c.currency), Variant(c.kind), Variant(c.date)}));
    // The rate is a double even when the value is the whole 1.0 of the local currency.
    EXPECT_EQ(rate.Type(), VarType::kDouble);
    EXPECT_DOUBLE_EQ(rate.ToDouble(), c.rate);
  }
  struct Error {
    std::string_view currency, kind, date, message;
  };
  // In order: a date before the first rate, a currency with no rows, a kind with no rows, and an
  // empty currency. The message names whatever was asked.
  const Error errors[] = {
      {"USD", "I", "20231231", "no rate of kind 'I' for currency 'USD' on or before '20231231'"},
      {"JPY", "I", "20240301", "currency 'JPY'"},
      {"USD", "X", "20240301", "kind 'X'"},
      {"", "I", "20240301", "currency ''"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.message);
    EXPECT_THAT(
        [&] {
          Counter(counter, "ExchangeRate",
                  Variant::ArrayOf({Variant(e.currency), Variant(e.kind), Variant(e.date)}));
        },
        ThrowsMessage<OleError>(HasSubstr(e.message)));
  }
}

TEST_F(ServersTest, LocalCurrencyIsReadOncePerRun) {
  // The setting is padded with spaces, yet NTD still counts as local and answers 1.0 rather than
  // its own 0.033 row, so the value is compared trimmed.
  Company(
      "INSERT INTO CMSSY (SY001, SY002) VALUES ('SYS003', ' NTD ');"
      "INSERT INTO CMSXR (XR001, XR002, XR003, XR004) VALUES ('USD', 'I', '20240101', 30),"
      " ('NTD', 'I', '20240101', 0.033)");
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  const auto rate = [&](std::string_view currency) {
    return Counter(counter, "ExchangeRate",
                   Variant::ArrayOf({Variant(currency), Variant("I"), Variant("20240301")}))
        .ToDouble();
  };
  // No GetSysInfo came first, so this first rate is what reads the local currency.
  EXPECT_DOUBLE_EQ(rate("NTD"), 1.0);
  EXPECT_DOUBLE_EQ(rate("USD"), 30.0);
  // A run's documents all see the local currency the run began with ...
  Company("UPDATE CMSSY SET SY002 = 'USD' WHERE SY001 = 'SYS003'");
  // Still 1.0 after the update: the currency read earlier is kept until the next GetSysInfo.
  EXPECT_DOUBLE_EQ(rate("NTD"), 1.0);
  // ... and the next run, which begins by reading the system settings, sees the new one.
  Call(counter, "GetSysInfo", {Variant("C1")});
  // After GetSysInfo re-reads the settings, USD is local (1.0) and NTD falls back to its CMSXR row
  // (0.033).
  EXPECT_DOUBLE_EQ(rate("USD"), 1.0);
  EXPECT_DOUBLE_EQ(rate("NTD"), 0.033);
  // Without the setting every currency needs its rate.
  Company("DELETE FROM CMSSY");
  Call(counter, "GetSysInfo", {Variant("C1")});
  // With no SYS003 row, no currency is local, so USD takes its 30 row.
  EXPECT_DOUBLE_EQ(rate("USD"), 30.0);
}

TEST_F(ServersTest, PaymentDayAnswersFourDates) {
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  // A payment term of 15 positional elements, with 20240305 as its base date. The first answer,
  // 20240404, is 30 days after that date.
  const Variant term =
      Variant::ArrayOf({Variant("20240305"), Variant("1"), Variant(30.0), Variant(""), Variant(""),
                        Variant("2"), Variant(10.0), Variant(""), Variant(""), Variant("N"),
                        Variant(""), Variant(0.0), Variant(0.0), Variant(""), Variant("")});
  const Variant days = Counter(counter, "PaymentDay", Variant::ArrayOf({term}));
  // The answer is an array indexed 0..3. For this term, the last two dates repeat the first two.
  ASSERT_TRUE(days.IsArray());
  ASSERT_EQ(days.HighBound(), 3);
  EXPECT_EQ(days[0].ToText(), "20240404");
  EXPECT_EQ(days[1].ToText(), "20240410");
  EXPECT_EQ(days[2].ToText(), "20240404");
  EXPECT_EQ(days[3].ToText(), "20240410");
  // A bare text in place of the term array is refused by name.
  EXPECT_THAT([&] { Counter(counter, "PaymentDay", Variant::ArrayOf({Variant("20240305")})); },
              ThrowsMessage<OleError>(HasSubstr("PaymentDay: the payment term must be an array")));
}

// The e-sign job of a receivable document as the invoice job posts it.
Variant ESignJob(std::string_view number) {
  std::vector<Variant> detail;
  // Fifteen detail texts. VLTQD stores them with QD002 running 0..14 in this order, so
  // "Amount,N,100;" is index 4, "ACRR01" is 7 and "<New>" is 14.
  for (const char* v :
       {"U1", "C1", "ACRI02", "ACRTA.TA001 ='A1' and ACRTA.TA002 = 'x' ", "Amount,N,100;", "", "0",
        "ACRR01", "0", "A1||x", "TransManager.TxnManager", "ACRI02", "0", "U1", "<New>"}) {
    detail.emplace_back(v);
  }
  // Eleven job elements by position; element 4 is the detail array, and elements 7 and 8 are Null,
  // which the queue keeps as NULL.
  return Variant::ArrayOf({Variant("C1"), Variant("ACRI02"), Variant("A1||" + std::string(number)),
                           Variant("U1"), Variant::ArrayOf(detail), Variant("N"), Variant(""),
                           Variant::Null(), Variant::Null(), Variant(""), Variant("936")});
}

TEST_F(ServersTest, ESignJobsGoIntoTheQueue) {
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  // The answer is an integer 0 whether or not the job was queued, so the queue rows are checked
  // separately.
  const Variant first = Counter(counter, "INSERTQXJOB", Variant::ArrayOf({ESignJob("2024030001")}));
  EXPECT_EQ(first.Type(), VarType::kInteger);
  EXPECT_TRUE(first.Equals(Variant(int32_t{0})));
  Counter(counter, "INSERTQXJOB", Variant::ArrayOf({ESignJob("2024030002")}));

  // QJ001 numbers the jobs 1, 2 in call order. QJ002..QJ011 take job elements 0..3 and 5..10, and
  // the key "A1||2024030001" shows its own '||' inside the '|'-joined row. The detail goes to
  // VLTQD instead, and QJ013 reads N although no job element supplies it.
  EXPECT_EQ(Platform("SELECT QJ001, QJ002, QJ003, QJ004, QJ005, QJ006, QJ007, QJ008, QJ009, "
                     "QJ010, QJ011, QJ013 FROM VLTQJ ORDER BY QJ001"),
            (std::vector<std::string>{"1|C1|ACRI02|A1||2024030001|U1|N||<null>|<null>||936|N",
                                      "2|C1|ACRI02|A1||2024030002|U1|N||<null>|<null>||936|N"}));
  EXPECT_EQ(Platform("SELECT COUNT(*), MIN(QD002), MAX(QD002) FROM VLTQD WHERE QD001=1"),
            std::vector<std::string>{"15|0|14"});
  EXPECT_EQ(
      Platform("SELECT QD003 FROM VLTQD WHERE QD001=2 AND QD002 IN (4, 7, 14) ORDER BY QD002"),
      (std::vector<std::string>{"Amount,N,100;", "ACRR01", "<New>"}));

  // A malformed job among good ones: nothing of the call is queued.
  Variant bad = ESignJob("2024030003");
  // Element 4 of the job, the detail, becomes a text, which the error then names as "job element
  // 4".
  bad.Array().At({4}) = Variant("not an array");
  EXPECT_THAT(
      [&] {
        // A good job precedes the bad one. The count below stays at 2, so the good job is not
        // queued either: jobs are checked or written as a whole call.
        Counter(counter, "INSERTQXJOB", Variant::ArrayOf({ESignJob("2024030004"), bad}));
      },
      ThrowsMessage<OleError>(HasSubstr("job element 4 (the job detail) must be an array")));
  EXPECT_EQ(Platform("SELECT COUNT(*) FROM VLTQJ"), std::vector<std::string>{"2"});
}

TEST_F(ServersTest, UserDefinedFieldsOfTheRowsARunCreated) {
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  // No ADMUF rule for the program yet, so the stamp is empty.
  EXPECT_EQ(Counter(counter, "GetUDFTimes", Variant::ArrayOf({Variant("SORV07")})).ToText(), "");
  // The empty stamp above leaves DoUpdateUDFFields nothing to work from for DB1, so it raises.
  EXPECT_THAT([&] { Counter(counter, "DoUpdateUDFFields", Variant::ArrayOf({Variant("g")})); },
              ThrowsMessage<OleError>(HasSubstr("no GetUDFTimes for database DB1")));

  // The rule's program 'Sorv07' is found when asking for SORV07, so programs match without regard
  // to case.
  Company(
      "INSERT INTO ADMUF (UF001, UF002, UF003, UF004) VALUES ('Sorv07', 'ACRTA', 'UDF01', "
      "'batch');"
      "INSERT INTO ACRTA (TA001, TA002, CREATE_DATE) VALUES ('A1', 'old', '20000101000000000')");
  const std::string since =
      Counter(counter, "GetUDFTimes", Variant::ArrayOf({Variant("SORV07")})).ToText();
  // Seventeen characters, the same form as the CREATE_DATE values, which are compared against it.
  EXPECT_EQ(since.size(), 17u);
  // Three rows. 'new' is created at the stamp and has no value. 'kept' is created at the stamp but
  // already holds UDF01 'own'. 'old' predates the stamp.
  Company("INSERT INTO ACRTA (TA001, TA002, CREATE_DATE) VALUES ('A1', 'new', '" + since +
          "'), ('A1', 'kept', '" + since +
          "');"
          "UPDATE ACRTA SET UDF01='own' WHERE TA002='kept'");

  const Variant done =
      Counter(counter, "DoUpdateUDFFields", Variant::ArrayOf({Variant("RUN-GUID")}));
  EXPECT_TRUE(done.ToBool());
  // Only 'new' receives the rule's value: 'kept' keeps its own and 'old' is too early.
  EXPECT_EQ(Company("SELECT TA002, UDF01 FROM ACRTA ORDER BY TA002"),
            (std::vector<std::string>{"kept|own", "new|batch", "old|"}));
  // VLTUR gains one row for the run's GUID, company C1, program SORV07 in the asked case, and the
  // stamp.
  EXPECT_EQ(Platform("SELECT UR001, UR002, UR003, UR004, UR005 FROM VLTUR"),
            std::vector<std::string>{"RUN-GUID|C1|SORV07|" + since + "|1"});

  // A rule whose column is not a plain name is refused before anything is written.
  Company(
      "INSERT INTO ADMUF (UF001, UF002, UF003, UF004) VALUES ('SORV07', 'ACRTB', "
      "'UDF01=''x'';--', 'y')");
  Counter(counter, "GetUDFTimes", Variant::ArrayOf({Variant("SORV07")}));
  EXPECT_THAT([&] { Counter(counter, "DoUpdateUDFFields", Variant::ArrayOf({Variant("g2")})); },
              ThrowsMessage<OleError>(HasSubstr("not a plain column name")));
  // The refusal leaves VLTUR at the single earlier row, so nothing of this update was recorded.
  EXPECT_EQ(Platform("SELECT COUNT(*) FROM VLTUR"), std::vector<std::string>{"1"});
}

TEST_F(ServersTest, UserDefinedFieldsReachTheRowsCreatedSinceTheRunBegan) {
  Company(
      "INSERT INTO ADMUF (UF001, UF002, UF003, UF004) VALUES ('SORV07', 'ACRTA', 'UDF01', "
      "'batch')");
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  const auto udf_times = [&] {
    return Counter(counter, "GetUDFTimes", Variant::ArrayOf({Variant("SORV07")})).ToText();
  };
  // A run begins with the system settings, then fixes the creation time of its rows while it
  // prepares, and only then asks for the stamp.
  Call(counter, "GetSysInfo", {Variant("C1")});
  const std::string created = StampText(Now());
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const std::string since = udf_times();
  // The stamp, asked 3 ms after the creation time, is still not later than it, so rows the run
  // made while preparing are covered.
  EXPECT_LE(since, created);
  Company("INSERT INTO ACRTA (TA001, TA002, CREATE_DATE) VALUES ('A1', 'run', '" + created +
          "'), ('A1', 'before', '20000101000000000')");
  EXPECT_TRUE(Counter(counter, "DoUpdateUDFFields", Variant::ArrayOf({Variant("g")})).ToBool());
  EXPECT_EQ(Company("SELECT TA002, UDF01 FROM ACRTA ORDER BY TA002"),
            (std::vector<std::string>{"before|", "run|batch"}));

  // The start of a run counts once: asking again without a new beginning takes the time asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // Once the run's beginning has been used, a second ask without GetSysInfo gives the time of
  // asking, which is later than the rows'.
  EXPECT_GT(udf_times(), created);
}

TEST_F(ServersTest, CounterRefusesWhatItDoesNotServe) {
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  struct Case {
    std::string_view what;
    std::function<void()> call;
    std::string_view message;
  };
  const Case cases[] = {
      {"unknown function", [&] { Counter(counter, "Nope", Variant::ArrayOf({})); },
       "GetCounter: unknown function 'Nope'"},
      {"unknown method", [&] { Call(counter, "GetCounterX", {}); }, "Unknown name."},
      {"database name with SQL in it",
       [&] { Counter(counter, "GetUDFTimes", Variant::ArrayOf({Variant("SORV07")}), "DB1;DROP"); },
       "'DB1;DROP' is not a plain database name"},
      {"no context",
       [&] {
         // An empty Variant in the third place counts as missing, and the argument is counted from
         // 1 in the message.
         Call(counter, "GetCounter", {Variant("GetUDFTimes"), Variant()});
       },
       "argument 3 (context) is missing"},
      {"too few arguments",
       [&] { Counter(counter, "ExchangeRate", Variant::ArrayOf({Variant("USD")})); },
       "ExchangeRate: expected 3 arguments, got 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(c.call, ThrowsMessage<OleError>(HasSubstr(c.message)));
  }
}

TEST_F(ServersTest, ServersSayWhenTheConfigurationIsMissing) {
  ::setenv("TESSARY_REGISTRY", (dir_ / "missing.reg").c_str(), 1);
  // Creation succeeds without a configuration; only the first call, which opens the connection,
  // reports it, with the key it looked for.
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  EXPECT_THAT(
      [&] { Call(counter, "GetSysInfo", {Variant("C1")}); },
      ThrowsMessage<OleError>(HasSubstr("cannot read the server configuration: the registry key "
                                        "HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary is missing "
                                        "(E;000015)")));
}

// QueryMaxSeq("ACRTA", "TA001,TA002", [type], date, "Sorv07", "DB1", out) -> out.
std::string NextNumber(const ObjectPtr& validator, std::string_view type, std::string_view date) {
  // By position: table, key columns (the last one is the number column), values of the other keys,
  // number date, program, database, and an output slot that the call fills with the number. The
  // lvalue vector lets the output be read back.
  std::vector<Variant> args{
      Variant("ACRTA"), Variant("TA001,TA002"), Variant::ArrayOf({Variant(type)}),
      Variant(date),    Variant("Sorv07"),      Variant("DB1"),
      Variant("")};
  validator->Invoke("QueryMaxSeq", args);
  EXPECT_EQ(args[3].ToText(), date);  // the number date is not changed
  return args[6].ToText();
}

TEST_F(ServersTest, NextDocumentNumber) {
  // MQ006 gives each type's serial length, and a number is the date followed by that many digits.
  Company(
      "INSERT INTO CMSMQ (MQ001, MQ006) VALUES ('A3', 3), ('A4', 4), ('A5', 5), ('A0', 0),"
      " ('B3', 3);"
      "INSERT INTO ACRTA (TA001, TA002) VALUES ('A3', '20240301001'), ('A3', '20240301002'),"
      " ('A3', '20240229999'), ('A3', '2024030100'), ('A3', '202403010009'),"
      " ('B3', '20240301007'), ('A3', '20240302999'), ('A3', '20240303005'),"
      " ('A3', '2024030300A'), ('A4', '202403019999')");
  const ObjectPtr validator = CreateOleObject(kValidatorProgId);
  struct Case {
    std::string_view what, type, date, want;
  };
  // For A3 on 20240301, the 11-character numbers 001 and 002 give 003. '2024030100' and
  // '202403010009' have other lengths and B3 is another type, so none of them count. On 20240302,
  // 999 is used up, so the answer is UNKNOWN. A 7-character date gives a 10-character number.
  const Case cases[] = {
      {"next after existing", "A3", "20240301", "20240301003"},
      {"first of a period", "A3", "20240304", "20240304001"},
      {"serial length 4", "A4", "20240302", "202403020001"},
      {"serial length 5", "A5", "20240301", "2024030100001"},
      {"exhausted serial", "A3", "20240302", "UNKNOWN"},
      {"exhausted serial of length 4", "A4", "20240301", "UNKNOWN"},
      {"serial length 0", "A0", "20240301", "UNKNOWN"},
      {"no CMSMQ row", "ZZ", "20240301", "UNKNOWN"},
      {"no number date", "A3", "", "UNKNOWN"},
      {"a stray number with a letter is passed over", "A3", "20240303", "20240303006"},
      {"other date kinds give other prefixes", "A3", "0301113", "0301113001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NextNumber(validator, c.type, c.date), c.want);
  }
}

TEST_F(ServersTest, TheSerialLengthIsReadAgainForEveryNumber) {
  // The validator reads the highest number together with the serial length, for the length it
  // read last time: a length changed since must still give a number of the new length.
  Company(
      "INSERT INTO CMSMQ (MQ001, MQ006) VALUES ('A3', 3);"
      "INSERT INTO ACRTA (TA001, TA002) VALUES ('A3', '20240301002'), ('A3', '202403010009')");
  const ObjectPtr validator = CreateOleObject(kValidatorProgId);
  struct Case {
    int length;
    std::string_view want;
  };
  // Each case rewrites A3's length before asking. Length 4 finds the 12-character 0009 and gives
  // 0010; length 5 finds nothing and starts at 00001; length 0 gives UNKNOWN; length 3 finds 002
  // again.
  const Case cases[] = {{3, "20240301003"}, {3, "20240301003"},   {4, "202403010010"},
                        {0, "UNKNOWN"},     {5, "2024030100001"}, {3, "20240301003"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Company("UPDATE CMSMQ SET MQ006 = " + std::to_string(c.length) + " WHERE MQ001 = 'A3'");
    EXPECT_EQ(NextNumber(validator, "A3", "20240301"), c.want);
  }
}

TEST_F(ServersTest, ValidatorRefusesMalformedRequests) {
  const ObjectPtr validator = CreateOleObject(kValidatorProgId);
  const auto request = [](std::string_view table, std::string_view keys, Variant values,
                          std::string_view db) {
    return std::vector<Variant>{Variant(table),      Variant(keys),     std::move(values),
                                Variant("20240301"), Variant("Sorv07"), Variant(db),
                                Variant("")};
  };
  struct Case {
    std::string_view what;
    std::vector<Variant> args;
    std::string_view message;
  };
  // The key columns are split on commas and each piece is checked on its own, so the message
  // quotes only 'TA002 OR 1=1'. With two key columns, one value must come before the number
  // column.
  const Case cases[] = {
      {"six arguments", std::vector<Variant>(6, Variant("x")), "expected 7 arguments"},
      {"table with SQL", request("ACRTA;--", "TA001,TA002", Variant("A3"), "DB1"),
       "'ACRTA;--' is not a plain table name"},
      {"column with SQL", request("ACRTA", "TA001,TA002 OR 1=1", Variant("A3"), "DB1"),
       "'TA002 OR 1=1' is not a plain column name"},
      {"database with SQL", request("ACRTA", "TA001,TA002", Variant("A3"), "DB1.dbo.X--"),
       "is not a plain database name"},
      {"key values missing", request("ACRTA", "TA001,TA002", Variant::ArrayOf({}), "DB1"),
       "need 1 key values before the number column, got 0"},
  };
  // A copy, because the cases are const and Invoke needs a span it may write through.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { validator->Invoke("QueryMaxSeq", c.args); },
                ThrowsMessage<OleError>(HasSubstr(c.message)));
  }
}

// ["TXN" + program, CompanyID, "S", UserID, "", ["", "N", action, type, number, 1, date, ""]]
Variant Approval(std::string_view transaction, std::string_view company, std::string_view action,
                 std::string_view number) {
  // Request layout: transaction, company, "S", user, "", then the action array, whose elements
  // 2..4 are action, document type A1 and number.
  return Variant::ArrayOf(
      {Variant(transaction), Variant(company), Variant("S"), Variant("U1"), Variant(""),
       Variant::ArrayOf({Variant(""), Variant("N"), Variant(action), Variant("A1"), Variant(number),
                         Variant(int32_t{1}), Variant("20240301"), Variant("")})});
}

TEST_F(ServersTest, TransactionManagerApprovesReceivableDocuments) {
  // FLAG values 1 and 999. Expected afterwards: 1 becomes 2 and 999 becomes 1, with TA025 set to
  // Y, MODIFIER U1 and a 17-character MODI_DATE.
  Company(
      "INSERT INTO ACRTA (TA001, TA002, TA025, FLAG) VALUES ('A1', '2024030001', 'N', 1),"
      " ('A1', '2024030002', 'N', 999)");
  const ObjectPtr manager = CreateOleObject(kTransManagerProgId);
  Call(manager, "DoIt", {Approval("TXNACRI02", "C1", "DO", "2024030001")});
  Call(manager, "CloseCom", {});
  // Closing ends the call's work but keeps the connection: the next document needs no
  // configuration to connect again.
  ::setenv("TESSARY_REGISTRY", (dir_ / "missing.reg").c_str(), 1);
  // The configuration now points at a missing file, yet this call succeeds, because CloseCom kept
  // the connection opened by the first call.
  Call(manager, "DoIt", {Approval("TXNACRI02", "C1", "DO", "2024030002")});
  Call(manager, "CloseCom", {});
  ::setenv("TESSARY_REGISTRY", inst_.registry_file.c_str(), 1);
  EXPECT_EQ(Company("SELECT TA002, TA025, MODIFIER, FLAG, length(MODI_DATE) FROM ACRTA "
                    "ORDER BY TA002"),
            (std::vector<std::string>{"2024030001|Y|U1|2|17", "2024030002|Y|U1|1|17"}));

  struct Case {
    std::string_view what;
    Variant request;
    std::string_view message;
  };
  // Each refusal names what was asked: the document and database, the transaction, the action, the
  // company, or the request's shape.
  const Case cases[] = {
      {"missing document", Approval("TXNACRI02", "C1", "DO", "2024039999"),
       "receivable document A1-2024039999 does not exist in DB1"},
      {"other program", Approval("TXNCOPI01", "C1", "DO", "2024030001"),
       "transaction 'TXNCOPI01' is not served"},
      {"other action", Approval("TXNACRI02", "C1", "UNDO", "2024030001"),
       "action 'UNDO' is not served"},
      {"unknown company", Approval("TXNACRI02", "C9", "DO", "2024030001"),
       "company C9 is not registered"},
      {"not a request", Variant("TXNACRI02"), "the request must be an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { Call(manager, "DoIt", {c.request}); },
                ThrowsMessage<OleError>(HasSubstr(c.message)));
  }
}

TEST_F(ServersTest, TransactionManagerApprovesUnderTheCodeThePerProgramTableGives) {
  Company("INSERT INTO ACRTA (TA001, TA002, TA025) VALUES ('A1', '2024030001', 'N')");
  // VLTMC maps program code MC004 to MC005. ACRI05 maps to ACRI02, the receivables program, and
  // COPI09 maps to COPI01.
  Platform(
      "INSERT INTO VLTMC (MC003, MC004, MC005) VALUES ('', 'ACRI05', 'ACRI02'),"
      " ('', 'COPI09', 'COPI01')");
  const ObjectPtr manager = CreateOleObject(kTransManagerProgId);
  // A lower-case transaction is accepted, and through the table ACRI05 approves as ACRI02.
  Call(manager, "DoIt", {Approval("txnacri05", "C1", "DO", "2024030001")});
  EXPECT_EQ(Company("SELECT TA025 FROM ACRTA"), std::vector<std::string>{"Y"});
  // A code the table gives another program is not the receivables'.
  EXPECT_THAT([&] { Call(manager, "DoIt", {Approval("TXNCOPI09", "C1", "DO", "2024030001")}); },
              ThrowsMessage<OleError>(HasSubstr("'TXNCOPI09' is not served: this manager "
                                                "approves receivable documents as TXNACRI02 or")));
}

}  // namespace
}  // namespace tessary
