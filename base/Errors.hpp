#pragma once
// Error types shared by every library.  Expected failures are values
// (std::expected); these exceptions are for the system's own raised errors.

#include <stdexcept>
#include <string>

namespace base {

// An input/output failure.  The installer treats any of these raised by a
// device probe as an unreachable MFP.
class IOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's own raised input/output errors of the user-error kind, for
// example "Pattern match failure in do expression at ...".
class UserError : public IOError {
 public:
  using IOError::IOError;
};

// A text that does not convert to the value asked for: "no parse".
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& what = "Prelude.read: no parse") : std::runtime_error(what) {}
};

// A field asked of an alternative that does not have it:
// "No match in record selector <field>".
class FieldAccessError : public std::logic_error {
 public:
  explicit FieldAccessError(const std::string& field)
      : std::logic_error("No match in record selector " + field), field_(field) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

// A call the program should never make (a caller's mistake, not a device's).
class ProgrammingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace base
