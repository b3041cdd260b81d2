#pragma once
// The device summary and application line texts, and the lookups over the
// OrbitAPI function versions that an MFP lists.

#include <iosfwd>
#include <optional>
#include <vector>

#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// --- Function version lookups ---------------------------------------------------

// The greatest entry of appType in versions (by major, then minor); the
// earlier of equal entries; nothing when no entry has that type.
std::optional<FunctionVersion> highestFunctionVersion(int appType, const std::vector<FunctionVersion>& versions);
// highestFunctionVersion over the device's fvs.
std::optional<FunctionVersion> deviceHighestFunctionVersion(int appType, const MFPDevice& device);

// The greatest entry of appType below 3.5 in the device's fvs, the walk
// starting from the list's first entry whatever its type or version.  An
// empty list raises base::ProgrammingError.
FunctionVersion cappedFunctionVersion(int appType, const MFPDevice& device);

// Whether any entry has appType.
bool hasApplicationType(const std::vector<FunctionVersion>& versions, int appType);
bool deviceHasApplicationType(const MFPDevice& device, int appType);

// --- Texts ---------------------------------------------------------------------------

// The display name of an OrbitAPI application type (appTypeNames); nothing
// for a number without one.
std::optional<std::string> appTypeName(int appType);

// The summary of one MFP: name and MAC, family, OrbitAPI state, XWS support,
// colour, then one line per application type with its function versions.
// Written piece by piece to out (standard output in the program).
void printDeviceSummary(const MFPDevice& device, std::ostream& out);
void printDeviceSummary(const MFPDevice& device);

// One line describing an OrbitAPI application: number, name, type, version.
void printAppSummary(const App& app, std::ostream& out);
void printAppSummary(const App& app);

}  // namespace zell
