// The reply readers of the application list and of the application details.
//
// Every record reader is a fixed list of steps run as nested loops, in order,
// the first step varying slowest: each step searches the reader's input or an
// element found by an earlier step, a step without a value drops the
// combination (unless it has a default), a step with k values multiplies the
// records by k.  Records are handed to a sink that answers whether it wants
// more, so that a caller who needs only the first record stops the reading
// there, and a hostile reply cannot make a list grow without end.
//
// A list is bounded in bytes as well as in records.  Every record copies its
// texts (an application's name, a server address, a URL), so a long text
// that repeated elements multiply into 100,000 records is copied 100,000
// times: a reply of 4.7 KB made 410 MB.  Each record collected is therefore
// charged to the reader budget of XmlReply.hpp -- its object and the texts it
// holds -- and the list ends, as at the record cap, once the budget is spent.
// Through runXmlReader that is defaultReaderBudget (64 MiB) plus 32 bytes for
// every byte of the reply; a reader run outside any budget opens one of
// defaultReaderBudget.  An MFP's real reply holds a few records of short
// texts, far below either.

#include <algorithm>
#include <initializer_list>
#include <map>
#include <type_traits>
#include <variant>

#include "base/HeapWeight.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {
namespace {

constexpr std::size_t maxRecords = maxReaderResults;

template <typename T>
using Sink = std::function<bool(T)>;  // false: no more records wanted

// Runs body over the values in order; false as soon as body answers false.
template <typename Range, typename F>
bool each(const Range& values, F&& body) {
  for (const auto& v : values)
    if (!body(v)) return false;
  return true;
}

// Runs body n times; false as soon as body answers false.
template <typename F>
bool times(std::size_t n, F&& body) {
  for (std::size_t i = 0; i < n; ++i)
    if (!body()) return false;
  return true;
}

// The elements at the end of a path of names below root: the first name
// searched from root, each further name from every element found before.
std::vector<pugi::xml_node> pathElements(pugi::xml_node root, std::initializer_list<std::string_view> path) {
  std::vector<pugi::xml_node> nodes{root};
  for (std::string_view name : path) {
    std::vector<pugi::xml_node> next;
    for (pugi::xml_node n : nodes) {
      auto found = elementsNamed(n, name);
      next.insert(next.end(), found.begin(), found.end());
    }
    nodes = std::move(next);
  }
  return nodes;
}

// The direct texts of the elements at the end of a path, one value each.
std::vector<std::string> pathTexts(pugi::xml_node root, std::initializer_list<std::string_view> path) {
  std::vector<std::string> texts;
  for (pugi::xml_node n : pathElements(root, path)) {
    auto t = elementText(n);
    texts.insert(texts.end(), t.begin(), t.end());
  }
  return texts;
}

// One value per element of that name: its direct texts joined.
std::vector<std::string> joinedTexts(pugi::xml_node root, std::string_view name) {
  std::vector<std::string> out;
  for (pugi::xml_node n : elementsNamed(root, name)) {
    std::string joined;
    for (const auto& t : elementText(n)) joined += t;
    out.push_back(std::move(joined));
  }
  return out;
}

// Whether one of the lists is empty: then no combination completes, and the
// loops over the others are skipped (a hostile reply could make them long).
template <typename... Lists>
bool anyEmpty(const Lists&... lists) {
  return (lists.empty() || ...);
}

std::vector<std::string> orDefault(std::vector<std::string> values, const std::string& fallback) {
  if (values.empty()) values.push_back(fallback);
  return values;
}

ReplyInt deferInt(const std::string& text) { return deferredIntText(text); }

// Saturating product and sum of value counts of steps read only as checks.
std::size_t mul(std::size_t a, std::size_t b) { return (a != 0 && b > maxRecords / a) ? maxRecords : a * b; }
std::size_t add(std::size_t a, std::size_t b) { return std::min(maxRecords, a + b); }

// The bytes a record holds outside its object.  heapWeight weighs plain
// records field by field; ScanTypeD and BrowserSTA derive from
// ScanTypeDSettings, so their parts are weighed here one by one.
std::size_t weight(const ScanTypeDSettings& s) { return base::heapWeight(s); }

std::size_t weight(const AppDetails& details) {
  return std::visit(
      [](const auto& d) -> std::size_t {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, ScanTypeD>) {
          return weight(static_cast<const ScanTypeDSettings&>(d));
        } else if constexpr (std::is_same_v<D, BrowserSTA>) {
          return weight(static_cast<const ScanTypeDSettings&>(d)) + base::heapWeight(d.browserSettings);
        } else {
          return base::heapWeight(d);
        }
      },
      details);
}

