/*
 * Builds and seeds a demo company: master data, then source deliveries and returns, and the
 * receivable documents of earlier runs that already cover some of their lines. SeedCompany checks
 * its options, picks a Numbering from the document count, and inside one transaction runs
 * SeedMasterData and then, for each index, MakeDocument, a number and DocumentWriter::Write,
 * tallying a SeedSummary as it goes; any failure rolls the whole seed back. Each table is written
 * through a RowWriter, whose INSERT is prepared once and gets the audit columns appended.
 * CountOpenWork queries back the lines a run would pick up. BuildDemoInstallation creates the
 * installation and then seeds it through OpenDemoCompany, which opens either the SQLite file or
 * the PostgreSQL schema.
 */
#include "demo/demo_company.h"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/date_format.h"
#include "demo/database.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "schema/postgres_database.h"

namespace tessary::demo {
namespace {

namespace fs = std::filesystem;

// Sent as the first element of the run parameters built by RunParams.
constexpr std::string_view kQueueId = "Q0000001";
// Sent as the last element of the run parameters.
constexpr std::string_view kLogSuffix = "_DEMO";
// The source date range of a run, used both by RunParams and by CountOpenWork; seeded dates fall
// in March except for kind 8, which moves to April.
constexpr std::string_view kFirstDate = "20240301", kLastDate = "20240331";
// Local-currency customers get kDeliveryType and foreign-currency customers kExportDeliveryType;
// every return gets kReturnType.
constexpr std::string_view kDeliveryType = "2301", kExportDeliveryType = "2302",
                           kReturnType = "2401";
// OwnRoute tests exactly these two, and a document counts for the run only on one of them.
constexpr std::string_view kOwnRoutes[] = {"R01", "R03"};    // last step invoiced by DEMO
// Kind 7 documents take one of these, which keeps them out of a run's work.
constexpr std::string_view kOtherRoutes[] = {"R02", "R04"};  // last step invoiced by BRANCH
// Applied to every customer except those of tax kind "9", which get a rate of 0.
constexpr double kTaxRate = 0.05;
// Audit columns of every seeded row: written before any run, so that the user-defined-field
// rule only touches rows a run creates.
constexpr std::string_view kAuditValues = "'DEMO', 'ADMIN', 'SYS', '20240301080000000', '', '', 1";

// price_decimals rounds unit prices and amount_decimals rounds amounts and taxes; local amounts
// are always rounded to whole units.
struct CurrencyRow {
  std::string_view code, name;
  int price_decimals, amount_decimals;
  double rate;  // "I" rate in force from 20240301; 1 for the local currency
};
// Index 0 must stay the local currency, because Department, the salesperson and the document type
// all test currency == 0. SeedMasterData reads the rates of indices 1 and 2 as USD and EUR.
constexpr CurrencyRow kCurrencies[] = {
    {"NTD", "新台币", 2, 0, 1.0}, {"USD", "美元", 4, 2, 31.58}, {"EUR", "欧元", 4, 2, 34.37}};

// tax_kind "1" means the price includes tax, "2" means tax is added on top, and "9" means no tax.
// A non-empty invoice_to redirects the receivable's invoiced customer.
struct Customer {
  std::string_view code, short_name, full_name, tax_id;
  std::string_view closing_day;  // MA043, 0 = month end
  int currency;                  // into kCurrencies
  std::string_view tax_kind, invoice_kind, payment_term;
  std::string_view invoice_to;  // MA065 (MA066 'Y'): the customer that gets the invoice
};
// MakeDocument picks customers uniformly; C008 is the only one billed to another customer, namely
// C001.
constexpr Customer kCustomers[] = {
    {"C001", "华新电子", "华新电子股份有限公司", "24536801", "25", 0, "2", "B", "M30", ""},
    {"C002", "东昇精密", "东昇精密工业有限公司", "53812290", "0", 0, "1", "B", "D60", ""},
    {"C003", "宇辰科技", "宇辰科技股份有限公司", "80412763", "20", 0, "2", "B", "M25", ""},
    {"C004", "北辰贸易", "北辰贸易有限公司", "12657384", "0", 0, "1", "A", "", ""},
    {"C005", "Pacific Parts", "Pacific Parts Inc.", "", "0", 1, "9", "D", "D60", ""},
    {"C006", "Nordlicht", "Nordlicht Komponenten GmbH", "", "25", 2, "9", "D", "M30", ""},
    {"C007", "立丰五金", "立丰五金行", "27733105", "0", 0, "1", "C", "", ""},
    {"C008", "嘉和工业", "嘉和工业股份有限公司", "69910458", "25", 0, "2", "B", "M30", "C001"},
    {"C009", "明远光电", "明远光电股份有限公司", "31184726", "20", 0, "2", "B", "M25", ""},
    {"C010", "Sunrise Trading", "Sunrise Trading Ltd.", "", "0", 1, "9", "D", "", ""},
};

// Receivable lines are booked to sales_account for deliveries and to return_account for returns.
struct Category {
  std::string_view code, name, sales_account, return_account;
};
constexpr Category kCategories[] = {{"01", "电子零件", "4101", "4191"},
                                    {"02", "机构零件", "4102", "4192"},
                                    {"03", "包材及服务", "4103", "4193"}};

// MakeDocument divides price by the currency's rate, so foreign documents carry converted prices.
struct Item {
  std::string_view code, name, spec, unit;
  int category;  // into kCategories
  double price;  // list price in the local currency
};
constexpr Item kItems[] = {
    {"A-1001", "电源供应器", "65W 19V", "PCS", 0, 420},
    {"A-1002", "液晶模组", "7吋 1024x600", "PCS", 0, 1350},
    {"A-1003", "主机板", "A2 四层板", "PCS", 0, 3200},
    {"A-1004", "锂电池", "3000mAh 3.7V", "PCS", 0, 260},
    {"A-1005", "触控面板", "10吋 电容式", "PCS", 0, 1980},
    {"B-2001", "连接线", "USB-C 1m", "PCS", 1, 85},
    {"B-2002", "散热风扇", "80mm 12V", "PCS", 1, 120},
    {"B-2003", "铝合金外壳", "阳极处理 黑色", "PCS", 1, 560},
    {"B-2004", "按键开关", "6x6mm", "PCS", 1, 12.5},
    {"B-2005", "螺丝组", "M3x6 100入", "包", 1, 32},
    {"C-3001", "包装纸箱", "L 五层", "PCS", 2, 18},
    {"C-3002", "保固服务", "延长一年", "式", 2, 500},
};

// Rounds half away from zero to the given decimals, as the amounts of a document are kept.
double Round(double value, int decimals) {
  // Example: 2665.2900000000004 at 2 decimals becomes 266529.00000000004, rounds to 266529 and
  // comes back as 2665.29. At 0 decimals, -2.5 becomes -3.
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// Counts decimal digits: 0 and 9 give 1, 10 gives 2, 999 gives 3. Any n below 10, negatives
// included, gives 1.
int Digits(int n) { return n < 10 ? 1 : 1 + Digits(n / 10); }

// An INSERT of the given columns plus the audit columns, run once per row.
class RowWriter {
 public:
  // The statement is prepared once here, and every Add re-executes it with a new row.
  RowWriter(Database& db, std::string_view table, std::string_view columns)
      : stmt_(db.Prepare(InsertText(table, columns))) {}
  void Add(std::initializer_list<SqlValue> values) { stmt_->Execute(values); }
  void Add(std::span<const SqlValue> values) { stmt_->Execute(values); }

 private:
  // Emits one placeholder per comma-separated column, so the column list must contain no other
  // commas. For example, "SY001, SY002, SY003" has two commas and yields "$1, $2, $3", followed by
  // the seven literal audit values.
  static std::string InsertText(std::string_view table, std::string_view columns) {
    std::string marks = "$1";
    int n = 1;
    for (char c : columns) {
      if (c == ',') marks += ", $" + std::to_string(++n);
    }
    return "INSERT INTO " + std::string(table) + " (" + std::string(columns) +
           ", COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, FLAG) VALUES (" +
           marks + ", " + std::string(kAuditValues) + ")";
  }
  std::unique_ptr<Database::Statement> stmt_;
};

// How a receivable document is numbered: the number date, written by the date kind of the
// setting "Sys001", followed by a serial.
struct Numbering {
  // The digit count of every receivable serial; it is also used for source document serials.
  int serial_length;
  // Either 1 (year-month-day) or 5 (year since 1911), as chosen by NumberingFor and stored in the
  // setting Sys001.
  int date_kind;

  // Parses the YYYYMMDD text and writes it out in the numbering's date kind; receivable numbers
  // are this text followed by the serial.
  std::string Date(std::string_view ymd) const {
    std::string date;
    FormatDateByKind(date_kind, "", DateFromYMD(ymd), date);
    return date;
  }
};

// Room for every document of a run in one number date: the serial has enough digits for all of
// them. The job counts a number that another run took up only while it has at most 11
// characters, so when the 8 digits of the year-month-day date leave too little room the
// company writes its number dates with the year since 1911 (7 digits: 9,999 documents a day
// still make numbers of 11 characters).
Numbering NumberingFor(int documents) {
  // Run numbers whose length exceeds this are not counted by the job as taken.
  constexpr size_t kCountableNumber = 11;
  // At least 3 digits: 500 documents give 3, 5,000 give 4, 20,000 give 5.
  const int serial_length = std::max(3, Digits(documents));
  // With 3 digits, 8 + 3 = 11 fits, so kind 1 is used and up to 999 documents keep year-month-day
  // dates. With 4 digits, 12 exceeds 11, so kind 5 is used.
  return {serial_length, 8 + static_cast<size_t>(serial_length) <= kCountableNumber ? 1 : 5};
}

// Must run before any document is written, because the document type rows carry
// numbering.serial_length and the Sys001 setting tells the job which date kind to number with.
void SeedMasterData(Database& db, const Numbering& numbering) {
  RowWriter settings(db, "CMSSY", "SY001, SY002, SY003");
  settings.Add({"SYS003", "NTD", "本币币别"});
  settings.Add({"SYS013", "20240229", "应收关帐日期"});
  // This value must equal the numbering used to number the earlier receivables; otherwise runs
  // would number differently.
  settings.Add(
      {"Sys001", std::to_string(numbering.date_kind),
       numbering.date_kind == 1 ? "单号日期格式 1 年月日" : "单号日期格式 5 民国年(三码)月日"});
  settings.Add({"SYS174", "N", "Y: 签核设置取 QXSMC"});

  RowWriter currencies(db, "CMSMF", "MF001, MF002, MF003, MF004");
  for (const CurrencyRow& c : kCurrencies) {
    currencies.Add({c.code, c.name, c.price_decimals, c.amount_decimals});
  }
  // Each foreign currency gets an older "I" rate and one in force from 20240301 that equals the
  // rate written on its documents.
  RowWriter rates(db, "CMSXR", "XR001, XR002, XR003, XR004");
  rates.Add({"USD", "I", "20240101", 31.25});
  rates.Add({"USD", "I", "20240301", kCurrencies[1].rate});
  rates.Add({"USD", "O", "20240301", 31.68});
  rates.Add({"EUR", "I", "20240101", 33.96});
  rates.Add({"EUR", "I", "20240301", kCurrencies[2].rate});
  rates.Add({"EUR", "O", "20240301", 34.47});

  // Every row below supplies exactly 18 values, one per listed column.
  RowWriter terms(db, "CMSNA",
                  "NA001, NA002, NA003, NA004, NA005, NA006, NA007, NA008, NA009, NA010, NA011, "
                  "NA012, NA013, NA014, NA015, NA016, NA018, NA019");
  terms.Add(
      {"2", "M30", "月结30天", "2", 30, "0", "", "2", 30, "0", "", "N", "", 0, 0, 0.0, "", ""});
  terms.Add(
      {"2", "D60", "出货后60天", "1", 60, "0", "", "1", 60, "0", "", "N", "", 0, 0, 0.0, "", ""});
  terms.Add({"2", "M25", "次月25日收款", "2", 0, "0", "25", "2", 0, "0", "25", "Y", "1", 10, 0,
             0.02, "2", "60"});

  // Source types keep a fixed serial length of 3, while the two receivable types take
  // numbering.serial_length.
  RowWriter types(db, "CMSMQ", "MQ001, MQ002, MQ003, MQ006, MQ015");
  types.Add({kDeliveryType, "内销销货单", "28", 3, "N"});
  types.Add({kExportDeliveryType, "外销销货单", "28", 3, "N"});
  types.Add({kReturnType, "销货退回单", "29", 3, "N"});
  types.Add({kReceivableType, "应收结帐单", "61", numbering.serial_length, "Y"});
  types.Add({kManualReceivableType, "应收结帐单(人工核准)", "61", numbering.serial_length, "N"});

  RowWriter customers(db, "COPMA",
                      "MA001, MA002, MA003, MA010, MA025, MA043, MA044, MA045, MA046, MA065, "
                      "MA066, MA071");
  // MA025 is "2" for customers without a tax id and "3" for those with one; MA066 is "Y" exactly
  // when invoice_to is set.
  for (const Customer& c : kCustomers) {
    customers.Add({c.code, c.short_name, c.full_name, c.tax_id, c.tax_id.empty() ? "2" : "3",
                   c.closing_day, "", "", "", c.invoice_to, c.invoice_to.empty() ? "N" : "Y", ""});
  }
  RowWriter categories(db, "INVMA", "MA001, MA002, MA003, MA005, MA006");
  for (const Category& c : kCategories) {
    categories.Add({"1", c.code, c.name, c.sales_account, c.return_account});
  }
  // An item stores its category's code, looked up through the category index.
  RowWriter items(db, "INVMB", "MB001, MB002, MB003, MB004, MB005");
  for (const Item& i : kItems) {
    items.Add({i.code, i.name, i.spec, i.unit, kCategories[i.category].code});
  }
  RowWriter accounting(db, "AJSMA", "MA005");
  accounting.Add({"1"});

  // R03 and R04 changed hands: the step with the highest MB002 decides.
  RowWriter routes(db, "MTPMB", "MB001, MB002, MB003, MB011");
  // CountOpenWork takes MB011 from the step with the highest MB002. That makes R01 and R03 end at
  // kCompanyId and R02 and R04 at kBranchDatabase, matching kOwnRoutes and kOtherRoutes.
  routes.Add({"R01", "01", "本公司直接出货", kCompanyId});
  routes.Add({"R02", "01", "分公司出货", kBranchDatabase});
  routes.Add({"R03", "01", "三角贸易(旧)", kBranchDatabase});
  routes.Add({"R03", "02", "三角贸易", kCompanyId});
  routes.Add({"R04", "01", "转口贸易(旧)", kCompanyId});
  routes.Add({"R04", "02", "转口贸易", kBranchDatabase});

  RowWriter users(db, "ADMMF", "MF001, MF002, MF004");
  users.Add({kUserId, "系统管理员", "SYS"});
  users.Add({"E001", "陈业务", "SALES"});
  RowWriter company(db, "CMSMA", "MA001, MA002, MA060");
  company.Add({kCompanyId, "示范贸易股份有限公司", "N"});
  RowWriter udf(db, "ADMUF", "UF001, UF002, UF003, UF004");
  udf.Add({"Sorv07", "ACRTA", "UDF01", "BATCH"});
}

// Amounts are negative on returns. invoiced lines go into an earlier live receivable, voided lines
// into an earlier voided one, and closed sets the line's closed column to "Y".
struct SourceLine {
  const Item* item;
  std::string number;
  double quantity, price, amount, tax, local_amount, local_tax;
  bool closed = false, invoiced = false, voided = false;
};

// The totals are running sums of the lines, built by MakeDocument; approved is written to TG059 or
// TI043, the column that CountOpenWork filters on.
struct SourceDocument {
  bool is_return;
  std::string type, number, date, route;
  const Customer* customer;
  bool approved = true;
  std::vector<SourceLine> lines;
  double amount = 0, tax = 0, local_amount = 0, local_tax = 0;

  // Domestic and export sales are separate departments.
  std::string_view Department() const { return customer->currency == 0 ? "S10" : "S20"; }
  // Drops the first two characters of the number, so number must already be set: "20240305001"
  // gives "PO-240305001".
  std::string OrderReference() const { return "PO-" + number.substr(2); }
};

// Writes the source documents and the receivable documents of earlier runs that point at
// some of their lines.
class DocumentWriter {
 public:
  // Each column list must line up, value by value, with the vectors built in Write and
  // WriteEarlierReceivable: 31 values for COPTG, 28 for COPTI, 17 for COPTH, 16 for COPTJ, 28 for
  // ACRTA and 26 for ACRTB.
  DocumentWriter(Database& db, const Numbering& numbering)
      : numbering_(numbering),
        deliveries_(db, "COPTG",
                    "TG001, TG002, TG003, TG004, TG005, TG006, TG007, TG010, TG011, TG012, TG013, "
                    "TG014, TG015, TG016, TG017, TG020, TG021, TG023, TG025, TG026, TG030, TG031, "
                    "TG044, TG045, TG046, TG047, TG059, TG060, TG034, TG039, TG040"),
        returns_(db, "COPTI",
                 "TI001, TI002, TI003, TI004, TI005, TI006, TI021, TI007, TI008, TI009, TI010, "
                 "TI014, TI015, TI012, TI013, TI020, TI017, TI019, TI011, TI022, TI026, TI027, "
                 "TI036, TI037, TI038, TI039, TI043, TI042"),
        delivery_lines_(db, "COPTH",
                        "TH001, TH002, TH003, TH004, TH005, TH006, TH008, TH009, TH012, TH018, "
                        "TH026, TH030, TH035, TH036, TH037, TH038, TH025"),
        return_lines_(db, "COPTJ",
                      "TJ001, TJ002, TJ003, TJ004, TJ005, TJ006, TJ007, TJ008, TJ011, TJ023, "
                      "TJ024, TJ028, TJ031, TJ032, TJ033, TJ034"),
        receivables_(db, "ACRTA",
                     "TA001, TA002, TA003, TA004, TA008, TA009, TA010, TA011, TA012, TA017, "
                     "TA018, TA020, TA021, TA025, TA029, TA030, TA038, TA040, TA041, TA042, "
                     "TA043, TA044, TA045, TA048, TA052, TA070, TA079, TA097"),
        receivable_lines_(db, "ACRTB",
                          "TB001, TB002, TB003, TB004, TB005, TB006, TB007, TB008, TB011, TB012, "
                          "TB013, TB015, TB017, TB018, TB019, TB020, TB021, TB022, TB023, TB024, "
                          "TB039, TB040, TB041, TB042, TB051, TB052") {}

  // Writes the header, then its lines, then up to two earlier receivables. The header vector is
  // built once and shared by deliveries and returns.
  void Write(const SourceDocument& d, SeedSummary& summary) {
    const Customer& c = *d.customer;
    const CurrencyRow& cur = kCurrencies[c.currency];
    const double tax_rate = c.tax_kind == "9" ? 0.0 : kTaxRate;
    const std::string_view salesperson = c.currency == 0 ? "E001" : "E002";
    const std::string order_ref = d.OrderReference();
    const std::string remark = d.lines.size() > 3 ? "分批出货" : "";
    const std::vector<SqlValue> header = {d.type,
                                          d.number,
                                          d.date,
                                          c.code,
                                          d.Department(),
                                          salesperson,
                                          "01",
                                          c.full_name,
                                          cur.code,
                                          cur.rate,
                                          d.amount,
                                          "",
                                          c.tax_id,
                                          c.invoice_kind,
                                          c.tax_kind,
                                          remark,
                                          "",
                                          "Y",
                                          d.tax,
                                          order_ref,
                                          "",
                                          "",
                                          tax_rate,
                                          d.local_amount,
                                          d.local_tax,
                                          c.payment_term,
                                          d.approved ? "Y" : "N",
                                          d.route,
                                          "N",
                                          c.full_name,
                                          c.tax_id};
    // The return tables have the same columns in the same order, less the last few.
    if (d.is_return) {
      // Positions 26 and 27 still land on TI043 and TI042, the approval and route columns that
      // CountOpenWork filters on.
      returns_.Add(std::span(header).first(28));
    } else {
      deliveries_.Add(header);
    }
    // Position 10 of each line is the closed flag, which lands in TH026 or TJ024.
    for (const SourceLine& l : d.lines) {
      const std::vector<SqlValue> line = {d.type,
                                          d.number,
                                          l.number,
                                          l.item->code,
                                          l.item->name,
                                          l.item->spec,
                                          l.quantity,
                                          l.item->unit,
                                          l.price,
                                          order_ref,
                                          l.closed ? "Y" : "N",
                                          "",
                                          l.amount,
                                          l.tax,
                                          l.local_amount,
                                          l.local_tax,
                                          1};
      if (d.is_return) {
        // Drops the trailing 1, which has no column in COPTJ.
        return_lines_.Add(std::span(line).first(16));
      } else {
        delivery_lines_.Add(line);
      }
    }
    // Invoiced and voided lines go into separate documents, each with its own number. Because a
    // surviving link excludes only non-voided lines, voided lines stay open to a run.
    WriteEarlierReceivable(d, &SourceLine::invoiced, "N", summary);
    WriteEarlierReceivable(d, &SourceLine::voided, "V", summary);
  }

 private:
  // One receivable document of an earlier run over the lines that have the flag; its lines
  // are live ("N") or voided ("V").
  void WriteEarlierReceivable(const SourceDocument& d, bool SourceLine::*flag,
                              std::string_view line_state, SeedSummary& summary) {
    // Entries 0 and 1 are the document-currency amount and tax, re-rounded after each addition.
    // Entries 2 and 3 are local values; each is already a whole number, so plain addition stays
    // exact.
    double sums[4] = {0, 0, 0, 0};
    int count = 0;
    const Customer& c = *d.customer;
    const CurrencyRow& cur = kCurrencies[c.currency];
    for (const SourceLine& l : d.lines) {
      if (!(l.*flag)) continue;
      sums[0] = Round(sums[0] + l.amount, cur.amount_decimals);
      sums[1] = Round(sums[1] + l.tax, cur.amount_decimals);
      sums[2] += l.local_amount, sums[3] += l.local_tax;
      ++count;
    }
    // When no line has the flag, no document is written and no serial is used.
    if (count == 0) return;
    // Numbered as the company numbers its receivables, as the run that wrote it did.
    const std::string number =
        numbering_.Date(d.date) + PadNumber(numbering_.serial_length, ++numbers_[d.date]);
    // The invoice goes to invoice_to when one is set, such as C001 for C008; TA097 still records
    // the customer's own code.
    const std::string_view invoiced_customer = c.invoice_to.empty() ? c.code : c.invoice_to;
    // Position 13, TA025, is "N" for a voided document and "Y" for a live one, while its lines
    // carry line_state.
    receivables_.Add({kReceivableType,
                      number,
                      d.date,
                      invoiced_customer,
                      c.full_name,
                      cur.code,
                      cur.rate,
                      c.invoice_kind,
                      c.tax_kind,
                      sums[2],
                      sums[3],
                      d.date,
                      d.date,
                      line_state == "V" ? "N" : "Y",
                      sums[0],
                      sums[1],
                      d.date,
                      c.tax_kind == "9" ? 0.0 : kTaxRate,
                      sums[2],
                      sums[3],
                      c.payment_term,
                      d.date,
                      d.date,
                      "N",
                      d.route,
                      d.Department(),
                      d.is_return ? "2" : "1",
                      c.code});
    // Line numbers restart at 1 in each receivable document and count only the flagged lines.
    int line_number = 0;
    for (const SourceLine& l : d.lines) {
      if (!(l.*flag)) continue;
      const Category& category = kCategories[l.item->category];
      // TB005 to TB007 point at the source line by type, number and line number, and TB012 carries
      // the state. This is exactly what the NOT EXISTS test in CountOpenWork matches.
      receivable_lines_.Add({kReceivableType,
                             number,
                             PadNumber(4, ++line_number),
                             d.is_return ? "2" : "1",
                             d.type,
                             d.number,
                             l.number,
                             d.date,
                             d.OrderReference(),
                             line_state,
                             d.is_return ? category.return_account : category.sales_account,
                             1,
                             l.amount,
                             l.tax,
                             l.local_amount,
                             l.local_tax,
                             d.Department(),
                             l.quantity,
                             l.price,
                             1,
                             l.item->code,
                             l.item->name,
                             l.item->spec,
                             l.item->unit,
                             l.amount,
                             l.tax});
    }
    // Counts every written document, whether live or voided.
    ++summary.existing_documents;
    summary.existing_lines += count;
  }

  Numbering numbering_;
  std::map<std::string, int> numbers_;  // last serial of the earlier receivables, per date
  // Declared after numbering_ and numbers_, so these statements are prepared in this order when
  // the constructor runs.
  RowWriter deliveries_, returns_, delivery_lines_, return_lines_, receivables_, receivable_lines_;
};

// Deterministic choices: the engine's output sequence is fixed by the standard, and the
// reduction is ours, so a seed gives the same rows everywhere.
class Dice {
 public:
  // The same seed replays the same documents only if calls to Below stay in the same order with
  // the same arguments.
  explicit Dice(uint64_t seed) : engine_(seed) {}
  // n must be positive; the result lies in 0..n-1.
  size_t Below(size_t n) { return static_cast<size_t>(engine_() % n); }

 private:
  std::mt19937_64 engine_;
};

// A string comparison against the two own routes.
bool OwnRoute(std::string_view route) { return route == kOwnRoutes[0] || route == kOwnRoutes[1]; }

// Index i decides what kind of document it is; the rest comes from the dice. The number is
// the caller's.
SourceDocument MakeDocument(int i, const SeedOptions& options, Dice& dice) {
  // With mixed set, indices cycle through 20 slots and kind = slot % 10. Kind 0 is a plain
  // delivery, 1 has one invoiced line, 2 has every line invoiced, 3 has its first line voided, 4
  // and 9 are returns, 5 is unapproved, 6 has its last line closed, 7 takes another route and 8 is
  // dated April. Without mixed, every document is kind 0. For example, i = 23 gives slot 3 and
  // kind 3.
  const int slot = options.mixed ? i % 20 : 0;
  const int kind = slot % 10;
  SourceDocument d;
  d.is_return = kind == 4 || kind == 9;
  // The dice are drawn in a fixed order: customer, day, route, then per line item, quantity and
  // price. Reordering these calls changes every row for a given seed.
  d.customer = &kCustomers[dice.Below(std::size(kCustomers))];
  // Below(28) + 1 gives days 01 to 28, so every March date is valid.
  d.date = std::string(kFirstDate.substr(0, 6)) + PadNumber(2, 1 + dice.Below(28));
  // The day is still drawn for kind 8, so later draws stay the same; only the month changes.
  if (kind == 8) d.date = "202404" + d.date.substr(6);  // after the run's date range
  // Each branch draws exactly once.
  d.route = kind == 7 ? kOtherRoutes[dice.Below(2)] : kOwnRoutes[dice.Below(2)];
  d.approved = kind != 5;
  d.type = d.is_return                 ? kReturnType
           : d.customer->currency == 0 ? kDeliveryType
                                       : kExportDeliveryType;

  const Customer& c = *d.customer;
  const CurrencyRow& cur = kCurrencies[c.currency];
  const double sign = d.is_return ? -1 : 1;
  const int lines = options.lines_per_document;
  for (int n = 0; n < lines; ++n) {
    SourceLine l;
    l.item = &kItems[dice.Below(std::size(kItems))];
    l.number = PadNumber(4, n + 1);
    // Quantities run from 1 to 5 on returns and from 1 to 60 otherwise.
    l.quantity = 1 + dice.Below(d.is_return ? 5 : 60);
    // The list price is converted at the document rate and scaled to 90..110 percent. Example: a
    // local-currency A-1001 at 420 with a draw of 5 gives 420 × 95 / 100 = 399.
    l.price = Round(l.item->price / cur.rate * (90 + dice.Below(21)) / 100, cur.price_decimals);
    const double gross = Round(l.quantity * l.price, cur.amount_decimals);
    // Example with gross 1050: tax is 1050 / 1.05 × 0.05 = 50 and the amount is 1000.
    if (c.tax_kind == "1") {  // price includes the tax
      l.tax = Round(gross / (1 + kTaxRate) * kTaxRate, cur.amount_decimals);
      l.amount = Round(gross - l.tax, cur.amount_decimals);
    } else {
      l.amount = gross;
      // Tax kind "2" adds tax on top, so gross 1000 gets tax 50; every other kind gets 0.
      l.tax = c.tax_kind == "2" ? Round(gross * kTaxRate, cur.amount_decimals) : 0.0;
    }
    // Local values are taken from the unsigned amounts, rounded to whole units, and only then
    // signed, the same order used for amount and tax.
    l.local_amount = sign * Round(l.amount * cur.rate, 0);
    l.local_tax = sign * Round(l.tax * cur.rate, 0);
    l.amount *= sign;
    l.tax *= sign;
    l.invoiced = kind == 2 || (n == std::min(1, lines - 1) && (kind == 1 || slot == 19));
    l.voided = n == 0 && (kind == 3 || slot == 9);
    // With a single line nothing is closed, so a kind 6 document always keeps at least one open
    // line.
    l.closed = kind == 6 && lines > 1 && n == lines - 1;
    // Rounded again after each addition: a sum of doubles drifts off the cent
    // (2665.2900000000004), which a server's exact decimal columns would keep.
    d.amount = Round(d.amount + l.amount, cur.amount_decimals);
    d.tax = Round(d.tax + l.tax, cur.amount_decimals);
    // The local values are whole numbers, so plain addition needs no rounding.
    d.local_amount += l.local_amount, d.local_tax += l.local_tax;
    d.lines.push_back(std::move(l));
  }
  return d;
}

}  // namespace

// The database stays open only for the seed and is closed when db goes out of scope on return.
SeedSummary SeedCompany(const fs::path& company_database, const SeedOptions& options) {
  const std::unique_ptr<Database> db = OpenSqliteDatabase(company_database);
  return SeedCompany(*db, options);
}

// Zero documents is valid and seeds the master data alone; Numbering then still uses 3-digit
// serials.
SeedSummary SeedCompany(Database& db, const SeedOptions& options) {
  if (options.documents < 0) {
    throw Exception("cannot seed " + std::to_string(options.documents) + " documents");
  }
  if (options.lines_per_document < 1) {
    throw Exception("every source document needs at least one line, not " +
                    std::to_string(options.lines_per_document));
  }
  // Source documents are numbered "YYYYMMDD" + a serial of the same length as the receivables'.
  const Numbering numbering = NumberingFor(options.documents);
  const int serial_length = numbering.serial_length;
  SeedSummary summary;
  // kInvoiceDate written in the chosen date kind, e.g. 8 characters under kind 1.
  summary.number_date = numbering.Date(kInvoiceDate);
  try {
    // Master data and documents share one transaction, so a failure anywhere leaves nothing
    // behind.
    db.Begin();
    SeedMasterData(db, numbering);
    DocumentWriter writer(db, numbering);
    Dice dice(options.seed);
    // Keyed by type plus date, so local deliveries, export deliveries and returns on the same day
    // each count from 1.
    std::map<std::string, int> numbers;  // last serial per document type and date
    for (int i = 0; i < options.documents; ++i) {
      SourceDocument d = MakeDocument(i, options, dice);
      // Assigned before Write because Write uses it for the order reference, the lines and the
      // earlier receivables. The date text is compared with kLastDate as a string, which works
      // because both are YYYYMMDD.
      d.number = d.date + PadNumber(serial_length, ++numbers[d.type + d.date]);
      writer.Write(d, summary);

      ++(d.is_return ? summary.returns : summary.deliveries);
      summary.source_lines += static_cast<int>(d.lines.size());
      // Mirrors the filters of CountOpenWork: approved, within the date range and on an own route.
      // A line is open unless it is closed or invoiced, so voided lines count as open.
      const bool for_the_run = d.approved && d.date <= kLastDate && OwnRoute(d.route);
      int open = 0;
      for (const SourceLine& l : d.lines) open += !l.closed && !l.invoiced ? 1 : 0;
      if (for_the_run && open > 0) {
        ++summary.open_documents;
        summary.open_lines += open;
      }
    }
    db.Commit();
  } catch (const std::exception& e) {
    // The original exception's type is lost here, but its message is kept after the database's
    // description.
    db.Rollback();
    throw Exception("cannot seed the demo company into " + db.Describe() + ": " + e.what());
  }
  return summary;
}

OpenWork CountOpenWork(const fs::path& company_database) {
  // The temporary database lives until the end of this statement, which covers the whole count.
  return CountOpenWork(*OpenSqliteDatabase(company_database));
}

OpenWork CountOpenWork(Database& db) {
  // Selects lines that are approved, have TG023 'Y', are not closed, fall in the date range, whose
  // route's highest step names $3, and that no non-voided receivable line points at.
  constexpr std::string_view kOpenDeliveryLines = R"(
    SELECT TH001 AS type, TH002 AS number FROM COPTG JOIN COPTH ON TH001 = TG001 AND TH002 = TG002
    WHERE TG059 = 'Y' AND TG023 = 'Y' AND TH026 = 'N' AND TG003 BETWEEN $1 AND $2
      AND (SELECT MB011 FROM MTPMB WHERE MB001 = TG060 ORDER BY MB002 DESC LIMIT 1) = $3
      AND NOT EXISTS (SELECT 1 FROM ACRTB WHERE TB005 = TH001 AND TB006 = TH002
                      AND TB007 = TH003 AND TB012 <> 'V'))";
  // The same test applied to return headers and lines.
  constexpr std::string_view kOpenReturnLines = R"(
    SELECT TJ001 AS type, TJ002 AS number FROM COPTI JOIN COPTJ ON TJ001 = TI001 AND TJ002 = TI002
    WHERE TI043 = 'Y' AND TI019 = 'Y' AND TJ024 = 'N' AND TI003 BETWEEN $1 AND $2
      AND (SELECT MB011 FROM MTPMB WHERE MB001 = TI042 ORDER BY MB002 DESC LIMIT 1) = $3
      AND NOT EXISTS (SELECT 1 FROM ACRTB WHERE TB005 = TJ001 AND TB006 = TJ002
                      AND TB007 = TJ003 AND TB012 <> 'V'))";
  OpenWork open;
  for (const std::string_view lines : {kOpenDeliveryLines, kOpenReturnLines}) {
    // Counts distinct documents through the type|number concatenation, which both SQLite and
    // PostgreSQL support, and counts all lines with COUNT(*).
    const Rows counts = db.Query("SELECT COUNT(DISTINCT type || '|' || number), COUNT(*) FROM (" +
                                     std::string(lines) + ") AS open_lines",
                                 {kFirstDate, kLastDate, kCompanyId});
    (lines == kOpenDeliveryLines ? open.deliveries : open.returns) =
        std::stoll(counts.values.at(0).at(0).value_or("0"));
    open.lines += std::stoll(counts.values.at(0).at(1).value_or("0"));
  }
  return open;
}

