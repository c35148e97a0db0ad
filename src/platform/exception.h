#pragma once

#include <stdexcept>
#include <string>

namespace tessary {

// Root of the system's own errors. The message is the text the system reports.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A Variant could not be converted to the requested type.
class VariantError : public Exception {
 public:
  using Exception::Exception;
};

// A late-bound call failed: unknown class, unknown method, or the server raised.
class OleError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace tessary