std::size_t weight(const App& app) { return base::heapWeight(app); }

std::size_t weight(const AppInfo& app) {
  return base::heapWeight(app.name) + base::heapWeight(app.number) + base::heapWeight(app.functionVersion) +
         weight(app.details);
}

// The records run gives, up to maxRecords and while the reader budget lasts.
template <typename T, typename Run>
std::vector<T> collect(Run&& run) {
  const ReaderBudget budget(defaultReaderBudget);  // takes effect only outside any budget
  std::vector<T> out;
  run([&out](T v) {
    if (!ReaderBudget::take(sizeof(T) + weight(v))) return false;
    out.push_back(std::move(v));
    return out.size() < maxRecords;
  });
  return out;
}

// ---- Scan TypeD settings ------------------------------------------------

// The texts of the six steps below one TypeD element.
struct ScanTexts {
  std::vector<std::string> addresses, ports, ssl, timeouts, notify, auth;

  explicit ScanTexts(pugi::xml_node typeD)
      : addresses(pathTexts(typeD, {"PrimarySetting", "Address"})),
        ports(pathTexts(typeD, {"PrimarySetting", "PortNo"})),
        ssl(pathTexts(typeD, {"PrimarySetting", "SslSetting", "Enable"})),
        timeouts(pathTexts(typeD, {"PrimarySetting", "TimeOut"})),
        notify(pathTexts(typeD, {"ScanTypeDFunction", "JobNotifySetting", "Entry"})),
        auth(pathTexts(typeD, {"ScanTypeDFunction", "AuthenticationType"})) {}
  bool complete() const { return !anyEmpty(addresses, ports, ssl, timeouts, notify, auth); }
};

bool eachScanTypeD(const ScanTexts& t, const Sink<ScanTypeDSettings>& sink) {
  if (!t.complete()) return true;
  return each(t.addresses, [&](const std::string& address) {
    return each(t.ports, [&](const std::string& port) {
      return each(t.ssl, [&](const std::string& enable) {
        return each(t.timeouts, [&](const std::string& time) {
          return each(t.notify, [&](const std::string& entry) {
            return each(t.auth, [&](const std::string& type) {
              return sink(ScanTypeDSettings{address, deferInt(port), readFlagText(enable), deferInt(time),
                                            readFlagText(entry), deferInt(type)});
            });
          });
        });
      });
    });
  });
}

// ---- Details readers ----------------------------------------------------

