#pragma once

// The engines' raw client APIs for the benchmark's floors, behind one small interface: the
// sqlite3 C API, and ODBC (the PostgreSQL driver) called directly. Statements use "?" markers,
// are prepared once and run again with new values; texts are UTF-8.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tessary::bench {

// A value bound to a marker: an integer, a floating-point number or a text.
using RawValue = std::variant<int64_t, double, std::string>;

class RawStatement {
 public:
  virtual ~RawStatement() = default;
  // Runs the statement with values bound in order (the rows of an earlier run are dropped);
  // then Next() steps through its rows. Raises std::runtime_error with the engine's message.
  virtual void Run(const std::vector<RawValue>& values) = 0;
  // The next row (the first after Run); false past the last.
  virtual bool Next() = 0;
  // Columns of the current row: by position from 0, found by name (without case) once.
  virtual std::string Text(int column) = 0;
  double Number(int column) { return std::strtod(Text(column).c_str(), nullptr); }
  virtual int Column(const std::string& name) = 0;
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

}  // namespace tessary::bench