Variant RunParams(std::string_view receivable_type) {
  // Creates elements 0 to 17; the loop fills every one with an empty text before the listed
  // positions are set.
  Variant options = Variant::CreateArray(0, 17);
  for (int i = 0; i <= 17; ++i) options[i] = std::string();
  options[1] = Variant::ArrayOf({"1"});                    // date mode: source dates
  options[2] = Variant::ArrayOf({kFirstDate, kLastDate});  // source date range
  options[5] = Variant::ArrayOf({3});                      // deliveries and returns
  options[11] = Variant::ArrayOf({0});                     // any tax kind
  options[12] = receivable_type;
  options[13] = kInvoiceDate;
  options[16] = "Y";  // batch log on
  // The queue, company and user, then the options, the company again and the log suffix.
  return Variant::ArrayOf({kQueueId, kCompanyId, kUserId, options, kCompanyId, kLogSuffix});
}

DemoInstallation BuildDemoInstallation(const fs::path& directory, const SeedOptions& options,
                                       const std::optional<PostgresUrl>& server) {
  InstallationOptions io;
  io.directory = directory;
  io.data_subdirectory.clear();
  // The interface language (language packages, the framework's messages) follows the locale of
  // whoever runs the demo; UICodePage in TessaryS.ini pins it.
  io.ui_code_page.clear();
  // The demo company comes first, then the branch that routes R02 and R04 end at.
  io.companies = {{std::string(kCompanyId), std::string(kCompanyId), "Demo Trading Co."},
                  {std::string(kBranchDatabase), std::string(kBranchDatabase), "Demo Branch"}};
  if (server) {
    io.postgres = PostgresLocation{server->host, server->port, server->database};
    io.user_name = Ansi(server->user);
    io.password = Ansi(server->password);
  }
  DemoInstallation demo;
  // The installation must exist before seeding, since seeding opens the company database it
  // creates.
  demo.installation = BuildInstallation(io);
  if (server) {
    demo.company = "schema " + std::string(kCompanyId) + " of PostgreSQL database " +
                   server->database + " at " + server->host + ":" + std::to_string(server->port);
  } else {
    // For SQLite, the company is described by the path of the first company database.
    demo.company_database = demo.installation.company_databases.front();
    demo.company = demo.company_database.string();
  }
  // The database returned by OpenDemoCompany is a temporary and is closed once seeding finishes.
  demo.seeded = SeedCompany(*OpenDemoCompany(demo), options);
  return demo;
}

std::unique_ptr<Database> OpenDemoCompany(const DemoInstallation& demo) {
  // An empty conninfo means the installation uses SQLite files; otherwise the schema named
  // kCompanyId is opened, and demo.company serves as its description.
  if (demo.installation.postgres_conninfo.empty()) return OpenSqliteDatabase(demo.company_database);
  return OpenPostgresDatabase(demo.installation.postgres_conninfo, std::string(kCompanyId),
                              demo.company);
}

}  // namespace tessary::demo
