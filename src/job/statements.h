#pragma once

// The statements of the invoice job. Company tables carry the "$$" marker that the framework
// replaces by the company database before a statement runs.

#include <string>
#include <string_view>

#include "job/job_options.h"

namespace tessary {

// The candidate statement: one row (MF004, TG001, TG002) per approved source document of the
// options' source kind that has lines without a live receivable line, ordered by TG001, TG002.
// Returns appear under the delivery column names. local_currency picks the CMSMF row.
std::string CandidateStatement(const Sorv07Options& options, std::string_view local_currency);

// The detail statement: the open lines of one source document, ordered by TH001, TH002, TH003,
// with the same column names for deliveries and returns. Placeholders :TG001, :TG002 for
// deliveries and :TI001, :TI002 for returns (both pairs, in that order, for source kind 3).
// category_level ("1" to "4", AJSMA.MA005) picks the item-category join; any other value
// joins none, and the statement then fails when it is opened.
std::string DetailStatement(const Sorv07Options& options, std::string_view category_level);

// True for an item-category level the detail statement can join ("1" to "4", blanks around
// it ignored).
bool IsCategoryLevel(std::string_view level);

// The item-category level setting.
inline constexpr std::string_view kSelectAJSMA = "SELECT MA005 FROM $$AJSMA AS AJSMA";

// The receivable header and line inserts are made from their descriptions
// (job/receivable_document.h).

// The invoice customer's row.
inline constexpr std::string_view kSelectCOPMA =
    " SELECT MA003, MA010, MA043, MA044, MA045 FROM $$COPMA WHERE MA001=:MA001 ";
// The receivable document type's row.
inline constexpr std::string_view kSelectCMSMQ =
    " SELECT CMSMQ.* FROM $$CMSMQ CMSMQ WHERE MQ001=:MQ001 ";
// Header totals (set with the audit columns off).
inline constexpr std::string_view kUpdateACRTA =
    " UPDATE $$ACRTA SET TA017=:TA017, TA018=:TA018,  TA029=:TA029, TA030=:TA030,  "
    "TA041=:TA041, TA042=:TA042  WHERE TA001=:TA001 AND TA002=:TA002 ";
// Line sums of one receivable document.
inline constexpr std::string_view kSumACRTB =
    " SELECT SUM(TB017) FTB017, SUM(TB018) FTB018,  SUM(TB019) FTB019, SUM(TB020) FTB020  FROM "
    "$$ACRTB  WHERE TB001=:TB001 AND TB002=:TB002 ";
// A currency's row: its amount decimals MF004 (the rounding adjustment).
inline constexpr std::string_view kSelectCMSMF = " SELECT * FROM $$CMSMF WHERE MF001=:MF001 ";
// The lines of one receivable document with their value of an amount column (TB017 to TB020)
// as MAX<column>, the line with the largest absolute value first (the rounding adjustment).
std::string LargestLineStatement(std::string_view column);
// Sets an amount column of one line; with a paired column, that column to the same value.
std::string UpdateLineStatement(std::string_view column, std::string_view paired_column);

// The rows of a trade route; the first (highest MB002) names the company that invoices it.
inline constexpr std::string_view kSelectMTPMB =
    " SELECT * FROM $$MTPMB  WHERE MB001=:MB001  ORDER BY MB002 DESC ";
// Source lines of one source document that live receivable lines point to: read again inside
// the document's transaction, so that lines another run invoiced meanwhile are not invoiced
// twice.
inline constexpr std::string_view kSelectLiveLines =
    " SELECT TB007 FROM $$ACRTB WHERE TB005=:TB005 AND TB006=:TB006 AND TB012<>'V' ";
// The source document's header, read with a lock that the database holds until the document's
// transaction ends, before the lines are read again: the connection reads uncommitted data, so
// without it two runs could both find the lines open before either commits. A second run waits
// here until the first one's transaction ends, then finds its lines.
inline constexpr std::string_view kLockCOPTG =
    " SELECT TG001 FROM $$COPTG WITH (UPDLOCK, ROWLOCK) WHERE TG001=:TG001 AND TG002=:TG002 ";
inline constexpr std::string_view kLockCOPTI =
    " SELECT TI001 FROM $$COPTI WITH (UPDLOCK, ROWLOCK) WHERE TI001=:TI001 AND TI002=:TI002 ";

// Documents committed and not yet submitted (table VLTPD, see schema/company.sql): PD001 the job,
// PD002 and PD003 the document, PD004 its invoice date, PD005 the run that holds it, PD006 the
// queue of the run that committed it.
inline constexpr std::string_view kInsertPending =
    " INSERT INTO $$VLTPD(PD001, PD002, PD003, PD004, PD005, PD006) "
    "VALUES(:PD001, :PD002, :PD003, :PD004, :PD005, :PD006) ";
inline constexpr std::string_view kDeletePending =
    " DELETE FROM $$VLTPD WHERE PD001=:PD001 AND PD002=:PD002 AND PD003=:PD003 ";
inline constexpr std::string_view kSelectPending =
    " SELECT PD002, PD003, PD004, PD005, PD006 FROM $$VLTPD WHERE PD001=:PD001 "
    "ORDER BY PD002, PD003 ";
// Takes a document over from a run that has ended (set with the audit columns off); changes no
// row when another run took it first.
inline constexpr std::string_view kClaimPending =
    " UPDATE $$VLTPD SET PD005=:NEW WHERE PD001=:PD001 AND PD002=:PD002 AND PD003=:PD003 "
    "AND PD005=:OLD ";
// Whether a document still exists, is approved (TA025) or posted for e-signing (TA048).
inline constexpr std::string_view kSelectSubmitted =
    " SELECT TA025, TA048 FROM $$ACRTA WHERE TA001=:TA001 AND TA002=:TA002 ";

}  // namespace tessary
