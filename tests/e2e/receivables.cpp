/*
 * Finds broken receivable documents by running one SQL query per kind of fault, each returning a
 * text key per faulty document or line, and tags every result with its fault name. The path
 * overload runs the same checks on a SQLite file and then adds each row of SQLite's integrity
 * check that is not "ok".
 */
#include "receivables.h"

#include "schema/sqlite_file.h"

namespace tessary::e2e {

// Results come grouped in the order of kChecks, each group in the order its query returns rows.
std::vector<std::string> ReceivableFaults(demo::Database& company) {
  struct Check {
    const char* fault;
    const char* sql;  // the documents or lines that have the fault
  };
  // Totals compare within 1e-6, so 5.03 + 10 summed in floating point still matches 15.03;
  // repeated source lines count only among lines whose TB012 is not 'V'.
  constexpr Check kChecks[] = {
      {"header without lines",
       "SELECT TA001 || '-' || TA002 FROM ACRTA WHERE NOT EXISTS "
       "(SELECT 1 FROM ACRTB WHERE TB001 = TA001 AND TB002 = TA002)"},
      {"lines without header",
       "SELECT DISTINCT TB001 || '-' || TB002 FROM ACRTB WHERE NOT EXISTS "
       "(SELECT 1 FROM ACRTA WHERE TA001 = TB001 AND TA002 = TB002)"},
      {"totals are not the sums of the lines",
       "SELECT TA001 || '-' || TA002 FROM ACRTA JOIN (SELECT TB001, TB002, SUM(TB017) S17, "
       "SUM(TB018) S18, SUM(TB019) S19, SUM(TB020) S20 FROM ACRTB GROUP BY TB001, TB002) AS S "
       "ON TB001 = TA001 AND TB002 = TA002 WHERE abs(TA029 - S17) > 1e-6 OR abs(TA030 - S18) > "
       "1e-6 OR abs(TA017 - S19) > 1e-6 OR abs(TA018 - S20) > 1e-6 OR abs(TA041 - S19) > 1e-6 "
       "OR abs(TA042 - S20) > 1e-6"},
      {"source line invoiced more than once",
       "SELECT TB005 || '-' || TB006 || '-' || TB007 FROM ACRTB WHERE TB012 <> 'V' "
       "GROUP BY TB005, TB006, TB007 HAVING COUNT(*) > 1"},
      {"document number given twice",
       "SELECT TA001 || '-' || TA002 FROM ACRTA GROUP BY TA001, TA002 HAVING COUNT(*) > 1"},
  };
  std::vector<std::string> faults;
  for (const Check& c : kChecks) {
    for (const auto& row : company.Query(c.sql).values) {
      // The parentheses make the right side a std::string first; adding two const char* would not
      // compile. A null key shows as "<null>".
      faults.push_back(c.fault + (": " + row.at(0).value_or("<null>")));
    }
  }
  return faults;
}

std::vector<std::string> ReceivableFaults(const std::filesystem::path& company_database) {
  std::vector<std::string> faults = ReceivableFaults(*demo::OpenSqliteDatabase(company_database));
  // A sound file gives the single row "ok".
  for (const std::string& row : SqliteFile::Open(company_database).Run("PRAGMA integrity_check")) {
    if (row != "ok") faults.push_back("integrity check: " + row);
  }
  return faults;
}

}  // namespace tessary::e2e
