// A small driver for the fuzz targets when no coverage-guided fuzzer is linked:
// replays every file of the corpus folders given on the command line, then runs
// seeded random mutations of them for a fixed number of rounds. The seed is
// printed; pass MONTARIX_SEED to run the same inputs again. With
// MONTARIX_LAST_INPUT=file each input is written there before it runs, so that
// the one that crashed or hung is at hand.
//   fuzz_x [--rounds=N] corpus_dir...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> ReadCorpus(const char* folder) {
  std::vector<std::string> inputs;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return inputs;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream file(std::string(folder) + "/" + entry->d_name, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  closedir(dir);
  return inputs;
}

std::string Mutate(std::string input, std::mt19937& random) {
  int edits = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < edits; ++i) {
    size_t at = input.empty() ? 0 : random() % input.size();
    switch (random() % 6) {
      case 0: if (!input.empty()) input[at] ^= static_cast<char>(1u << (random() % 8)); break;
      case 1: input.insert(at, 1, static_cast<char>(random())); break;
      case 2: if (!input.empty()) input.erase(at, 1 + random() % 4); break;
      case 3: input.insert(at, input.substr(at, random() % 16)); break;
      case 4: if (!input.empty()) input[at] = "&=?:/%<>\"'\\\0"[random() % 12]; break;
      default: input.insert(at, input.substr(0, random() % 32)); break;
    }
    if (input.size() > 1 << 16) input.resize(1 << 16);
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = 2000;
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::strtol(argv[i] + 9, nullptr, 10);
      continue;
    }
    std::vector<std::string> more = ReadCorpus(argv[i]);
    corpus.insert(corpus.end(), more.begin(), more.end());
  }
  if (corpus.empty()) corpus.emplace_back();
  const char* given = std::getenv("MONTARIX_SEED");
  uint32_t seed = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("corpus %zu inputs, %ld rounds, MONTARIX_SEED=%u\n", corpus.size(), rounds, seed);
  std::fflush(stdout);

  for (const std::string& input : corpus) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  const char* last = std::getenv("MONTARIX_LAST_INPUT");
  std::mt19937 random(seed);
  for (long round = 0; round < rounds; ++round) {
    std::string input = Mutate(corpus[random() % corpus.size()], random);
    if (last != nullptr) std::ofstream(last, std::ios::binary | std::ios::trunc) << input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::printf("done\n");
  return 0;
}
