#pragma once

// The engines' raw client APIs for the benchmark's floor, behind one small interface: the
// sqlite3 C API, libpq, and ODBC called directly. Statements use "?" markers,
// are prepared once and run again with new values bound by position; texts are UTF-8. Nothing
// here allocates per run once the buffers have grown to the values' sizes (libpq's own results
// aside).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tessary::bench {

class RawStatement {
 public:
  virtual ~RawStatement() = default;
  // The value of marker position (from 0) for the next Execute; binding ends the reading of
  // the rows of an earlier run.
  virtual void Bind(int position, std::string_view text) = 0;
  virtual void Bind(int position, double number) = 0;
  virtual void Bind(int position, int64_t number) = 0;
  // Runs the statement with the values bound; then Next() steps through its rows. Raises
  // std::runtime_error with the engine's message.
  virtual void Execute() = 0;
  // The next row (the first after Execute); false past the last.
  virtual bool Next() = 0;
  // Column of the current row by position from 0; valid until the next Next, Execute or Text
  // of the same column. NULL reads as "".
  virtual std::string_view Text(int column) = 0;
  double Number(int column);
  // A column's position by its name (without case), for finding positions once.
  virtual int Column(std::string_view name) = 0;
  // Done with the rows: lets go of what reading them holds (SQLite: the read of the database).
  virtual void Close() = 0;
};

class RawConnection {
 public:
  virtual ~RawConnection() = default;
  virtual std::unique_ptr<RawStatement> Prepare(const std::string& sql) = 0;
  // One transaction, as the database components run one.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
};

// The SQLite database file main, with attached attached as "DEMO" (when not empty): what the
// job's connection sees.
std::unique_ptr<RawConnection> OpenSqlite(const std::filesystem::path& main,
                                          const std::filesystem::path& attached);
// An ODBC connection with the connect text, then the statements of setup run once.
std::unique_ptr<RawConnection> OpenOdbc(const std::string& connect_text, const std::string& setup);
// A libpq connection (connection string or URL), then the statements of setup run once; each
// statement runs alone, one round trip each.
std::unique_ptr<RawConnection> OpenLibpq(const std::string& conninfo, const std::string& setup);

// "?" markers (outside quotes) as libpq's $1, $2...
std::string DollarMarkers(const std::string& sql);

}  // namespace tessary::bench
