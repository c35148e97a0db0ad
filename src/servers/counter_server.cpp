// The counter server "CounterS.Class1": system settings and the named functions of GetCounter.

#include <map>
#include <optional>

#include "common/text.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "schema/schema.h"
#include "servers/detail/payment_days.h"
#include "servers/detail/stand_in_server.h"
#include "servers/stand_in_servers.h"

namespace tessary::detail {
namespace {

class CounterServer : public StandInServer {
 public:
  CounterServer() : StandInServer(kCounterProgId) {}

 protected:
  Variant Call(std::string_view method, std::span<Variant> args) override {
    if (SameText(method, "GetSysInfo")) {
      return GetSysInfo(
          TextOf(Argument(args, 0, "GetSysInfo", "company id"), "GetSysInfo", "the company id"));
    }
    if (SameText(method, "GetCounter")) return GetCounter(args);
    UnknownMethod(method);
  }

 private:
  // A run of a program whose user-defined fields are to be filled: rows created from `since`.
  struct UdfRun {
    std::string program;
    std::string since;
  };

  // Row 0 the setting names, row 1 their values, one column per setting; empty without any.
  Variant GetSysInfo(const std::string& company_id) {
    // A run begins here (see GetUDFTimes and LocalCurrency).
    run_started_[company_id] = StampText(Now());
    local_currencies_.clear();
    const std::string table = QualifiedTable(Database().CompanyDatabase(company_id), "CMSSY");
    db::TVlADOQuery& q =
        Database().Open("SELECT SY001, SY002 FROM " + table + " ORDER BY SY001", {});
    if (q.IsEmpty()) return Variant();
    VarArray settings({{0, 1}, {0, q.RecordCount() - 1}});
    for (int i = 0; !q.Eof(); q.Next(), ++i) {
      settings.At({0, i}) = Variant(q.Fields(0).AsString());
      settings.At({1, i}) = Variant(q.Fields(1).AsString());
    }
    return Variant(std::move(settings));
  }

  Variant GetCounter(std::span<Variant> args) {
    const std::string name =
        TextOf(Argument(args, 0, "GetCounter", "function name"), "GetCounter", "the function name");
    const Variant& arguments = Argument(args, 1, "GetCounter", "arguments");
    const auto context = Elements(Argument(args, 2, "GetCounter", "context"), "GetCounter",
                                  "the context [CompanyID, CompanyDB]");
    if (context.size() < 2) {
      throw Exception("GetCounter: the context must hold [CompanyID, CompanyDB]");
    }
    const std::string company_id = TextOf(context[0], "GetCounter", "CompanyID");
    const std::string company_db = TextOf(context[1], "GetCounter", "CompanyDB");
    const auto values = [&](size_t at_least) {
      const auto v = Elements(arguments, name, "the arguments");
      if (v.size() < at_least) {
        throw Exception(name + ": expected " + std::to_string(at_least) + " arguments, got " +
                        std::to_string(v.size()));
      }
      return v;
    };

    if (SameText(name, "GetUDFTimes")) {
      return GetUDFTimes(company_id, company_db, TextOf(values(1)[0], name, "the program code"));
    }
    if (SameText(name, "DoUpdateUDFFields")) {
      return DoUpdateUDFFields(company_id, company_db, TextOf(values(1)[0], name, "the run id"));
    }
    if (SameText(name, "ExchangeRate")) {
      const auto v = values(3);
      return ExchangeRate(company_db, TextOf(v[0], name, "the currency"),
                          TextOf(v[1], name, "the rate kind"), TextOf(v[2], name, "the date"));
    }
    if (SameText(name, "PaymentDay")) {
      const auto& days = payment_days_.Days(Elements(values(1)[0], name, "the payment term"));
      return Variant::ArrayOf(
          {Variant(days[0]), Variant(days[1]), Variant(days[2]), Variant(days[3])});
    }
    if (SameText(name, "INSERTQXJOB")) return InsertQxJob(values(1));
    throw Exception("GetCounter: unknown function '" + name + "'");
  }

