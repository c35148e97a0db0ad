#include "dbaccess/detail/odbc_engine.h"

// clang-format off
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>
// clang-format on
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/date_time.h"

namespace tessary::db {
namespace {

// One ODBC handle, freed with its own handle type.
class OdbcHandle {
 public:
  OdbcHandle() = default;
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) {
      handle_ = nullptr;
      throw DatabaseError("cannot allocate an ODBC handle");
    }
  }
  OdbcHandle(OdbcHandle&& other) noexcept
      : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
  OdbcHandle& operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
      Free();
      type_ = other.type_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  ~OdbcHandle() { Free(); }

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }

 private:
  void Free() {
    if (handle_ != nullptr) SQLFreeHandle(type_, handle_);
    handle_ = nullptr;
  }
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = nullptr;
};

// Environment and connection; statements keep it alive, so it disconnects after the last of them.
struct OdbcSession {
  OdbcHandle env;
  OdbcHandle dbc;
  bool connected = false;
  // Texts go through the wide (UTF-16) calls: a Unicode driver reads narrow texts in the
  // encoding of the process's locale, which is not the system's code page.
  bool wide = false;

  OdbcSession() = default;
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;
  ~OdbcSession() {
    if (!connected) return;
    // A transaction still open is rolled back: SQLDisconnect refuses while one is active.
    SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK);
    SQLDisconnect(dbc.get());
  }
};

SQLCHAR* Chars(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

SQLWCHAR* WideChars(const std::u16string& s) {
  static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
  return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str()));
}

// UTF-16 of a UTF-8 text and back; ASCII is widened and narrowed without a conversion.
std::u16string Wide(std::string_view utf8) {
  if (IsAscii(utf8)) return std::u16string(utf8.begin(), utf8.end());
  return CodePageToUtf16(utf8, 65001);
}

std::string Narrow(std::u16string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());
  }
  return Utf16ToUtf8(text);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Raises the diagnostic records of handle as DatabaseError; what is the message when there are
// none. A unique-key violation of SQL Server (23000 with 2627/2601) or of the SQLite driver
// raises DuplicateKeyError.
// One diagnostic record of handle: its state, native code and message in the code page; false
// when there is no record number i.
bool DiagRecord(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT i, bool wide,
                const TextCodec& codec, std::string& sqlstate, SQLINTEGER& native,
                std::string& message) {
  SQLSMALLINT length = 0;
  if (wide) {
    SQLWCHAR state[6] = {};
    SQLWCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, text, SQL_MAX_MESSAGE_LENGTH,
                                      &length))) {
      return false;
    }
    const auto* chars = reinterpret_cast<const char16_t*>(text);
    sqlstate = Narrow(reinterpret_cast<const char16_t*>(state));
    message = codec.FromDatabase(Narrow(std::u16string_view(
        chars, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)),
                                SQL_MAX_MESSAGE_LENGTH - 1))));
    return true;
  }
  SQLCHAR state[6] = {};
  SQLCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length))) {
    return false;
  }
  sqlstate = reinterpret_cast<char*>(state);
  message = codec.FromDatabase(reinterpret_cast<char*>(text));
  return true;
}

[[noreturn]] void ThrowOdbc(SQLSMALLINT type, SQLHANDLE handle, bool wide, const TextCodec& codec,
                            const std::string& what) {
  std::vector<EngineError::SubError> errors;
  bool duplicate = false;
  bool lock_timeout = false;
  for (SQLSMALLINT i = 1;; ++i) {
    std::string sqlstate, message;
    SQLINTEGER native = 0;
    if (!DiagRecord(type, handle, i, wide, codec, sqlstate, native, message)) break;
    // SQL Server: 23000 with 2627 or 2601; PostgreSQL: 23505; SQLite: its message.
    duplicate = duplicate || (sqlstate == "23000" && (native == 2627 || native == 2601)) ||
                sqlstate == "23505" || Contains(message, "UNIQUE constraint failed") ||
                Contains(message, "PRIMARY KEY must be unique");
    // The lock timeout ran out: PostgreSQL's lock_not_available, SQL Server's error 1222.
    lock_timeout = lock_timeout || sqlstate == "55P03" || native == 1222;
    errors.push_back({static_cast<int>(native), sqlstate + ": " + message});
  }
  std::string message = what;
  if (!errors.empty()) {
    const std::string& first = errors.front().message;
    message = first.substr(first.find(": ") + 2);
  }
  if (lock_timeout && !duplicate) throw LockTimeoutError(message, std::move(errors));
  ThrowDatabaseError(message, std::move(errors), duplicate);
}

