#pragma once
// The "RYX Settings" report: every field of an MFP's remote-setup settings in
// nine sections, with fixed headings and labels, and fixed texts for the
// parts the device did not report.

#include <iosfwd>

#include "libzell/Network/Deskra/API/Ryx/SettingsRecords.hpp"

namespace zell {

// Writes the report line by line to out (standard output in the program).
// A field holding a conversion failure stops the report there with that
// failure; the lines before it stay written.
void printRyxSettings(const RyxSettings& settings, std::ostream& out);
void printRyxSettings(const RyxSettings& settings);

}  // namespace zell
