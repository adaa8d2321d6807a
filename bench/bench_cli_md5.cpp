// `parvex-cli md5` against `md5sum` and `openssl dgst -md5`, each given all
// the files on one command line, its output sent to /dev/null. Families of
// figures:
//   sixteen  16 files of 64 MiB in the page cache; goals: md5sum's median
//            over ours at least 8, openssl's at least 7 (lanes on both
//            cores);
//   mixed    200 files of mixed sizes, 1 KiB to 64 MiB, 2 GiB in all, in the
//            page cache; goal against md5sum at least 5;
//   one      one file of 1 GiB in the page cache, which goes through the
//            single-stream engine; goals 1.06 against md5sum and 1.03
//            against openssl;
//   check    `parvex-cli md5 --check` against `md5sum -c` of the checksum
//            file that `parvex-cli split` writes for a 2 GiB source in
//            100 MiB volumes (21 volumes), in the page cache; goal at least 5;
//   cold     the 16 files with the page cache emptied before every run,
//            against `cat FILES > /dev/null`; goal at least 0.95 (the disk
//            is the limit). Needs root.
//   memory   the peak memory of parvex-cli md5 of 16 files of 256 MiB and of
//            2,000 files of 1 MiB (sparse): goal within 4 MiB of each other,
//            each under 64 MiB.
// Before the timed runs, each parvex-cli and md5sum must print the same text.
// Every clock runs from a program's start to its exit; peak memory is
// wait4's for each process.
//
//   bench_cli_md5 [folder, default /var/tmp] [rounds, default 5]
//                 [cold rounds, default 3; 0 skips]
//                 [--only sixteen|mixed|one|check|cold|memory]
//                 [--cli PATH] [--also PATH]
//
// --cli: the parvex-cli to measure (default: the one built with this
// benchmark); --also: a second one, e.g. an older build, as one more
// contender in the same rounds. A round runs each contender once; the order
// turns from round to round.
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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
  SyncAll();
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

// A contender for each parvex-cli, given what follows its path, run in
// folder unless that is empty; each must print what md5sum prints.
std::vector<Contender> ParvexContenders(const std::vector<Parvex>& parvexes, const fs::path& folder,
                                        const std::vector<std::string>& tail, const std::string& what,
                                        const std::string& md5sumText)
{
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    std::vector<std::string> args{p.path};
    args.insert(args.end(), tail.begin(), tail.end());
    if (!folder.empty()) args = InFolder(folder, args);
    if (Capture(args) != md5sumText) Fail(p.name + " " + what + " and md5sum print different lines");
    c.push_back({p.name + " " + what, [args] { Run(args, "/dev/null"); }, {}});
  }
  return c;
}

// parvex-cli against md5sum and openssl on files in the page cache.
void Warm(const std::vector<Parvex>& parvexes, const std::string& what, const std::vector<fs::path>& files,
          int rounds, double md5sumGoal, double opensslGoal)
{
  const std::vector<std::string> md5sum = Command({"md5sum"}, files);
  std::vector<Contender> c = ParvexContenders(parvexes, {}, Command({"md5"}, files), "md5", Capture(md5sum));
  const size_t peers = c.size();
  c.push_back({"md5sum", [&] { Run(md5sum, "/dev/null"); }, {}});
  c.push_back({"openssl dgst -md5", [&] { Run(Command({"openssl", "dgst", "-md5"}, files), "/dev/null"); }, {}});
  Race(c, rounds, [&] {
    for (const fs::path& f : files) ReadThrough(f);
    Settle();
  });
  Report(what + ", in the page cache, " + std::to_string(rounds) + " rounds:", c, TotalBytes(files));
  for (size_t i = 0; i < peers; ++i) {
    PrintRatio("md5sum / " + c[i].name, c, i, peers, md5sumGoal);
    PrintRatio("openssl / " + c[i].name, c, i, peers + 1, opensslGoal);
  }
}