  // The time stamp from which rows count as created by the run, or "" when the program has no
  // user-defined field rules. A run asks after its preparation, which has already fixed the
  // creation time its rows will carry; so the stamp is the time the run began, its GetSysInfo
  // for the company, and only without one the current time.
  Variant GetUDFTimes(const std::string& company_id, const std::string& company_db,
                      const std::string& program) {
    const auto started = run_started_.find(company_id);
    const std::string since = started != run_started_.end() ? started->second : StampText(Now());
    // Used once: a later run that does not begin with GetSysInfo must not reach back to this one.
    if (started != run_started_.end()) run_started_.erase(started);
    db::TVlADOQuery& q = Database().Open(
        "SELECT COUNT(*) AS N FROM " + QualifiedTable(company_db, "ADMUF") + " WHERE UF001=:UF001",
        {Variant(program)});
    if (q.Fields(0).AsInteger() == 0) {
      udf_runs_.erase(company_db);
      return Variant("");
    }
    udf_runs_[company_db] = {program, since};
    return Variant(since);
  }

  Variant DoUpdateUDFFields(const std::string& company_id, const std::string& company_db,
                            const std::string& run_id) {
    const auto run = udf_runs_.find(company_db);
    if (run == udf_runs_.end()) {
      throw Exception("DoUpdateUDFFields: no GetUDFTimes for database " + company_db +
                      " came before it");
    }
    struct Rule {
      std::string table, column, value;
    };
    std::vector<Rule> rules;
    db::TVlADOQuery& q =
        Database().Open("SELECT UF002, UF003, UF004 FROM " + QualifiedTable(company_db, "ADMUF") +
                            " WHERE UF001=:UF001 ORDER BY UF002, UF003",
                        {Variant(run->second.program)});
    for (; !q.Eof(); q.Next()) {
      rules.push_back(
          {Trim(q.Fields(0).AsString()), Trim(q.Fields(1).AsString()), q.Fields(2).AsString()});
    }
    // Checked before anything is written: a rule naming a table or column that cannot be
    // named plainly is refused, never pasted into a statement.
    std::vector<std::string> statements;
    for (const auto& r : rules) {
      const std::string table = QualifiedTable(company_db, r.table);
      if (!IsPlainIdentifier(r.column)) {
        throw Exception("DoUpdateUDFFields: ADMUF names the column '" + r.column + "' of " +
                        r.table + ", which is not a plain column name");
      }
      statements.push_back("UPDATE " + table + " SET " + r.column +
                           "=:VALUE WHERE CREATE_DATE>=:SINCE AND " + r.column + "=''");
    }
    int64_t updated = 0;
    Database().InTransaction([&] {
      for (size_t i = 0; i < rules.size(); ++i) {
        updated += Database().Execute(statements[i],
                                      {Variant(rules[i].value), Variant(run->second.since)});
      }
      Database().Execute(
          "INSERT INTO VLTUR (UR001, UR002, UR003, UR004, UR005, UR006) "
          "VALUES (:UR001, :UR002, :UR003, :UR004, :UR005, :UR006)",
          {Variant(run_id), Variant(company_id), Variant(run->second.program),
           Variant(run->second.since), Variant(updated), Variant(StampText(Now()))});
    });
    return Variant(true);
  }

  Variant ExchangeRate(const std::string& company_db, const std::string& currency,
                       const std::string& kind, const std::string& date) {
    const std::optional<std::string>& local = LocalCurrency(company_db);
    if (local && !Trim(currency).empty() && *local == Trim(currency)) return Variant(1.0);
    db::TVlADOQuery& q = Database().Open(
        "SELECT TOP 1 XR004 FROM " + QualifiedTable(company_db, "CMSXR") +
            " WHERE XR001=:XR001 AND XR002=:XR002 AND XR003<=:XR003 ORDER BY XR003 DESC",
        {Variant(currency), Variant(kind), Variant(date)});
    if (q.IsEmpty()) {
      throw Exception("ExchangeRate: no rate of kind '" + kind + "' for currency '" + currency +
                      "' on or before '" + date + "' in table CMSXR of " + company_db);
    }
    return Variant(q.Fields(0).AsFloat());
  }

