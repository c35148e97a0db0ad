/*
 * Rewrites the statement-level forms of a statement's units. RewriteStatements splits the text at
 * ";", takes out each statement's table hints, refuses TOP after UPDATE, DELETE or INSERT, and
 * passes the rest to RewriteCompound. RewriteCompound splits at UNION, EXCEPT and INTERSECT, and
 * RewriteSelect drops TOP n from each arm and turns "alias=expr" items into "expr AS alias". The
 * count of TOP comes back through an out parameter and becomes a trailing LIMIT, or, in an arm of
 * a compound select, the dialect's LimitedArm. Row locks and the one-row-insert suffix are
 * appended as extra units, and the input units are moved out as each step consumes them.
 */
#include <string>
#include <utility>
#include <vector>

#include "dbaccess/rewrite/units.h"
#include "platform/ascii.h"

namespace tessary::db::rewrite {
namespace {

// Keywords that end the select list of a SELECT.
constexpr std::string_view kSelectListEnd[] = {"FROM",  "INTO",  "WHERE",  "GROUP",     "HAVING",
                                               "ORDER", "UNION", "EXCEPT", "INTERSECT", "LIMIT"};

// The statement-level forms: statements, compound selects and their arms.
class StatementRewriter {
 public:
  explicit StatementRewriter(const Context& context) : context_(context) {}
  // Set once a one-row INSERT got the dialect's suffix and never cleared.
  bool SkipsDuplicates() const { return skips_duplicates_; }

  // Statements are split at ";", compound selects at UNION, EXCEPT and INTERSECT.
  std::vector<Unit> RewriteStatements(std::vector<Unit> units) {
    std::vector<Unit> out;
    out.reserve(units.size() + 2);
    size_t start = 0;
    int statements = 0;
    for (size_t i = 0; i <= units.size(); ++i) {
      // Adds one for each ";" after the first unit and one for the end of a non-empty text, so
      // this is 1 only when no ";" follows the start. "INSERT ...; INSERT ..." counts 2, and
      // neither insert gets the suffix.
      if (i == units.size() || IsSymbol(units[i], ";")) statements += i > start ? 1 : 0;
    }
    for (size_t i = 0; i <= units.size(); ++i) {
      // The body runs at each ";" and once more at the end, where i equals units.size() and there
      // is no separator to copy.
      if (i < units.size() && !IsSymbol(units[i], ";")) continue;
      std::vector<Unit> statement(std::make_move_iterator(units.begin() + start),
                                  std::make_move_iterator(units.begin() + i));
      // Hints go first, so that neither the TOP check nor the select rewriting sees the WITH (...)
      // units.
      const std::string locked = TakeTableHints(statement);
      if (statement.size() >= 2 && IsKeyword(statement[1], "TOP") &&
          (IsKeyword(statement[0], "UPDATE") || IsKeyword(statement[0], "DELETE") ||
           IsKeyword(statement[0], "INSERT"))) {
        Refuse(statement[0].text + " " + statement[1].text,
               engine() +
                   " has no form of TOP in UPDATE, DELETE or INSERT; name the rows in the "
                   "WHERE clause");
      }
      // Decided before RewriteCompound consumes the statement.
      const bool one_row_insert = statements == 1 && IsOneRowInsert(statement);
      for (Unit& u : RewriteCompound(std::move(statement))) out.push_back(std::move(u));
      // The lock clause follows everything the select rewriting wrote, its LIMIT included.
      if (!locked.empty()) {
        if (std::string lock = context_.rules.RowLock(locked); !lock.empty()) {
          out.push_back(Appended(std::move(lock)));
        }
      }
      // Written after the lock, at the very end of the statement; the PostgreSQL tests show "ON
      // CONFLICT DO NOTHING" here.
      const std::string_view skip = context_.rules.OneRowInsertSuffix();
      if (one_row_insert && !skip.empty()) {
        out.push_back(Appended(std::string(skip)));
        skips_duplicates_ = true;
      }
      if (i < units.size()) out.push_back(std::move(units[i]));
      start = i + 1;
    }
    return out;
  }

  // Led by one blank so that the text stands apart from the unit before it; only lead and text are
  // set.
  static Unit Appended(std::string text) {
    Unit u;
    u.lead = " ";
    u.text = std::move(text);
    return u;
  }

  // INSERT INTO table [(columns)] VALUES (one row).
  static bool IsOneRowInsert(const std::vector<Unit>& statement) {
    if (statement.size() < 4 || !IsKeyword(statement[0], "INSERT")) return false;
    // VALUES must be the second-last unit and a group the last. "VALUES ('a'), ('b')" ends in ",",
    // ('b'), so it is not one row; INSERT ... SELECT has no VALUES there.
    const size_t values = statement.size() - 2;
    return IsKeyword(statement[values], "VALUES") && statement.back().kind == UnitKind::kGroup;
  }