bool eachAuthentication(pugi::xml_node detail, const Sink<AppDetails>& sink) {
  return each(elementsNamed(detail, "Authentication"), [&](pugi::xml_node a) {
    // Steps 7 to 17 only check that the function, counter and job deletion
    // settings are there; each of their values repeats the record.
    std::size_t functions = 0;
    for (pugi::xml_node f : elementsNamed(a, "AuthenticationFunction")) {
      std::size_t n = 1;
      for (auto name : {"DownloadType", "ConfirmationScreen", "Authentication", "FunctionLimit", "CounterManagement",
                        "CounterLimit"})
        n = mul(n, pathTexts(f, {name}).size());
      functions = add(functions, n);
    }
    std::size_t counters = 0;
    for (pugi::xml_node c : elementsNamed(a, "CounterLimitSetting")) {
      std::size_t n = mul(pathTexts(c, {"JobDelete", "DeleteType"}).size(),
                          pathTexts(c, {"JobDelete", "DeleteTime"}).size());
      counters = add(counters, mul(n, pathTexts(c, {"LimitType"}).size()));
    }
    const std::size_t repeats = mul(functions, counters);
    if (repeats == 0) return true;
    return each(pathElements(a, {"AuthenticationOrbitAPIProtocolSetting", "PrimarySetting"}), [&](pugi::xml_node p) {
      const auto ports = pathTexts(p, {"PortNo"});
      const auto timeouts = pathTexts(p, {"TimeOut"});
      const auto ssl = pathTexts(p, {"SslSetting", "Enable"});
      if (anyEmpty(ports, timeouts, ssl)) return true;
      return each(pathTexts(p, {"Address"}), [&](const std::string& address) {
        return each(ports, [&](const std::string& port) {
          return each(timeouts, [&](const std::string& time) {
            return each(ssl, [&](const std::string& enable) {
              return times(repeats, [&] {
                return sink(Authentication{address, deferInt(port), readFlagText(enable), deferInt(time)});
              });
            });
          });
        });
      });
    });
  });
}

// The texts of the BrowserSTA steps below one BrowserInfo element.
struct BrowserTexts {
  std::vector<std::string> folders, timeouts, cookies, urls, statusbars;

  explicit BrowserTexts(pugi::xml_node info)
      : folders(orDefault(pathTexts(info, {"FolderID"}), "")),
        timeouts(pathTexts(info, {"TimeOut"})),
        cookies(pathTexts(info, {"Cookie"})),
        urls(pathTexts(info, {"PrimaryURL"})),
        statusbars(pathTexts(info, {"StatusBarSetting", "Type"})) {}
  bool complete() const { return !anyEmpty(folders, timeouts, cookies, urls, statusbars); }
};

bool eachBrowserSta(pugi::xml_node detail, const Sink<AppDetails>& sink) {
  // Incomplete groups give no record; leaving them out first keeps the walk
  // over the pairs from visiting pairs that cannot give one.
  std::vector<ScanTexts> scans;
  for (pugi::xml_node typeD : elementsNamed(detail, "TypeD")) {
    ScanTexts texts(typeD);
    if (texts.complete()) scans.push_back(std::move(texts));
  }
  std::vector<BrowserTexts> infos;
  for (pugi::xml_node info : elementsNamed(detail, "BrowserInfo")) {
    BrowserTexts texts(info);
    if (texts.complete()) infos.push_back(std::move(texts));
  }
  return each(scans, [&](const ScanTexts& scanTexts) {
    return each(infos, [&](const BrowserTexts& t) {
      return eachScanTypeD(scanTexts, [&](const ScanTypeDSettings& scan) {
        return each(t.folders, [&](const std::string& folder) {
          return each(t.timeouts, [&](const std::string& time) {
            return each(t.cookies, [&](const std::string& cookie) {
              return each(t.urls, [&](const std::string& primary) {
                return each(t.statusbars, [&](const std::string& status) {
                  BrowserSTA sta{scan, BrowserApp{folder, deferInt(time), readFlagText(cookie), primary,
                                                  deferInt(status)}};
                  return sink(std::move(sta));
                });
              });
            });
          });
        });
      });
    });
  });
}