  // The local currency (CMSSY SYS003, trimmed) of a company database, nullopt without the
  // setting. Read once per run: a company does not change its local currency while a run
  // writes its documents, and the next run's GetSysInfo lets it be read again.
  const std::optional<std::string>& LocalCurrency(const std::string& company_db) {
    const auto known = local_currencies_.find(company_db);
    if (known != local_currencies_.end()) return known->second;
    db::TVlADOQuery& q = Database().Open(
        "SELECT SY002 FROM " + QualifiedTable(company_db, "CMSSY") + " WHERE SY001=:SY001",
        {Variant("SYS003")});
    std::optional<std::string> local;
    if (!q.IsEmpty()) local = Trim(q.Fields(0).AsString());
    return local_currencies_.emplace(company_db, std::move(local)).first->second;
  }

  // Queues every job of the argument array; 0 when all are queued.
  Variant InsertQxJob(std::span<const Variant> jobs) {
    constexpr std::string_view kCall = "INSERTQXJOB";
    // All jobs are checked before the first is written.
    std::vector<std::vector<Variant>> rows;
    std::vector<std::vector<Variant>> details;
    for (const Variant& job : jobs) {
      const auto e = Elements(job, kCall, "a job");
      if (e.size() < 11) {
        throw Exception("INSERTQXJOB: a job has 11 elements, got " + std::to_string(e.size()));
      }
      std::vector<Variant> row;
      for (size_t i = 0; i <= 10; ++i) {
        if (i == 4) continue;  // the detail, below
        const std::string what = "job element " + std::to_string(i);
        row.push_back(i < 4 ? Variant(TextOf(e[i], kCall, what)) : NullableText(e[i], what));
      }
      std::vector<Variant> detail;
      const auto d = Elements(e[4], kCall, "job element 4 (the job detail)");
      for (size_t i = 0; i < d.size(); ++i) {
        detail.push_back(NullableText(d[i], "job detail element " + std::to_string(i)));
      }
      rows.push_back(std::move(row));
      details.push_back(std::move(detail));
    }
    Database().InTransaction([&] {
      db::TVlADOQuery& top = Database().Open("SELECT MAX(QJ001) AS N FROM VLTQJ", {});
      int64_t number = top.Fields(0).AsInteger();
      const std::string posted = StampText(Now());
      for (size_t j = 0; j < rows.size(); ++j) {
        ++number;
        std::vector<Variant> values{Variant(number)};
        values.insert(values.end(), rows[j].begin(), rows[j].end());
        values.emplace_back(posted);
        Database().Execute(
            "INSERT INTO VLTQJ (QJ001, QJ002, QJ003, QJ004, QJ005, QJ006, QJ007, QJ008, QJ009, "
            "QJ010, QJ011, QJ012) VALUES (:QJ001, :QJ002, :QJ003, :QJ004, :QJ005, :QJ006, "
            ":QJ007, :QJ008, :QJ009, :QJ010, :QJ011, :QJ012)",
            values);
        for (size_t i = 0; i < details[j].size(); ++i) {
          Database().Execute(
              "INSERT INTO VLTQD (QD001, QD002, QD003) VALUES (:QD001, :QD002, :QD003)",
              {Variant(number), Variant(static_cast<int32_t>(i)), details[j][i]});
        }
      }
    });
    return Variant(int32_t{0});
  }

  static Variant NullableText(const Variant& v, const std::string& what) {
    if (v.IsNull()) return Variant::Null();
    return Variant(TextOf(v, "INSERTQXJOB", what));
  }

  std::map<std::string, UdfRun, TextLess> udf_runs_;  // by company database
  // By company database; emptied by GetSysInfo, with which every run begins.
  std::map<std::string, std::optional<std::string>> local_currencies_;
  std::map<std::string, std::string> run_started_;  // GetSysInfo's time stamp by company id
  PaymentDayMemo payment_days_;
};

}  // namespace

ObjectPtr NewCounterServer() { return std::make_shared<CounterServer>(); }

}  // namespace tessary::detail