// md5 --check against md5sum -c of the checksum file of a split set in
// folder, each run in that folder, as the list's names need.
void CheckSet(const std::vector<Parvex>& parvexes, const fs::path& folder, int rounds)
{
  const fs::path source = folder / "set.bin";
  WriteDataFile(source, 2 * kGiB, 21);
  Run({parvexes.front().path, "split", source.string(), "-q"});
  fs::remove(source);
  std::vector<fs::path> volumes = FilesIn(folder);
  const fs::path list = source.string() + ".volumes.md5";
  if (std::erase(volumes, list) != 1) Fail("parvex-cli split wrote no " + list.string());
  const std::vector<std::string> md5sum = InFolder(folder, {"md5sum", "-c", list.filename().string()});
  std::vector<Contender> c =
      ParvexContenders(parvexes, folder, {"md5", "--check", list.filename().string()}, "md5 --check", Capture(md5sum));
  const size_t peer = c.size();
  c.push_back({"md5sum -c", [&] { Run(md5sum, "/dev/null"); }, {}});
  Race(c, rounds, [&] {
    for (const fs::path& v : volumes) ReadThrough(v);
    Settle();
  });
  Report("checksum file of " + std::to_string(volumes.size()) + " volumes, 2 GiB, in the page cache, " +
             std::to_string(rounds) + " rounds:",
         c, TotalBytes(volumes));
  for (size_t i = 0; i < peer; ++i) PrintRatio("md5sum -c / " + c[i].name, c, i, peer, 5);
  fs::remove_all(folder);
}

void Cold(const std::vector<Parvex>& parvexes, const std::vector<fs::path>& files, int rounds)
{
  std::vector<Contender> c;
  for (const Parvex& p : parvexes)
    c.push_back({p.name + " md5", [&p, &files] { Run(Command({p.path, "md5"}, files), "/dev/null"); }, {}});
  const size_t peer = c.size();
  c.push_back({"cat", [&] { Run(Command({"cat"}, files), "/dev/null"); }, {}});
  Race(c, rounds, [] {
    DropCaches();
    TouchMemory(size_t(3) << 30);
  });
  Report(std::to_string(files.size()) + " files of 64 MiB read from the disk, " + std::to_string(rounds) + " rounds:",
         c, TotalBytes(files));
  for (size_t i = 0; i < peer; ++i) PrintRatio("cat / " + c[i].name, c, i, peer, 0.95);
}

long SparsePeakKiB(const Parvex& parvex, const fs::path& folder, int count, int64_t bytes)
{
  std::vector<fs::path> files;
  for (int n = 0; n < count; ++n) {
    files.push_back(folder / ("sparse" + std::to_string(n)));
    MakeSparseFile(files.back(), bytes);
  }
  const long kib = PeakKiB([&] { Run(Command({parvex.path, "md5"}, files), "/dev/null"); });
  for (const fs::path& f : files) fs::remove(f);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_cli_md5", [&] {
    const Options options = ParseOptions(argc, argv, PARVEX_CLI, {"sixteen", "mixed", "one", "check", "cold", "memory"},
                                         3,
                                         "bench_cli_md5 [folder] [rounds] [cold rounds] "
                                         "[--only sixteen|mixed|one|check|cold|memory] [--cli PATH] [--also PATH]");
    const fs::path where = options.Arg(0, "/var/tmp");
    const int rounds = CountArgument(options.Arg(1, "5").c_str(), "rounds", 1);
    const int coldRounds = CountArgument(options.Arg(2, "3").c_str(), "cold rounds", 0);

    PrintMachine();
    const std::vector<Parvex> parvexes = ParvexBinaries(options);
    const ScratchFolder scratch(where);
    std::printf("files in %s (%s); medians; ratio = the other's median / Parvex's\n", where.c_str(),
                FileSystemName(where).c_str());
    const bool cold = options.Runs("cold") && coldRounds > 0 && CanDropCaches();
    if (options.Runs("sixteen") || cold) {
      const std::vector<fs::path> sixteen = WriteFiles(scratch.Path(), "f", std::vector<int64_t>(16, 64 * kMiB));
      if (options.Runs("sixteen")) Warm(parvexes, "16 files of 64 MiB", sixteen, rounds, 8, 7);
      if (cold) Cold(parvexes, sixteen, coldRounds);
      for (const fs::path& f : sixteen) fs::remove(f);
    }
    if (options.Runs("mixed"))
      Warm(parvexes, "200 files of 1 KiB to 64 MiB, 2 GiB", WriteFiles(scratch.Path(), "mixed", MixedSizes()), rounds,
           5, 0);
    if (options.Runs("one"))
      Warm(parvexes, "one file of 1 GiB", WriteFiles(scratch.Path(), "one", {kGiB}), rounds, 1.06, 1.03);
    if (options.Runs("check")) {
      fs::create_directory(scratch.Path() / "set");
      CheckSet(parvexes, scratch.Path() / "set", rounds);
    }
    if (options.Runs("memory"))
      for (const Parvex& p : parvexes)
        PrintPeaks(p.name + " md5", "16 files of 256 MiB", SparsePeakKiB(p, scratch.Path(), 16, 256 * kMiB),
                   "2000 files of 1 MiB", SparsePeakKiB(p, scratch.Path(), 2000, kMiB), 4096, 64 * 1024);
    PrintLoad();
    return 0;
  });
}
