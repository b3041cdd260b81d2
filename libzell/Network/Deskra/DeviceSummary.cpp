/*
 * Looks up function versions in a device's list and prints readable summaries of devices and
 * applications. Numbers are read with get(), so a text that did not convert when the description
 * was read raises its error here, at first use. The overloads taking a stream do the work; the
 * short forms pass standard output.
 */
#include "libzell/Network/Deskra/DeviceSummary.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <string>

#include "base/Errors.hpp"
#include "base/TextPad.hpp"

namespace zell {

// --- Function version lookups ---------------------------------------------------

std::optional<FunctionVersion> highestFunctionVersion(int appType, const std::vector<FunctionVersion>& versions) {
  // The type of every entry is read, so one unconvertible type fails the lookup even if another
  // entry matches. Among equal versions the first is kept, since only a greater one replaces it.
  std::optional<FunctionVersion> best;
  for (const auto& fv : versions) {
    if (fv.apptype.get() != appType) continue;
    if (!best || compareFunctionVersion(fv, *best) > 0) best = fv;
  }
  return best;
}

std::optional<FunctionVersion> deviceHighestFunctionVersion(int appType, const MFPDevice& device) {
  return highestFunctionVersion(appType, device.fvs);
}

FunctionVersion cappedFunctionVersion(int appType, const MFPDevice& device) {
  if (device.fvs.empty()) throw base::ProgrammingError("cappedFunctionVersion: the device lists no function versions");
  // 2.9 and 3.4 pass; 3.5 and 4.0 do not. The minor number is read only when the major is 3.
  const auto below35 = [](const FunctionVersion& fv) {
    return fv.major.get() < 3 || (fv.major.get() == 3 && fv.minor.get() < 5);
  };
  // The first entry is the starting value whatever its type or version, and it is returned when no
  // candidate compares higher. This is why an empty list is refused above.
  FunctionVersion current = device.fvs.front();
  for (const auto& fv : device.fvs)
    if (fv.apptype.get() == appType && below35(fv) && compareFunctionVersion(fv, current) > 0) current = fv;
  return current;
}

bool hasApplicationType(const std::vector<FunctionVersion>& versions, int appType) {
  // The search stops at the first match, so an unconvertible type further on raises nothing.
  return std::any_of(versions.begin(), versions.end(),
                     [&](const FunctionVersion& fv) { return fv.apptype.get() == appType; });
}

bool deviceHasApplicationType(const MFPDevice& device, int appType) { return hasApplicationType(device.fvs, appType); }

// --- Texts ---------------------------------------------------------------------------

std::optional<std::string> appTypeName(int appType) {
  // Built once, read only afterwards (a function-local static starts thread-safely).
  static const auto& names = *new std::map<int, std::string>([] {
    // emplace keeps the first name if a number is listed twice. The finished map is never deleted,
    // so lookups still work while other statics are destroyed at exit.
    std::map<int, std::string> m;
    for (const auto& [number, name] : appTypeNames) m.emplace(number, std::string(name));
    return m;
  }());
  const auto it = names.find(appType);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

namespace {

std::string sslText(SSLSupport ssl) {
  switch (ssl) {
    case SSLSupport::SSLNone: return "disabled";
    case SSLSupport::SSLOnly: return "Only";
    case SSLSupport::SSLAndPlain: break;
  }
  return "Enabled, and accepts plain";
}

std::string xwsText(const MFPDevice& device) {
  // The family is checked first, so an unsupported one gets this text whatever XWS value it
  // reported.
  if (!familyIn(device.mfpFamily, supportedFamilies)) return "This MFP does not support XWS";
  return describeXwsSupport(device.xwsVersion);
}

std::string versionText(const FunctionVersion& fv) {
  return std::to_string(fv.major.get()) + "." + std::to_string(fv.minor.get());
}

}  // namespace

void printDeviceSummary(const MFPDevice& device, std::ostream& out) {
  // Each piece is flushed at once, so what was written before a failing get() stays visible. A bad
  // port, for example, still leaves the first three lines.
  const auto write = [&](const std::string& text) { out << text << std::flush; };
  write(device.mfpName + " (" + device.mac.get() + ")\n");
  write(showMFPFamily(device.mfpFamily) + " series\n");
  write(std::string("OrbitAPI  ") + (device.comm.enabled ? "enabled" : "disabled") + "\n");
  write("SSL " + sslText(device.comm.sslAdvanced) + ", port " + std::to_string(device.comm.port.get()) + "\n");
  write("XWS Support: " + xwsText(device) + "\n");
  write(std::string("Color Printer: ") + (device.color.printer ? "Yes," : "No, ") +
        " Color Scanner: " + (device.color.scanner ? "Yes" : "No") + "\n");
  write("\nFunction Versions supported by this MFP:\n\n");

  // The map puts the types in ascending order, whatever order the device listed them in.
  std::map<int, std::vector<FunctionVersion>> byType;
  for (const auto& fv : device.fvs) byType[fv.apptype.get()].push_back(fv);
  for (auto& [type, versions] : byType) {
    std::stable_sort(versions.begin(), versions.end(),
                     [](const FunctionVersion& a, const FunctionVersion& b) { return compareFunctionVersion(a, b) < 0; });
    const auto name = appTypeName(type);
    write(base::padLeft((name ? *name : "Unknown Application " + std::to_string(type)) + " - ", 22));
    for (const auto& fv : versions) write(versionText(fv) + " ");
    write("\n");
  }
}

void printDeviceSummary(const MFPDevice& device) { printDeviceSummary(device, std::cout); }

void printAppSummary(const App& app, std::ostream& out) {
  const auto name = appTypeName(app.appfv.apptype.get());
  // The whole line is joined before it is written, so a failed conversion prints nothing of it.
  out << std::to_string(app.appno.get()) + " - " + base::padRight(app.appname, 37) + " (" +
             base::padRight(name ? *name : "Unknown Application", 16) + " " + versionText(app.appfv) + ")\n"
      << std::flush;
}

void printAppSummary(const App& app) { printAppSummary(app, std::cout); }

}  // namespace zell
