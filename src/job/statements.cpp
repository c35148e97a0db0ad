// Candidate and detail statements of the invoice job.

#include "job/statements.h"

#include "common/sql_condition.h"
#include "common/text.h"

namespace tessary {
namespace {

// The delivery detail select. It ends with the INVMB join so that CategoryJoin can add the INVMA
// join on an MB column before the WHERE part. Its output names are the ones the whole job reads.
constexpr std::string_view kDeliveryDetail =
    " SELECT MQ003, TG001, TG002, TG003, CMSNA.*, CASE WHEN COPMA.MA066='Y' AND "
    "COPMA.MA065<>'' THEN COPMA.MA065 ELSE TG004 END CORP,  TG020, COPMA.MA025 CMA025, "
    "COPMA.MA046 CMA046, COPMA.MA071 CMA071, TG004, TH018, TH008, TH012, TH025, "
    "TH030,COPMA.MA003 CMA003, TH001, TH002, TH003, TH035, TH036, TH037, TH038, INVMA.MA005 "
    "IMA005, TH004, TH005, TH006, TH009,  TG005, TG007, TG010, TG011, TG012, TG013, TG014, "
    "TG015, TG016, TG017, TG021, TG025, TG026, TG030, TG031, TG039, TG040, TG045, TG046, "
    "TG044, TG060, TG047 PAY, COPMA.*  FROM $$COPTG LEFT JOIN $$COPMA COPMA ON "
    "COPMA.MA001=TG004  LEFT JOIN $$COPTH ON TH001=TG001 AND TH002=TG002  LEFT JOIN $$CMSMQ "
    "ON MQ001=TG001  LEFT JOIN $$ACRTB ON TB005=TH001 AND TB006=TH002 AND TB007=TH003 AND "
    "TB012<>'V'  LEFT JOIN $$CMSNA CMSNA ON NA001='2' AND NA002=TG047  LEFT JOIN $$INVMB ON "
    "MB001=TH004 ";

constexpr std::string_view kReturnDetail =
    " SELECT MQ003, TI001 TG001, TI002 TG002, TI003 TG003, CMSNA.*, CASE WHEN "
    "COPMA.MA066='Y' AND COPMA.MA065<>'' THEN COPMA.MA065 ELSE TI004 END CORP,  TI020 TG020, "
    "COPMA.MA025 CMA025, COPMA.MA046 CMA046, COPMA.MA071 CMA071, TI004 TG004, TJ023 TH018, "
    "TJ007 TH008, TJ011 TH012, '1' TH025, TJ028 TH030,COPMA.MA003 CMA003, TJ001 TH001, TJ002 "
    "TH002, TJ003 TH003, TJ031 TH035, TJ032 TH036, TJ033 TH037, TJ034 TH038, INVMA.MA006 "
    "IMA005, TJ004 TH004, TJ005 TH005, TJ006 TH006, TJ008 TH009,  TI005 TG005, TI021 TG007, "
    "TI007 TG010, TI008 TG011, TI009 TG012,  TI010 TG013, TI014 TG014, TI015 TG015, TI012 "
    "TG016,  TI013 TG017, TI017 AS TG021, TI011 TG025, TI022 TG026,  TI026 TG030, TI027 "
    "TG031, '' TG039, '' TG040, TI037 TG045, TI038 TG046, TI036 TG044, TI042 TG060, TI039 "
    "PAY, COPMA.*  FROM $$COPTI LEFT JOIN $$COPMA COPMA ON COPMA.MA001=TI004  LEFT JOIN "
    "$$COPTJ ON TJ001=TI001 AND TJ002=TI002  LEFT JOIN $$CMSMQ ON MQ001=TI001  LEFT JOIN "
    "$$ACRTB ON TB005=TJ001 AND TB006=TJ002 AND TB007=TJ003 AND TB012<>'V'  LEFT JOIN "
    "$$CMSNA CMSNA ON NA001='2' AND NA002=TI039  LEFT JOIN $$INVMB ON MB001=TJ004 ";

// The columns and statement parts of one source kind. Returns are read under the delivery
// column names, so everything after the statements reads one set of names.
struct SourceKind {
  std::string_view candidate_head;  // up to the local currency
  std::string_view candidate_joins;
  std::string_view candidate_where;
  std::string_view detail_select;
  std::string_view detail_where;
  // Column names the filters use. The return kind gives the TI column in the same place as each
  // delivery TG column, e.g. customer TG004 for deliveries and TI004 for returns.
  std::string_view type, number, date, customer, salesperson, currency, invoice_kind, tax_kind;
};

// Both candidate heads select the same three output names, so the two kinds can be combined by
// UNION. The head ends at MF001= for Candidate to complete with the quoted local currency.
constexpr SourceKind kDeliveries = {
    " SELECT DISTINCT MF004, TG001, TG002  FROM $$COPTG INNER JOIN $$COPTH ON TG001=TH001 AND "
    "TG002=TH002  LEFT  JOIN $$COPMA COPMA ON TG004=COPMA.MA001  LEFT  JOIN $$CMSMF ON MF001=",
    " LEFT  JOIN $$CMSMQ ON MQ001=TG001  LEFT  JOIN $$ACRTB ON TB005=TH001 AND TB006=TH002 AND "
    "TB007=TH003 AND TB012<>'V'  LEFT  JOIN $$CMSNA ON NA001='2' AND NA002=TG047 ",
    " WHERE TG059='Y' AND TG023='Y' AND TB005 IS NULL AND TH026='N' and MQ003='28'  ",
    kDeliveryDetail,
    " WHERE TG059='Y' AND TG001=:TG001 AND TG002=:TG002 AND TB005 IS NULL AND TG023='Y' AND "
    "TH026='N' ",
    "TG001",
    "TG002",
    "TG003",
    "TG004",
    "TG006",
    "TG011",
    "TG016",
    "TG017"};

constexpr SourceKind kReturns = {
    " SELECT DISTINCT MF004, TI001 TG001, TI002 TG002  FROM $$COPTI INNER JOIN $$COPTJ ON "
    "TI001=TJ001 AND TI002=TJ002  LEFT  JOIN $$COPMA COPMA ON TI004=COPMA.MA001  LEFT  JOIN "
    "$$CMSMF ON MF001=",
    " LEFT  JOIN $$CMSMQ ON MQ001=TI001  LEFT  JOIN $$ACRTB ON TB005=TJ001 AND TB006=TJ002 AND "
    "TB007=TJ003 AND TB012<>'V'  LEFT  JOIN $$CMSNA ON NA001='2' AND NA002=TI039 ",
    // The lower-case 'y' is compared as written; databases that compare texts without case
    // (the usual collations) take 'Y' for it.
    " WHERE TI043='y' AND TI019='Y' AND TB005 IS NULL and MQ003='29'  AND TJ024='N' ",
    kReturnDetail,
    " WHERE TI043='y' AND TI001=:TI001 AND TI002=:TI002 AND TB005 IS NULL AND TI019='Y' AND "
    "TJ024='N' ",
    "TI001", "TI002", "TI003", "TI004", "TI006", "TI008", "TI012", "TI013"};

// Appends the condition of one option range on column, comparing as text. The tests show the
// forms, e.g. the range A01 to A09 on TG001 gives "(TG001 Between 'A01' and 'A09')".
void AddRange(std::string& where, std::string_view column, const Variant& range) {
  std::string condition;
  AddCondition(where, column, range, condition, kTextValues);
}

// The conditions of the currency, invoice-kind and tax-kind options. Values are quoted, so a
// quote inside an option cannot end the literal.
void AddCodeFilters(std::string& where, const SourceKind& kind, const Sorv07Options& o) {
  // An empty currency adds no condition.
  if (!o.currency.empty())
    where += " AND " + std::string(kind.currency) + "=" + QuotedStr(o.currency);
  // Invoice kind 0 means no filter. Any other char goes between quotes as it stands, e.g. 'B'
  // gives TG016='B'.
  if (o.invoice_kind != 0) {
    where += " AND " + std::string(kind.invoice_kind) + "='" + o.invoice_kind + "' ";
  }
  // Tax kinds 1 to 4 give codes '1' to '4', and kind 5 gives '9' (tax_kind 5 on deliveries gives
  // TG017='9'). Any other value adds no condition.
  if (o.tax_kind >= 1 && o.tax_kind <= 5) {
    const char code = o.tax_kind == 5 ? '9' : static_cast<char>('0' + o.tax_kind);
    where += " AND " + std::string(kind.tax_kind) + "='" + code + "' ";
  }
}

// Builds the fixed where, then conditions in a fixed order that the tests compare text by text:
// type, number, salesperson, date, customer, the code filters, closing day. It returns head +
// quoted local currency + joins + where.
std::string Candidate(const SourceKind& kind, const Sorv07Options& o,
                      std::string_view local_currency) {
  std::string where(kind.candidate_where);
  AddRange(where, kind.type, o.source_type);
  AddRange(where, kind.number, o.source_number);
  AddRange(where, kind.salesperson, o.salesperson);
  if (o.date_mode == '1') AddRange(where, kind.date, o.source_date);
  AddRange(where, kind.customer, o.customer);
  AddCodeFilters(where, kind, o);
  if (!o.closing_day.empty()) where += " AND MA043=" + QuotedStr(o.closing_day);
  return std::string(kind.candidate_head) + QuotedStr(local_currency) +
         std::string(kind.candidate_joins) + where;
}

// The join of the item category whose column the lines take, by category level.
std::string CategoryJoin(std::string_view level) {
  // Indexed by level digit minus '1': level '1' takes MB005, level '4' takes MB008.
  static constexpr std::string_view kColumns[] = {"MB005", "MB006", "MB007", "MB008"};
  // Only a level that IsCategoryLevel accepts reaches the index below, so l[0] is '1' to '4' and
  // the index stays 0 to 3.
  if (!IsCategoryLevel(level)) return {};
  const std::string l = Trim(level);
  // E.g. level " 2 " trims to "2" and gives INVMA.MA001='2' AND INVMA.MA002=MB006.
  return " LEFT JOIN $$INVMA INVMA ON INVMA.MA001='" + l +
         "' AND INVMA.MA002=" + std::string(kColumns[l[0] - '1']) + " ";
}

// No type, number or closing-day filter here, because the placeholders in detail_where pick the
// one document. Customer, salesperson and date come in that order, before the code filters.
std::string Detail(const SourceKind& kind, const Sorv07Options& o, std::string_view level) {
  std::string where(kind.detail_where);
  AddRange(where, kind.customer, o.customer);
  AddRange(where, kind.salesperson, o.salesperson);
  if (o.date_mode == '1') AddRange(where, kind.date, o.source_date);
  AddCodeFilters(where, kind, o);
  return std::string(kind.detail_select) + CategoryJoin(level) + where;
}

// The statement of the options' source kind: deliveries, returns, or both joined by joiner;
// then order.
template <typename Build>
std::string ByKind(const Sorv07Options& o, std::string_view joiner, std::string_view order,
                   Build build) {
  std::string text;
  // source_kind 1 builds deliveries only, 2 returns only, and 3 both with joiner between them.
  if (o.source_kind != 2) text = build(kDeliveries);
  if (o.source_kind == 3) text += joiner;
  if (o.source_kind != 1) text += build(kReturns);
  // The ORDER BY is appended once after everything. With two kinds it orders the combined result
  // by the delivery names both kinds share.
  return text + std::string(order);
}

}  // namespace

// The column text goes in as given, in four places. E.g. TB017 gives MAX(TB017) MAXTB017 and ORDER
// BY MAX(ABS(TB017)) DESC, one row per TB003 line.
std::string LargestLineStatement(std::string_view column) {
  const std::string c(column);
  return " SELECT TB001,TB002,TB003,MAX(" + c + ") MAX" + c +
         " FROM $$ACRTB  WHERE TB001=:TB001 AND TB002=:TB002  GROUP BY TB001,TB002,TB003  ORDER "
         "BY MAX(ABS(" +
         c + ")) DESC ";
}

// Each placeholder is named after its column: column TB017 with paired TB018 gives SET
// TB017=:TB017, TB018=:TB018. An empty paired column sets one column only.
std::string UpdateLineStatement(std::string_view column, std::string_view paired_column) {
  std::string set = std::string(column) + "=:" + std::string(column);
  if (!paired_column.empty()) {
    set += ", " + std::string(paired_column) + "=:" + std::string(paired_column);
  }
  return " UPDATE $$ACRTB SET " + set + "  WHERE TB001=:TB001 AND TB002=:TB002 AND TB003=:TB003 ";
}

// Blanks are trimmed first, then exactly one char from '1' to '4' passes: " 4 " passes, while "",
// "0", "5" and "12" do not.
bool IsCategoryLevel(std::string_view level) {
  const std::string l = Trim(level);
  return l.size() == 1 && l[0] >= '1' && l[0] <= '4';
}

std::string CandidateStatement(const Sorv07Options& options, std::string_view local_currency) {
  // UNION drops duplicate (MF004, TG001, TG002) rows across the two kinds.
  return ByKind(options, " UNION ", " ORDER BY TG001, TG002 ",
                [&](const SourceKind& kind) { return Candidate(kind, options, local_currency); });
}

std::string DetailStatement(const Sorv07Options& options, std::string_view category_level) {
  // UNION ALL keeps every line of both kinds, each side with its own placeholder pair.
  return ByKind(options, " UNION ALL ", " ORDER BY TH001,TH002,TH003 ",
                [&](const SourceKind& kind) { return Detail(kind, options, category_level); });
}

}  // namespace tessary