FieldType FieldTypeOfSql(SQLSMALLINT type) {
  switch (type) {
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      return FieldType::kSmallInt;
    case SQL_INTEGER:
      return FieldType::kInteger;
    case SQL_BIGINT:
      return FieldType::kLargeInt;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return FieldType::kFloat;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID:
      return FieldType::kString;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return FieldType::kDateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return FieldType::kBlob;
    default:
      return FieldType::kUnknown;
  }
}

// A value fetched as text, read as the column type asks; a text that does not read as that type
// stays a text.
Variant ValueOfText(std::string text, FieldType type, const TextCodec& codec) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  switch (type) {
    case FieldType::kSmallInt:
    case FieldType::kInteger:
    case FieldType::kLargeInt: {
      int64_t v = 0;
      if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
        if (type != FieldType::kLargeInt && v >= std::numeric_limits<int32_t>::min() &&
            v <= std::numeric_limits<int32_t>::max()) {
          return Variant(static_cast<int32_t>(v));
        }
        return Variant(v);
      }
      [[fallthrough]];
    }
    case FieldType::kFloat: {
      double v = 0;
      if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
        return Variant(v);
      }
      break;
    }
    case FieldType::kDateTime:
      if (auto d = TryParseDateTime(text)) return Variant(*d);
      break;
    case FieldType::kBlob:
      return Variant(std::move(text));
    default:
      break;
  }
  return Variant(codec.FromDatabase(text));
}