  // Takes the table hints WITH (...) out of a statement and returns the table or alias whose
  // rows a hint locks until the end of the transaction (UPDLOCK, XLOCK), or "": the dialect's
  // RowLock locks them.
  std::string TakeTableHints(std::vector<Unit>& statement) {
    static constexpr std::string_view kLocks[] = {"UPDLOCK", "XLOCK"};
    static constexpr std::string_view kNoEffect[] = {"NOLOCK", "READUNCOMMITTED", "READCOMMITTED",
                                                     "ROWLOCK", "PAGLOCK"};
    std::string locked;
    // Starts at 1 because a hint must follow the name of its table.
    for (size_t k = 1; k < statement.size(); ++k) {
      const Unit& hint = statement[k];
      if (hint.kind != UnitKind::kCall || hint.upper != "WITH" ||
          statement[k - 1].kind != UnitKind::kName) {
        continue;
      }
      bool lock = false;
      for (const Arg& a : hint.args) {
        // Compared trimmed and in upper case, so " updlock" matches UPDLOCK.
        const std::string h = UpperAscii(TrimBlanks(a.text));
        if (OneOf(h, kLocks)) {
          lock = true;
        } else if (!OneOf(h, kNoEffect)) {
          // Any other hint refuses the whole text, e.g. TABLOCKX or HOLDLOCK.
          Refuse(hint.text,
                 "of the table hints only UPDLOCK and XLOCK (a row lock until the end of the "
                 "transaction) and NOLOCK, READUNCOMMITTED, READCOMMITTED, ROWLOCK and PAGLOCK "
                 "are understood");
        }
      }
      // Only a SELECT records the lock; in an UPDATE the hint is dropped with nothing written.
      // When several hints lock, the last one found names the table.
      if (lock && IsKeyword(statement[0], "SELECT")) {
        // The table, or its alias when the name before the hint is one.
        const Unit& named = statement[k - 1];
        // A one-part name after another name or AS is an alias: "D1..COPTG G WITH (UPDLOCK)" locks
        // G, while "D1..COPTG WITH (UPDLOCK)" locks QuoteName("COPTG").
        const bool alias =
            named.one_part && k >= 2 &&
            (statement[k - 2].kind == UnitKind::kName || IsKeyword(statement[k - 2], "AS"));
        locked = alias ? named.text : context_.rules.QuoteName(named.parts.back());
      }
      // Every recognised hint is erased, locking or not; --k keeps the next unit from being
      // skipped.
      statement.erase(statement.begin() + static_cast<std::ptrdiff_t>(k));
      --k;
    }
    return locked;
  }

  std::vector<Unit> RewriteCompound(std::vector<Unit> units) {
    std::vector<std::pair<size_t, size_t>> arms;
    size_t start = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      if (IsKeyword(units[i], "UNION") || IsKeyword(units[i], "EXCEPT") ||
          IsKeyword(units[i], "INTERSECT")) {
        arms.push_back({start, i});
        start = i + 1;
        if (start < units.size() && IsKeyword(units[start], "ALL")) ++start;
      }
    }
    arms.push_back({start, units.size()});
    std::vector<Unit> out;
    // The next unit still to copy, which carries the set operators and any ALL between arms.
    size_t copied = 0;
    for (size_t a = 0; a < arms.size(); ++a) {
      for (; copied < arms[a].first; ++copied) out.push_back(std::move(units[copied]));
      std::string limit;
      std::vector<Unit> arm = RewriteSelect(units, arms[a].first, arms[a].second, limit);
      copied = arms[a].second;
      if (limit.empty()) {
        for (Unit& u : arm) out.push_back(std::move(u));
        continue;
      }
      // A plain select takes LIMIT at its very end, after any ORDER BY.
      if (arms.size() == 1) {
        for (Unit& u : arm) out.push_back(std::move(u));
        Unit l;
        l.lead = " ";
        l.text = "LIMIT " + limit;
        out.push_back(std::move(l));
        continue;
      }
      // In a compound select only the last arm may carry LIMIT; an arm with TOP is wrapped as
      // the dialect writes it. An ORDER BY after the last arm orders the whole compound and
      // stays outside.
      size_t body_end = arm.size();
      if (a + 1 == arms.size()) {
        for (size_t k = 0; k < arm.size(); ++k) {
          if (IsKeyword(arm[k], "ORDER")) {
            body_end = k;
            break;
          }
        }
      }
      // A last arm that opens with ORDER has no body to wrap and is copied as it is.
      if (body_end == 0) {
        for (Unit& u : arm) out.push_back(std::move(u));
        continue;
      }
      Unit wrapped;
      wrapped.lead = arm[0].lead;
      // The arm up to its ORDER BY is joined into one text. "SELECT TOP 2 A FROM T" gives "SELECT
      // A FROM T LIMIT 2", which SQLite wraps as "SELECT * FROM (...)" and PostgreSQL as "(...)".
      const std::string body = arm[0].text + Join(arm, 1, body_end) + " LIMIT " + limit;
      wrapped.text = context_.rules.LimitedArm(body);
      out.push_back(std::move(wrapped));
      for (size_t k = body_end; k < arm.size(); ++k) out.push_back(std::move(arm[k]));
    }
    return out;
  }