bool eachScreensaver(pugi::xml_node detail, const Sink<AppDetails>& sink) {
  return each(elementsNamed(detail, "BrowserInfo"), [&](pugi::xml_node info) {
    const auto statusbars = pathTexts(info, {"StatusBarSetting", "Type"});
    const auto cookies = pathTexts(info, {"Cookie"});
    const auto folders = pathTexts(info, {"FolderID"});
    const auto timeouts = pathTexts(info, {"TimeOut"});
    if (anyEmpty(statusbars, cookies, folders, timeouts)) return true;
    return each(pathTexts(info, {"PrimaryURL"}), [&](const std::string& url) {
      return each(statusbars, [&](const std::string& status) {
        return each(cookies, [&](const std::string& cookie) {
          return each(folders, [&](const std::string& folder) {
            return each(timeouts, [&](const std::string& time) {
              return sink(Screensaver{url, folder, deferInt(time), readFlagText(status), deferInt(cookie)});
            });
          });
        });
      });
    });
  });
}

bool eachBrowserLauncher(pugi::xml_node detail, const Sink<AppDetails>& sink) {
  return each(elementsNamed(detail, "BrowserLauncher"), [&](pugi::xml_node launcher) {
    const auto toolbars = pathTexts(launcher, {"ToolBarSetting", "Type"});
    const auto statusbars = pathTexts(launcher, {"StatusBarSetting", "Type"});
    const auto timeouts = pathTexts(launcher, {"TimeOut"});
    if (anyEmpty(toolbars, statusbars, timeouts)) return true;
    return each(pathTexts(launcher, {"URL"}), [&](const std::string& url) {
      return each(toolbars, [&](const std::string& toolbar) {
        return each(statusbars, [&](const std::string& status) {
          return each(timeouts, [&](const std::string& time) {
            return sink(BrowserLauncher{url, readFlagText(toolbar), readFlagText(status), deferInt(time)});
          });
        });
      });
    });
  });
}

bool eachUnsupported(pugi::xml_node, const Sink<AppDetails>& sink) { return sink(Unsupported{}); }

using EachDetails = bool (*)(pugi::xml_node, const Sink<AppDetails>&);

EachDetails eachDetailsForType(int apptype) {
  switch (apptype) {
    case 5: return eachAuthentication;
    case 8: return eachBrowserSta;
    case 10: return eachScreensaver;
    case 11: return eachBrowserLauncher;
    default: return eachUnsupported;
  }
}

// ---- Application registration -------------------------------------------

// The DetailSetting elements for which a details reader yields at least one
// value, worked out once per reader.  The others give no record, and a
// hostile reply must not make the loops below visit every combination only
// to find that out.
class YieldingDetails {
 public:
  explicit YieldingDetails(std::vector<pugi::xml_node> details) : details_(std::move(details)) {}
  const std::vector<pugi::xml_node>& forReader(EachDetails read) {
    auto [it, added] = byReader_.try_emplace(read);
    if (added) {
      for (pugi::xml_node d : details_)
        if (!read(d, [](const AppDetails&) { return false; })) it->second.push_back(d);
    }
    return it->second;
  }

 private:
  std::vector<pugi::xml_node> details_;
  std::map<EachDetails, std::vector<pugi::xml_node>> byReader_;
};

bool eachApplication(pugi::xml_node root, const Sink<AppInfo>& sink) {
  const auto details = elementsNamed(root, "DetailSetting");
  if (details.empty()) return true;
  YieldingDetails yielding(details);
  return each(elementsNamed(root, "ApplicationRegistration"), [&](pugi::xml_node entry) {
    const auto numbers = pathTexts(entry, {"No"});
    const std::size_t nodes = std::max<std::size_t>(1, pathTexts(entry, {"Node"}).size());
    // A type whose reader yields nothing gives no record and is left out; one
    // that does not convert stays, so that it raises where the loops reach it.
    const auto types = filterValues(pathTexts(entry, {"ApplicationType"}), [&](const std::string& type) {
      const base::Deferred<int> number = deferredIntText(type);
      return !number.ok() || !yielding.forReader(eachDetailsForType(number.get())).empty();
    });
    const auto majors = pathTexts(entry, {"Major"});
    const auto minors = pathTexts(entry, {"Minor"});
    if (anyEmpty(numbers, types, majors, minors)) return true;
    return each(joinedTexts(entry, "Name"), [&](const std::string& name) {
      return each(numbers, [&](const std::string& no) {
        return times(nodes, [&] {
          return each(types, [&](const std::string& type) {
            return each(majors, [&](const std::string& major) {
              return each(minors, [&](const std::string& minor) {
                // The type chooses the reader, so it converts here.
                const EachDetails read = eachDetailsForType(readIntText(type));
                return times(details.size(), [&] {
                  return each(yielding.forReader(read), [&](pugi::xml_node detail) {
                    return read(detail, [&](AppDetails d) {
                      return sink(AppInfo{name, deferInt(no),
                                          FunctionVersion{deferInt(type), deferInt(major), deferInt(minor)},
                                          std::move(d)});
                    });
                  });
                });
              });
            });
          });
        });
      });
    });
  });
}

}  // namespace