class OdbcStatement : public Statement {
 public:
  OdbcStatement(std::shared_ptr<OdbcSession> session, std::shared_ptr<TextCodec> codec,
                OdbcHandle stmt, const SqlDialect& dialect)
      : session_(std::move(session)),
        codec_(std::move(codec)),
        stmt_(std::move(stmt)),
        dialect_(dialect) {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumParams(stmt_.get(), &count))) Fail("cannot count the parameters");
    params_ = count;
  }

  int ParamCount() const override { return params_; }

  int64_t Execute(std::span<const Variant* const> params, ResultSet* result) override {
    SQLHSTMT s = stmt_.get();
    // Closes the cursor and drops the bindings even when a step raises.
    const std::unique_ptr<void, void (*)(void*)> close(s, [](void* h) {
      SQLFreeStmt(static_cast<SQLHSTMT>(h), SQL_CLOSE);
      SQLFreeStmt(static_cast<SQLHSTMT>(h), SQL_RESET_PARAMS);
    });
    std::vector<Buffer> buffers(static_cast<size_t>(params_));  // never resized: bound addresses
    for (int p = 0; p < params_; ++p)
      Bind(p, *params[static_cast<size_t>(p)], buffers[static_cast<size_t>(p)]);
    const SQLRETURN rc = SQLExecute(s);
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) Fail("the statement failed");
    int64_t changed = 0;
    if (rc == SQL_NO_DATA) return 0;  // a searched UPDATE or DELETE that met no row
    do {
      SQLSMALLINT columns = 0;
      if (!SQL_SUCCEEDED(SQLNumResultCols(s, &columns))) Fail("cannot read the result columns");
      if (columns > 0) {
        if (result != nullptr) ReadRows(columns, *result);
      } else {
        SQLLEN rows = 0;
        if (SQL_SUCCEEDED(SQLRowCount(s, &rows)) && rows > 0) changed += rows;
      }
    } while (SQL_SUCCEEDED(SQLMoreResults(s)));
    if (result != nullptr) InferUnknownTypes(*result);
    return changed;
  }

 private:
  struct Buffer {
    std::string text;
    std::u16string wide;
    SQLINTEGER integer = 0;
    SQLBIGINT big = 0;
    SQLDOUBLE real = 0;
    SQLLEN indicator = 0;
  };

  [[noreturn]] void Fail(const std::string& what) const {
    ThrowOdbc(SQL_HANDLE_STMT, stmt_.get(), session_->wide, *codec_, what);
  }

  void Bind(int index, const Variant& v, Buffer& b) {
    const auto number = static_cast<SQLUSMALLINT>(index + 1);
    SQLSMALLINT c_type = SQL_C_CHAR;
    SQLSMALLINT sql_type = SQL_VARCHAR;
    SQLULEN size = 1;
    SQLPOINTER data = nullptr;
    SQLLEN length = 0;
    switch (v.Type()) {
      case VarType::kEmpty:
      case VarType::kNull:
        b.indicator = SQL_NULL_DATA;
        data = b.text.data();
        break;
      case VarType::kSmallInt:
      case VarType::kInteger:
      case VarType::kByte:
      case VarType::kInt64:
      case VarType::kBoolean: {
        const int64_t value = v.Type() == VarType::kBoolean ? (v.ToBool() ? 1 : 0) : v.ToInt64();
        if (value >= std::numeric_limits<SQLINTEGER>::min() &&
            value <= std::numeric_limits<SQLINTEGER>::max()) {
          b.integer = static_cast<SQLINTEGER>(value);
          c_type = SQL_C_SLONG;
          sql_type = SQL_INTEGER;
          size = 10;
          data = &b.integer;
        } else {
          b.big = value;
          c_type = SQL_C_SBIGINT;
          sql_type = SQL_BIGINT;
          size = 19;
          data = &b.big;
        }
        break;
      }
      case VarType::kSingle:
      case VarType::kDouble:
      case VarType::kCurrency:
        if (dialect_.DecimalsAsText()) {
          // As its shortest exact text: the driver would write the binary value's 17 digits.
          char digits[32];
          b.text.assign(digits, std::to_chars(digits, digits + sizeof digits, v.ToDouble()).ptr);
          b.indicator = static_cast<SQLLEN>(b.text.size());
          sql_type = SQL_NUMERIC;
          size = b.text.size();
          data = b.text.data();
          length = b.indicator;
          break;
        }
        b.real = v.ToDouble();
        c_type = SQL_C_DOUBLE;
        sql_type = SQL_DOUBLE;
        size = 15;
        data = &b.real;
        break;
      case VarType::kDate:
      case VarType::kString:
        b.text = v.Type() == VarType::kDate ? dialect_.DateParamText(v.ToDate())
                                            : codec_->ToDatabase(dialect_.StoredText(v.Text()));
        if (session_->wide) {
          b.wide = Wide(b.text);
          b.indicator = static_cast<SQLLEN>(b.wide.size() * sizeof(char16_t));
          size = std::max<SQLULEN>(1, b.wide.size());
          c_type = SQL_C_WCHAR;
          sql_type = b.wide.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
          data = b.wide.data();
          length = b.indicator;
          break;
        }
        b.indicator = static_cast<SQLLEN>(b.text.size());
        size = std::max<SQLULEN>(1, b.text.size());
        // SQL Server takes at most 8000 bytes as varchar.
        if (b.text.size() > 8000) sql_type = SQL_LONGVARCHAR;
        data = b.text.data();
        length = static_cast<SQLLEN>(b.text.size());
        break;
      default:
        throw UnbindableValue(number, v);
    }
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt_.get(), number, SQL_PARAM_INPUT, c_type, sql_type,
                                        size, 0, data, length, &b.indicator))) {
      Fail("cannot bind parameter " + std::to_string(number));
    }
  }

  void ReadRows(SQLSMALLINT columns, ResultSet& result) {
    SQLHSTMT s = stmt_.get();
    result.columns.clear();
    result.rows.clear();
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      std::string name;
      SQLRETURN rc;
      if (session_->wide) {
        SQLWCHAR wide[256] = {};
        rc = SQLDescribeColW(s, c, wide, 256, &name_length, &type, &size, &digits, &nullable);
        name = Narrow(reinterpret_cast<const char16_t*>(wide));
      } else {
        SQLCHAR narrow[512] = {};
        rc = SQLDescribeCol(s, c, narrow, sizeof narrow, &name_length, &type, &size, &digits,
                            &nullable);
        name = reinterpret_cast<char*>(narrow);
      }
      if (!SQL_SUCCEEDED(rc)) Fail("cannot describe result column " + std::to_string(c));
      result.columns.push_back(
          {codec_->FromDatabase(dialect_.ResultColumnName(std::move(name))), FieldTypeOfSql(type)});
    }
    while (true) {
      const SQLRETURN rc = SQLFetch(s);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) Fail("cannot fetch a row");
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        result.rows.Add(ReadValue(c, result.columns[c - 1].type));
      }
      result.rows.EndRow();
    }
  }

  // Every value is fetched as text (binary data as bytes) and read by its column type.
  Variant ReadValue(SQLUSMALLINT column, FieldType type) {
    if (session_->wide && type == FieldType::kString) return ReadWideText(column);
    const bool binary = type == FieldType::kBlob;
    const SQLSMALLINT c_type = binary ? SQL_C_BINARY : SQL_C_CHAR;
    const SQLLEN terminator = binary ? 0 : 1;
    std::string value;
    char chunk[4096];
    while (true) {
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(stmt_.get(), column, c_type, chunk, sizeof chunk, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) Fail("cannot read result column " + std::to_string(column));
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      const SQLLEN room = static_cast<SQLLEN>(sizeof chunk) - terminator;
      if (indicator == SQL_NO_TOTAL || indicator > room) {
        value.append(chunk, static_cast<size_t>(room));  // truncated: more follows
        continue;
      }
      value.append(chunk, static_cast<size_t>(indicator));
      break;
    }
    return ValueOfText(std::move(value), type, *codec_);
  }

  Variant ReadWideText(SQLUSMALLINT column) {
    std::u16string value;
    char16_t chunk[2048];
    constexpr SQLLEN kRoom = sizeof chunk - sizeof(char16_t);  // bytes, less the terminator
    while (true) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(stmt_.get(), column, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) Fail("cannot read result column " + std::to_string(column));
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      if (indicator == SQL_NO_TOTAL || indicator > kRoom) {
        value.append(chunk, static_cast<size_t>(kRoom) / sizeof(char16_t));  // more follows
        continue;
      }
      value.append(chunk, static_cast<size_t>(indicator) / sizeof(char16_t));
      break;
    }
    return Variant(codec_->FromDatabase(Narrow(value)));
  }

  std::shared_ptr<OdbcSession> session_;
  std::shared_ptr<TextCodec> codec_;
  OdbcHandle stmt_;
  const SqlDialect& dialect_;
  int params_ = 0;
};

