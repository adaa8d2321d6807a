// `parvex-cli md5` against `md5sum` and `openssl dgst -md5`, each given all
// the files on one command line, its output sent to /dev/null:
//   - 16 files of 64 MiB in the page cache; goals: md5sum's median over
//     ours at least 8, openssl's at least 7 (lanes on both cores);
//   - 200 files of mixed sizes, 1 KiB to 64 MiB, 2 GiB in all, in the page
//     cache; goal against md5sum at least 5;
//   - one file of 1 GiB in the page cache, which goes through the
//     single-stream engine; goals 1.06 against md5sum and 1.03 against
//     openssl;
//   - `parvex-cli md5 --check` against `md5sum -c` of the checksum file
//     that `parvex-cli split` writes for a 2 GiB source in 100 MiB volumes
//     (21 volumes), in the page cache; goal at least 5;
//   - cold rounds: the 16 files with the page cache emptied before every run,
//     against `cat FILES > /dev/null`; goal at least 0.95 (the disk is the
//     limit). They need root.
// Before the timed runs, parvex-cli and md5sum must print the same text.
//
// Then the peak memory of parvex-cli md5 of 16 files and of 2,000 files
// (sparse, in the same folder): goal within 4 MiB of each other, each under
// 64 MiB.
//
//   bench_cli_md5 [folder, default /var/tmp] [rounds, default 5]
//                 [cold rounds, default 3; 0 skips]
//   bench_cli_md5 --peak FILE...  (the child: parvex-cli md5 FILE..., then
//                                  its peak memory in KiB)
//
// A round runs each contender once; the order turns from round to round.
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace bench;

