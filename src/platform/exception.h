#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tessary {

// Root of the system's own errors. The message is the text the system reports; the class
// name is what diagnostic reports print for the kind of error.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

// A text could not be read as a number or date.
class ConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A Variant could not be converted to the requested type.
class VariantError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EVariantError"; }
};

// A late-bound call failed: unknown class, unknown method, or the server raised.
class OleError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EOleError"; }
};

// An operating-system call failed with an error code.
class OsError : public Exception {
 public:
  OsError(const std::string& message, int code) : Exception(message), code_(code) {}
  int Code() const noexcept { return code_; }
  const char* ClassName() const noexcept override { return "EWin32Error"; }

 private:
  int code_;
};

// A file read or write failed with an error code.
class InOutError : public Exception {
 public:
  InOutError(const std::string& message, int code) : Exception(message), code_(code) {}
  int Code() const noexcept { return code_; }
  const char* ClassName() const noexcept override { return "EInOutError"; }

 private:
  int code_;
};

// A database engine error carrying the engine's list of sub-errors.
class EngineError : public Exception {
 public:
  struct SubError {
    int code = 0;
    std::string message;
  };
  explicit EngineError(const std::string& message, std::vector<SubError> errors = {})
      : Exception(message), errors_(std::move(errors)) {}
  const std::vector<SubError>& Errors() const noexcept { return errors_; }
  const char* ClassName() const noexcept override { return "EDBEngineError"; }

 private:
  std::vector<SubError> errors_;
};

}  // namespace tessary
