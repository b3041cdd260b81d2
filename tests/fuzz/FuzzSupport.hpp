#pragma once
// What every fuzz entry point shares: the input as text, and a run that
// treats the failures a reader may report on bad input as answers.  Any other
// exception escapes and ends the run (a finding).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/Errors.hpp"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Runs f; the project's own errors for unreadable input end it quietly.
template <typename F>
void expectingFailures(F&& f) {
  try {
    f();
  } catch (const base::IOError&) {
  } catch (const base::ConversionError&) {
  } catch (const base::FieldAccessError&) {
  }
}

// A property every input must keep; a broken one escapes as an exception,
// which ends the run with the input saved (a finding).
inline void require(bool holds, const char* property) {
  if (!holds) throw std::logic_error(std::string("fuzz: broken: ") + property);
}

}  // namespace fuzz