  // One arm [begin, end) of a select: TOP n is taken out (its count returned in limit) and the
  // select items "alias=expr" become "expr AS alias".
  std::vector<Unit> RewriteSelect(std::vector<Unit>& units, size_t begin, size_t end,
                                  std::string& limit) {
    std::vector<Unit> out;
    size_t select = begin;
    while (select < end && !IsKeyword(units[select], "SELECT")) ++select;
    // An arm without SELECT, such as an UPDATE, is copied unchanged; units before SELECT, such as
    // "INSERT INTO T(A)", are copied below.
    if (select == end) {
      for (size_t k = begin; k < end; ++k) out.push_back(std::move(units[k]));
      return out;
    }
    size_t k = begin;
    for (; k <= select; ++k) out.push_back(std::move(units[k]));
    while (k < end && (IsKeyword(units[k], "DISTINCT") || IsKeyword(units[k], "ALL"))) {
      out.push_back(std::move(units[k++]));
    }
    if (k < end && IsKeyword(units[k], "TOP")) {
      // A number or a parenthesised group; anything else is refused before units[k + 1] is read.
      const bool count = k + 1 < end && (units[k + 1].kind == UnitKind::kNumber ||
                                         units[k + 1].kind == UnitKind::kGroup);
      const std::string top = units[k].text + (k + 1 < end ? " " + units[k + 1].text : "");
      if (!count) Refuse(top, "TOP needs a count");
      // Named parameters are "?" by now, so a '?' in the count means it is bound.
      if (units[k + 1].text.find('?') != std::string::npos) {
        Refuse(top, "the count of TOP must be written in the statement, not bound");
      }
      if (k + 2 < end && IsWord(units[k + 2], "PERCENT")) {
        Refuse(top + " PERCENT",
               engine() + " has no form of TOP ... PERCENT; select a number of rows");
      }
      if (k + 3 < end && IsWord(units[k + 2], "WITH") && IsWord(units[k + 3], "TIES")) {
        Refuse(top + " WITH TIES", engine() + " has no form of TOP ... WITH TIES");
      }
      // Kept as written, so TOP (5) gives "LIMIT (5)". The next unit keeps its own lead: "top  1
      // MQ008" leaves "   MQ008".
      limit = units[k + 1].text;
      k += 2;
    }
    size_t list_end = k;
    // The list ends at the first keyword of kSelectListEnd at this level.
    while (list_end < end && !(units[list_end].kind == UnitKind::kKeyword &&
                               OneOf(std::string_view(units[list_end].upper), kSelectListEnd))) {
      ++list_end;
    }
    for (size_t item = k; item < list_end;) {
      size_t stop = item;
      while (stop < list_end && !IsSymbol(units[stop], ",")) ++stop;
      // A one-part name, "=" and at least one more unit, as T-SQL reads "name = ..." at the start
      // of a select item. "[X]=D" qualifies with the name already quoted.
      const bool alias = stop - item >= 3 && units[item].kind == UnitKind::kName &&
                         units[item].one_part && IsSymbol(units[item + 1], "=");
      if (alias) {
        Unit expr = std::move(units[item + 2]);
        // The expression takes the alias's lead: "A, B = C + 1" becomes "A, C + 1 AS B".
        expr.lead = units[item].lead;
        out.push_back(std::move(expr));
        for (size_t m = item + 3; m < stop; ++m) out.push_back(std::move(units[m]));
        Unit as;
        as.lead = " ";
        as.text = "AS " + units[item].text;
        out.push_back(std::move(as));
      } else {
        for (size_t m = item; m < stop; ++m) out.push_back(std::move(units[m]));
      }
      if (stop < list_end) out.push_back(std::move(units[stop]));
      item = stop + 1;
    }
    for (k = list_end; k < end; ++k) out.push_back(std::move(units[k]));
    return out;
  }

 private:
  std::string engine() const { return context_.engine(); }
  [[noreturn]] void Refuse(std::string_view construct, std::string_view why) const {
    context_.Refuse(construct, why);
  }

  const Context& context_;
  bool skips_duplicates_ = false;
};

}  // namespace

// *skips_duplicates is written only to set it true, so the caller must initialise it.
std::vector<Unit> RewriteStatements(const Context& context, std::vector<Unit> units,
                                    bool* skips_duplicates) {
  StatementRewriter rewriter(context);
  std::vector<Unit> out = rewriter.RewriteStatements(std::move(units));
  if (rewriter.SkipsDuplicates()) *skips_duplicates = true;
  return out;
}

}  // namespace tessary::db::rewrite