namespace {

std::vector<std::string> Command(std::vector<std::string> head, const std::vector<fs::path>& files)
{
  for (const fs::path& f : files) head.push_back(f.string());
  return head;
}

std::vector<fs::path> WriteFiles(const fs::path& folder, const std::string& stem, const std::vector<int64_t>& sizes)
{
  std::vector<fs::path> files;
  for (size_t i = 0; i < sizes.size(); ++i) {
    files.push_back(folder / (stem + std::to_string(i) + ".bin"));
    WriteDataFile(files.back(), sizes[i], uint64_t(i + 1) * 7919 + stem.size());
  }
  return files;
}

// Sizes spread evenly on a log scale from 1 KiB to 64 MiB, scaled to 2 GiB in
// all, in a shuffled order.
std::vector<int64_t> MixedSizes()
{
  std::mt19937_64 rng(200);
  std::vector<double> logs(200);
  for (double& l : logs) l = std::uniform_real_distribution<double>(10, 26)(rng);
  std::vector<int64_t> sizes(logs.size());
  for (double scale = 1;;) {
    int64_t sum = 0;
    for (size_t i = 0; i < logs.size(); ++i) {
      sizes[i] = std::clamp<int64_t>(int64_t(std::exp2(logs[i]) * scale), 1 << 10, 64 * kMiB);
      sum += sizes[i];
    }
    if (sum >= 2 * kGiB) break;
    scale *= 1.01;
  }
  return sizes;
}

int64_t TotalBytes(const std::vector<fs::path>& files)
{
  int64_t bytes = 0;
  for (const fs::path& f : files) bytes += int64_t(fs::file_size(f));
  return bytes;
}

// parvex-cli against md5sum and openssl on files in the page cache.
void Warm(const std::string& what, const std::vector<fs::path>& files, int rounds, double md5sumGoal,
          double opensslGoal)
{
  const std::vector<std::string> ours = Command({PARVEX_CLI, "md5"}, files);
  const std::vector<std::string> md5sum = Command({"md5sum"}, files);
  if (Capture(ours) != Capture(md5sum)) Fail("parvex-cli md5 and md5sum print different lines for " + what);
  std::vector<Contender> c = {
      {"parvex-cli md5", [&] { Run(ours, "/dev/null"); }, {}},
      {"md5sum", [&] { Run(md5sum, "/dev/null"); }, {}},
      {"openssl dgst -md5", [&] { Run(Command({"openssl", "dgst", "-md5"}, files), "/dev/null"); }, {}},
  };
  Race(c, rounds, [&] {
    for (const fs::path& f : files) ReadThrough(f);
    Settle();
  });
  const int64_t bytes = TotalBytes(files);
  Report(what + ", in the page cache, " + std::to_string(rounds) + " rounds:", c, bytes);
  std::printf("  md5sum / parvex-cli = %.2f (goal %.2f), openssl / parvex-cli = %.2f (goal %.2f)\n", Ratio(c, 0, 1),
              md5sumGoal, Ratio(c, 0, 2), opensslGoal);
}

// md5 --check against md5sum -c of the checksum file of a split set in
// folder, each run in that folder, as the list's names need.
void CheckSet(const fs::path& folder, int rounds)
{
  const fs::path source = folder / "set.bin";
  WriteDataFile(source, 2 * kGiB, 21);
  Run({PARVEX_CLI, "split", source.string(), "-q"});
  fs::remove(source);
  std::vector<fs::path> volumes = FilesIn(folder);
  const fs::path list = source.string() + ".volumes.md5";
  if (std::erase(volumes, list) != 1) Fail("parvex-cli split wrote no " + list.string());
  const std::vector<std::string> ours = InFolder(folder, {PARVEX_CLI, "md5", "--check", list.filename().string()});
  const std::vector<std::string> md5sum = InFolder(folder, {"md5sum", "-c", list.filename().string()});
  if (Capture(ours) != Capture(md5sum)) Fail("parvex-cli md5 --check and md5sum -c print different lines");
  std::vector<Contender> c = {
      {"parvex-cli md5 --check", [&] { Run(ours, "/dev/null"); }, {}},
      {"md5sum -c", [&] { Run(md5sum, "/dev/null"); }, {}},
  };
  Race(c, rounds, [&] {
    for (const fs::path& v : volumes) ReadThrough(v);
    Settle();
  });
  Report("checksum file of " + std::to_string(volumes.size()) + " volumes, 2 GiB, in the page cache, " +
             std::to_string(rounds) + " rounds:",
         c, TotalBytes(volumes));
  PrintRatio("md5sum -c / parvex-cli md5 --check", c, 0, 1, 5);
  fs::remove_all(folder);
}

void Cold(const std::vector<fs::path>& files, int rounds)
{
  std::vector<Contender> c = {
      {"parvex-cli md5", [&] { Run(Command({PARVEX_CLI, "md5"}, files), "/dev/null"); }, {}},
      {"cat", [&] { Run(Command({"cat"}, files), "/dev/null"); }, {}},
  };
  Race(c, rounds, [] {
    DropCaches();
    TouchMemory(size_t(3) << 30);
  });
  Report(std::to_string(files.size()) + " files read from the disk, " + std::to_string(rounds) + " rounds:", c,
         TotalBytes(files));
  std::printf("  cat / parvex-cli = %.2f (goal 0.95)\n", Ratio(c, 0, 1));
}

long PeakKiB(const fs::path& folder, int count, int64_t bytes)
{
  std::vector<fs::path> files;
  for (int n = 0; n < count; ++n) {
    files.push_back(folder / ("sparse" + std::to_string(n)));
    MakeSparseFile(files.back(), bytes);
  }
  const long kib = ChildPeakKiB(Command({SelfPath(), "--peak"}, files));
  for (const fs::path& f : files) fs::remove(f);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_cli_md5", [&] {
    if (argc >= 2 && std::string(argv[1]) == "--peak") {
      Run(Command({PARVEX_CLI, "md5"}, std::vector<fs::path>(argv + 2, argv + argc)), "/dev/null");
      rusage usage{};
      getrusage(RUSAGE_CHILDREN, &usage);  // the largest child waited for: parvex-cli
      std::printf("%ld\n", usage.ru_maxrss);
      return 0;
    }
    if (argc > 4) Fail("usage: bench_cli_md5 [folder] [rounds] [cold rounds]");
    const fs::path where = argc > 1 ? argv[1] : "/var/tmp";
    const int rounds = argc > 2 ? CountArgument(argv[2], "rounds", 1) : 5;
    const int coldRounds = argc > 3 ? CountArgument(argv[3], "cold rounds", 0) : 3;

    PrintMachine();
    const ScratchFolder scratch(where);
    std::printf("files in %s (%s); medians; ratio = the other's median / parvex-cli's\n", where.c_str(),
                FileSystemName(where).c_str());
    const std::vector<fs::path> sixteen = WriteFiles(scratch.Path(), "f", std::vector<int64_t>(16, 64 * kMiB));
    const std::vector<fs::path> mixed = WriteFiles(scratch.Path(), "mixed", MixedSizes());
    const std::vector<fs::path> one = WriteFiles(scratch.Path(), "one", {kGiB});
    SyncAll();

    Warm("16 files of 64 MiB", sixteen, rounds, 8, 7);
    Warm("200 files of 1 KiB to 64 MiB, 2 GiB", mixed, rounds, 5, 0);
    Warm("one file of 1 GiB", one, rounds, 1.06, 1.03);
    fs::create_directory(scratch.Path() / "set");
    CheckSet(scratch.Path() / "set", rounds);
    if (coldRounds > 0) Cold(sixteen, coldRounds);

    PrintPeaks("parvex-cli md5", "16 files of 256 MiB", PeakKiB(scratch.Path(), 16, 256 * kMiB), "2000 files of 1 MiB",
               PeakKiB(scratch.Path(), 2000, kMiB), 4096, 64 * 1024);
    PrintLoad();
    return 0;
  });
}