class OdbcEngine : public Engine {
 public:
  OdbcEngine(EngineSetup setup, std::shared_ptr<OdbcSession> session)
      : Engine(setup, DialectRules(setup.dialect).Utf8Storage()),
        session_(std::move(session)),
        traits_(rules().Odbc()) {}

  // A dialect whose database keeps the transaction itself (OdbcTraits) gets statements; else
  // the driver's autocommit switch and SQLEndTran keep it.
  void BeginWork() override {
    if (!traits_.begin.empty()) return Run(std::string(traits_.begin));
    SetAutocommit(false);
  }
  void CommitWork() override {
    if (!traits_.commit.empty()) return Run(std::string(traits_.commit));
    End(SQL_COMMIT);
  }
  void RollbackWork() override {
    if (!traits_.rollback.empty()) return Run(std::string(traits_.rollback));
    End(SQL_ROLLBACK);
  }

 protected:
  std::unique_ptr<Statement> CompileText(const std::string& sql) override {
    OdbcHandle stmt(SQL_HANDLE_STMT, session_->dbc.get());
    const SQLRETURN rc = session_->wide ? SQLPrepareW(stmt.get(), WideChars(Wide(sql)), SQL_NTS)
                                        : SQLPrepare(stmt.get(), Chars(sql), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt.get(), session_->wide, *codec_,
                "cannot prepare the statement");
    }
    return std::make_unique<OdbcStatement>(session_, codec_, std::move(stmt), rules());
  }

  void AttachFile(const std::string& schema, const std::filesystem::path& file) override {
    std::string path;
    for (char c : file.string()) path += c == '\'' ? std::string("''") : std::string(1, c);
    Run("ATTACH DATABASE '" + path + "' AS " + schema);
    Run("PRAGMA " + schema + ".journal_mode=WAL");
  }

 private:
  void Run(const std::string& sql) {
    OdbcHandle stmt(SQL_HANDLE_STMT, session_->dbc.get());
    const SQLRETURN rc = SQLExecDirect(stmt.get(), Chars(sql), SQL_NTS);
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt.get(), session_->wide, *codec_, "statement failed: " + sql);
    }
  }

  static SQLPOINTER Autocommit(bool on) {
    return reinterpret_cast<SQLPOINTER>(
        static_cast<uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
  }

  void SetAutocommit(bool on) {
    if (!SQL_SUCCEEDED(
            SQLSetConnectAttr(session_->dbc.get(), SQL_ATTR_AUTOCOMMIT, Autocommit(on), 0))) {
      ThrowOdbc(SQL_HANDLE_DBC, session_->dbc.get(), session_->wide, *codec_,
                "cannot switch autocommit");
    }
  }

  void End(SQLSMALLINT completion) {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, session_->dbc.get(), completion))) {
      try {
        ThrowOdbc(SQL_HANDLE_DBC, session_->dbc.get(), session_->wide, *codec_,
                  "cannot end the transaction");
      } catch (const DatabaseError&) {
        // After a rollback the transaction is over for the caller whatever the driver said.
        if (completion == SQL_ROLLBACK) {
          SQLSetConnectAttr(session_->dbc.get(), SQL_ATTR_AUTOCOMMIT, Autocommit(true), 0);
        }
        throw;
      }
    }
    SetAutocommit(true);
  }

  std::shared_ptr<OdbcSession> session_;
  OdbcTraits traits_;
};

