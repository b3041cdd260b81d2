// The driver of every fuzz target when no libFuzzer is at hand (g++ builds):
//
//     fuzz_<target> [--runs N] [--seed S] FILE-OR-FOLDER...
//
// Replays every file given (folders: every file inside, in name order)
// through LLVMFuzzerTestOneInput, then, with --runs, feeds N inputs made by
// mutating the replayed ones (byte flips, insertions, deletions, repeats and
// splices; --seed fixes the random sequence).  A crash or an escaping
// exception ends the program; the input that caused it is written to
// ./fuzz-crash-input first.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)());

namespace {

std::string current;  // the input being run, for the crash report

void writeCurrent() {
  std::ofstream out("fuzz-crash-input", std::ios::binary);
  out.write(current.data(), static_cast<std::streamsize>(current.size()));
  std::fprintf(stderr, "fuzz: the input that failed is in fuzz-crash-input (%zu bytes)\n", current.size());
}

void run(const std::string& input) {
  current = input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(current.data()), current.size());
}

std::vector<std::string> readCorpus(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  for (const auto& p : paths) {
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) inside.push_back(e.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else if (std::filesystem::is_regular_file(p)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "fuzz: no such file or folder: %s\n", p.c_str());
      std::exit(2);
    }
  }
  std::vector<std::string> corpus;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return corpus;
}

std::string mutate(const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n); };
  std::string s = corpus.empty() ? std::string() : corpus[pick(corpus.size())];
  const int steps = 1 + static_cast<int>(pick(8));
  for (int i = 0; i < steps; ++i) {
    switch (pick(6)) {
      case 0:  // flip a byte
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // insert a byte, often markup or a digit
        s.insert(pick(s.size() + 1), 1, "<>/&;\"0129:x \n"[pick(14)]);
        break;
      case 2:  // delete a run
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
        }
        break;
      case 3:  // repeat a run
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          const std::string run = s.substr(at, 1 + pick(64));
          s.insert(at, run);
        }
        break;
      case 4:  // splice in a piece of another input
        if (!corpus.empty()) {
          const std::string& other = corpus[pick(corpus.size())];
          if (!other.empty()) {
            const std::size_t from = pick(other.size());
            s.insert(pick(s.size() + 1), other.substr(from, 1 + pick(256)));
          }
        }
        break;
      default:  // cut the end
        s.resize(pick(s.size() + 1));
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::uint64_t seed = 1;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::atol(argv[++i]);
    else if (arg == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else paths.emplace_back(arg);
  }
  __sanitizer_set_death_callback(writeCurrent);
  std::set_terminate([] {
    writeCurrent();
    std::abort();
  });
  const std::vector<std::string> corpus = readCorpus(paths);
  for (const auto& input : corpus) run(input);
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; ++i) run(mutate(corpus, rng));
  std::printf("fuzz: %zu inputs replayed, %ld mutated inputs run\n", corpus.size(), runs);
  return 0;
}
