// The bundle upload over HTTPS with Digest login, for bench/compare_curl.py.
//
//   bench_bundle_upload prepare DIR MIB LARGE%
//                                          the bundle tree under DIR/tree (LARGE%
//                                          of it in four large files, the rest
//                                          in 64 KiB files) and its archive
//                                          DIR/bundle.tar
//   bench_bundle_upload serve             starts Apache (WebDAV, Digest, TLS) on
//                                          loopback, prints "port N", and stops
//                                          it when standard input closes
//   bench_bundle_upload upload DIR HOST   uploadBundle of DIR/bundle.tar to
//                                          HOST; prints the seconds, the
//                                          refused count, the resident size
//                                          before the upload and its peak during
//                                          the upload
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "platform/Folders.hpp"
#include "src/device/TarBundleUploader.hpp"
#include "support/Peers.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* user = "davuser";
constexpr const char* password = "davpass";

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKib(const std::string& field) {
  const std::string status = platform::readFileBytes("/proc/self/status").value_or("");
  const auto at = status.find(field + ":");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 1));
}

// Starts the peak resident size anew from the current one (Linux).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string randomBytes(std::mt19937_64& rng, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const auto v = rng();
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

int prepare(const fs::path& dir, std::size_t mib, std::size_t largePercent) {
  // largePercent of the size in four large files, the rest in 64 KiB files.
  const std::size_t total = mib << 20, large = total * largePercent / 100 / 4, small = 64 << 10;
  const std::size_t smallCount = (total - 4 * large) / small;
  std::mt19937_64 rng(12);
  std::vector<gzell::UstarEntry> entries;
  std::string files = "[";
  auto add = [&](const std::string& rel, std::size_t size) {
    std::string bytes = randomBytes(rng, size);
    platform::replaceFile(dir / "tree" / rel, bytes, 0644);
    entries.push_back(gzell::ustarFile(gzell::ustarPathOrThrow("shop/app/" + rel, false), std::move(bytes)));
    files += (files.size() > 1 ? ",\"" : "\"") + rel + "\"";
  };
  fs::create_directories(dir / "tree/big");
  fs::create_directories(dir / "tree/small");
  for (int i = 0; i < 4 && large > 0; ++i) add("big/b" + std::to_string(i) + ".bin", large);
  for (std::size_t i = 0; i < smallCount; ++i) add("small/s" + std::to_string(i) + ".bin", small);
  files += "]";
  entries.push_back(gzell::ustarFile(gzell::ustarPathOrThrow("shop/INF/app.info", false),
                                     R"({"name":"Bazaro","description":"","version":"1","build":"1",)"
                                     R"("developer_link":"","developer":""})"));
  entries.push_back(gzell::ustarFile(gzell::ustarPathOrThrow("shop/INF/app.manifest", false),
                                     R"({"files":)" + files +
                                         R"(,"dirs":["store","store/db","big","small"],"installer":{"sites":[]}})"));
  platform::replaceFile(dir / "bundle.tar", gzell::writeUstar(entries), 0644);
  std::cout << "large " << large << " small " << small << " x " << smallCount << "\n";
  return 0;
}

int serve() {
  testsupport::ApacheDav dav;
  const std::string host = "127.0.0.1:" + std::to_string(dav.port());
  const zell::ServiceComm account = zell::DavComm{user, password, 443, true};
  for (const char* folder : {"/DAV", "/DAV/XWS"})
    zell::davRequest("MKCOL", account, std::nullopt, "https://" + host + folder, std::nullopt);
  std::cout << "port " << dav.port() << "\nroot " << dav.davRoot().string() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

int upload(const fs::path& dir, const std::string& host) {
  std::optional<gzell::Bundle> bundle;
  {
    const auto archive = platform::readFileBytes(dir / "bundle.tar");
    if (!archive) return 2;
    auto read = gzell::readBundle(*archive, "Bazaro");
    if (!read) {
      std::cerr << read.error() << "\n";
      return 2;
    }
    bundle = std::move(*read);
  }
  const zell::MFPDevice device = zell::testing::webPlatformDevice(zell::MFPFamily::Orvo, host);
  resetPeak();
  const long before = statusKib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  const int refused = gzell::uploadBundle(device, zell::DavComm{user, password, 443, true}, *bundle,
                                          [](const std::string&) {});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << "seconds " << took.count() << "\nrefused " << refused << "\nrss_before_kib " << before
            << "\npeak_during_kib " << statusKib("VmHWM") << "\n";
  return refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "prepare") return prepare(args[1], std::stoul(args[2]), std::stoul(args[3]));
  if (args.size() == 1 && args[0] == "serve") return serve();
  if (args.size() == 3 && args[0] == "upload") return upload(args[1], args[2]);
  std::cerr << "usage: bench_bundle_upload prepare DIR MIB LARGE% | serve | upload DIR HOST\n";
  return 2;
}