// The driver list (odbcinst.ini) as unixODBC finds it, with the log switches CommLog and Debug of
// the PostgreSQL entries and of driver's entry set to 0; nullopt when no such entry turns a log
// on, or there is no list.
std::optional<std::string> DriverListWithoutLogs(const std::string& driver) {
  const char* dir = std::getenv("ODBCSYSINI");
  const char* name = std::getenv("ODBCINSTINI");
  std::ifstream in(std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : "/etc") /
                   (name != nullptr && *name != '\0' ? name : "odbcinst.ini"));
  if (!in) return std::nullopt;
  std::string out;
  bool in_entry = false, logs = false;
  const auto end_entry = [&] {
    if (in_entry) out += "CommLog=0\nDebug=0\n";
  };
  for (std::string line; std::getline(in, line);) {
    const std::string_view text = TrimBlanks(line);
    if (text.starts_with('[') && text.find(']') != std::string_view::npos) {
      end_entry();
      const std::string section(TrimBlanks(text.substr(1, text.find(']') - 1)));
      in_entry = Contains(UpperAscii(section), "POSTGRES") || SameAscii(section, driver);
    } else if (in_entry && text.find('=') != std::string_view::npos) {
      const std::string_view key = TrimBlanks(text.substr(0, text.find('=')));
      if (SameAscii(key, "CommLog") || SameAscii(key, "Debug")) {
        const std::string_view value = TrimBlanks(text.substr(text.find('=') + 1));
        logs = logs || (!value.empty() && value != "0");
        continue;
      }
    }
    out += line + "\n";
  }
  end_entry();
  if (!logs) return std::nullopt;
  return out;
}

