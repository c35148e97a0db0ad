#pragma once

// What a run of the invoice job executes per document, taken from the job itself, and the
// benchmark's two programs that execute the same: the floor (the job's statements through the
// engine's raw client API, on the job's three connections) and, on PostgreSQL, the
// hand-written limit (libpq in pipeline mode on one connection).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "raw_client.h"

namespace tessary::bench {

// The statements, in the order a document meets them.
enum Stmt {
  kCandidates,     // job: the open source documents
  kDetail,         // job: the lines of one
  kRoute,          // job: its trade route's company
  kCustomer,       // job: the invoice customer
  kSerialLength,   // validator: MQ006 of the receivable type
  kNumber,         // validator: the highest number of the date
  kLocalCurrency,  // counter: once per run
  kRate,           // counter: the exchange rate of a foreign currency
  kLock,           // job, in the document's transaction: the source header locked
  kLiveLines,      // the source lines invoiced meanwhile
  kHeader,
  kPending,  // the document's record in VLTPD
  kLine,
  kSums,
  kTotals,
  kForget,  // after the last document: the VLTPD records deleted in one transaction
  kStatementCount
};

// Which connection runs a statement.
enum Role { kJobRole, kValidatorRole, kCounterRole };
Role RoleOf(Stmt s);

// Where the value of a placeholder comes from.
struct Filler {
  enum From {
    kConstant,     // text
    kZero,         // the number 0
    kOne,          // the number 1
    kHead,         // detail column of the header, as text (index into kHeadColumns)
    kHeadNumber,   // the same, as a number
    kLine,         // detail column of the line (index into kLineColumns)
    kLineNumber,   // the same, as a number
    kType,         // the receivable type
    kInvoice,      // the document's number
    kDate,         // the invoice date
    kLineNo,       // the line's serial, 4 digits
    kRate,         // the exchange rate (a number)
    kKind,         // "1" for deliveries, "2" for returns
    kSum,          // a line sum (index 0..3: amount, tax, local amount, local tax)
    kSourceType,   // the source document's type
    kSourceNumber  // and number
  };
  From from = kConstant;
  int index = 0;
  const char* text = "";
};

// The detail columns the documents take their values from.
enum Head {
  hTG003,
  hCORP,
  hTG026,
  hCMA003,
  hTG011,
  hTG012,
  hTG016,
  hTG017,
  hTG039,
  hTG040,
  hTG044,
  hPAY,
  hTG060,
  hTG020,
  hTG005,
  hMQ003,
  hCMA025,
  hCMA046,
  hCMA071,
  hTG004,
  kHeadColumns
};
enum Line {
  lTH003,
  lTH035,
  lTH036,
  lTH037,
  lTH038,
  lTH018,
  lIMA005,
  lTH008,
  lTH012,
  lTH025,
  lTH030,
  lTH004,
  lTH005,
  lTH006,
  lTH009,
  kLineColumns
};
extern const char* const kHeadNames[kHeadColumns];
extern const char* const kLineNames[kLineColumns];

struct JobStatement {
  std::string sql;             // as the engine of the connection runs it, "?" markers
  std::vector<Filler> values;  // one per marker, in order
};
using JobStatements = std::array<JobStatement, kStatementCount>;

// The job's statements as a run sets them for the receivable type, translated by the engine of
// the installation in TESSARY_REGISTRY; the servers' statements as the servers build them.
JobStatements MakeJobStatements(std::string_view receivable_type);

// The floor: per document what the job and its servers run, one statement at a time, on
// the connections given by role (the same connection three times for a program on one).
// number_date is what the document numbers start with (the invoice date as the company's
// "Sys001" writes it). Returns the documents written.
int RunFloor(RawConnection* connections[3], const JobStatements& js,
             std::string_view receivable_type, std::string_view number_date);

// The hand-written limit on PostgreSQL: the same statements and transactions through libpq on
// one connection, pipelined. Returns the documents written.
int RunPipelined(const std::string& conninfo, const JobStatements& js,
                 std::string_view receivable_type, std::string_view number_date);

}  // namespace tessary::bench