bool readFlagText(std::string_view text) { return text == "2"; }

std::vector<AppDetails> unsupportedDetails(pugi::xml_node) { return {Unsupported{}}; }

std::vector<ScanTypeDSettings> scanTypeDSettingsReader(pugi::xml_node typeD) {
  const ScanTexts texts(typeD);
  return collect<ScanTypeDSettings>([&](const Sink<ScanTypeDSettings>& sink) { eachScanTypeD(texts, sink); });
}

std::vector<AppDetails> authenticationDetailsReader(pugi::xml_node detailSetting) {
  return collect<AppDetails>([&](const Sink<AppDetails>& sink) { eachAuthentication(detailSetting, sink); });
}

std::vector<AppDetails> browserStaDetailsReader(pugi::xml_node detailSetting) {
  return collect<AppDetails>([&](const Sink<AppDetails>& sink) { eachBrowserSta(detailSetting, sink); });
}

std::vector<AppDetails> screensaverDetailsReader(pugi::xml_node detailSetting) {
  return collect<AppDetails>([&](const Sink<AppDetails>& sink) { eachScreensaver(detailSetting, sink); });
}

std::vector<AppDetails> browserLauncherDetailsReader(pugi::xml_node detailSetting) {
  return collect<AppDetails>([&](const Sink<AppDetails>& sink) { eachBrowserLauncher(detailSetting, sink); });
}

DetailsReader detailsReaderForType(int apptype) {
  switch (apptype) {
    case 5: return authenticationDetailsReader;
    case 8: return browserStaDetailsReader;
    case 10: return screensaverDetailsReader;
    case 11: return browserLauncherDetailsReader;
    default: return unsupportedDetails;
  }
}

std::vector<AppInfo> applicationRegistrationReader(pugi::xml_node root) {
  return collect<AppInfo>([&](const Sink<AppInfo>& sink) { eachApplication(root, sink); });
}

std::optional<AppInfo> firstApplication(pugi::xml_node root) {
  std::optional<AppInfo> first;
  eachApplication(root, [&first](AppInfo app) {
    first = std::move(app);
    return false;
  });
  return first;
}

std::vector<App> applicationListReader(pugi::xml_node root) {
  return collect<App>([&](const Sink<App>& sink) {
    each(elementsNamed(root, "ApplicationRegistration"), [&](pugi::xml_node entry) {
      const auto numbers = pathTexts(entry, {"No"});
      const auto types = pathTexts(entry, {"ApplicationType"});
      const auto majors = pathTexts(entry, {"Major"});
      const auto minors = pathTexts(entry, {"Minor"});
      if (anyEmpty(numbers, types, majors, minors)) return true;
      return each(joinedTexts(entry, "Name"), [&](const std::string& name) {
        return each(numbers, [&](const std::string& no) {
          return each(types, [&](const std::string& type) {
            return each(majors, [&](const std::string& major) {
              return each(minors, [&](const std::string& minor) {
                return sink(App{name, deferInt(no), FunctionVersion{deferInt(type), deferInt(major), deferInt(minor)}});
              });
            });
          });
        });
      });
    });
  });
}

}  // namespace zell