// psqlODBC takes its log switches for a process from its entry in the driver list ("PostgreSQL
// Unicode"), before a connection's own CommLog=0 and Debug=0 apply and again after the last
// connection ends: with an entry that turns them on (Debian's has CommLog=1) every process would
// still leave a log file in /tmp. When the list turns them on, the process reads a copy of it
// with both off instead: the copy lives in memory (no file to leave behind) and is named to
// unixODBC only while it first looks for the list, a place it keeps for the process's lifetime.
// A process that used unixODBC before keeps the list it found.
void UseDriverListWithoutLogs(const std::string& driver) {
  static std::once_flag once;
  std::call_once(once, [&driver] {
    const std::optional<std::string> list = DriverListWithoutLogs(driver);
    if (!list) return;
    const int fd = memfd_create("odbcinst.ini", MFD_CLOEXEC);  // open for the process's lifetime
    if (fd < 0) return;
    for (size_t done = 0; done < list->size();) {
      const ssize_t n = write(fd, list->data() + done, list->size() - done);
      if (n <= 0) {
        close(fd);
        return;
      }
      done += static_cast<size_t>(n);
    }
    const auto saved = [](const char* variable) -> std::optional<std::string> {
      const char* value = std::getenv(variable);
      return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> dir = saved("ODBCSYSINI"), name = saved("ODBCINSTINI");
    setenv("ODBCSYSINI", "/proc/self/fd", 1);
    setenv("ODBCINSTINI", std::to_string(fd).c_str(), 1);
    char probe[8] = {};
    SQLGetPrivateProfileString("ODBC", "Trace", "", probe, sizeof probe, "odbcinst.ini");
    // Child processes see the environment as it was.
    const auto restore = [](const char* variable, const std::optional<std::string>& value) {
      if (value) {
        setenv(variable, value->c_str(), 1);
      } else {
        unsetenv(variable);
      }
    };
    restore("ODBCSYSINI", dir);
    restore("ODBCINSTINI", name);
  });
}

}  // namespace

std::unique_ptr<Engine> OpenOdbcEngine(EngineSetup setup, const std::string& connect_text,
                                       const std::string& driver) {
  const SqlDialect& dialect = DialectRules(setup.dialect);
  const OdbcTraits traits = dialect.Odbc();
  if (traits.driver_logs) UseDriverListWithoutLogs(driver);
  auto session = std::make_shared<OdbcSession>();
  session->env = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  SQLSetEnvAttr(session->env.get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0);
  session->dbc = OdbcHandle(SQL_HANDLE_DBC, session->env.get());
  session->wide = traits.wide_texts;
  const TextCodec codec{setup.code_page, dialect.Utf8Storage()};
  SQLSMALLINT out_length = 0;
  SQLRETURN rc;
  if (session->wide) {
    SQLWCHAR out[1024] = {};
    rc = SQLDriverConnectW(session->dbc.get(), nullptr,
                           WideChars(Wide(codec.ToDatabase(connect_text))), SQL_NTS, out, 1024,
                           &out_length, SQL_DRIVER_NOPROMPT);
  } else {
    SQLCHAR out[1024] = {};
    rc = SQLDriverConnect(session->dbc.get(), nullptr, Chars(connect_text), SQL_NTS, out,
                          sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
  }
  if (!SQL_SUCCEEDED(rc)) {
    try {
      ThrowOdbc(SQL_HANDLE_DBC, session->dbc.get(), session->wide, codec,
                "the driver refused the connection");
    } catch (const DatabaseError& e) {
      throw DatabaseError("cannot connect through ODBC driver " + driver + ": " + e.what(),
                          e.Errors());
    }
  }
  session->connected = true;
  if (const std::string set = dialect.LockTimeoutStatement(setup.busy_timeout_ms); !set.empty()) {
    // A server waits for another connection's row locks no longer than the busy timeout.
    // Engine::Execute tries a statement that could not get its locks again, as the embedded
    // engine does.
    OdbcHandle stmt(SQL_HANDLE_STMT, session->dbc.get());
    const SQLRETURN set_rc = session->wide
                                 ? SQLExecDirectW(stmt.get(), WideChars(Wide(set)), SQL_NTS)
                                 : SQLExecDirect(stmt.get(), Chars(set), SQL_NTS);
    if (!SQL_SUCCEEDED(set_rc)) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt.get(), session->wide, codec,
                "cannot set the lock timeout: " + set);
    }
  }
  if (traits.read_uncommitted) {
    // A driver that cannot is left as it is.
    SQLSetConnectAttr(
        session->dbc.get(), SQL_ATTR_TXN_ISOLATION,
        reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_TXN_READ_UNCOMMITTED)), 0);
  }
  return std::make_unique<OdbcEngine>(std::move(setup), std::move(session));
}

}  // namespace tessary::db
