// A split that makes recovery files, as a user starts it, against what it
// saves a user and against itself without them, on tmpfs. Families:
//
//   create  `parvex-cli split f -s 100M -r 5% --slice-size 4M` against
//           `split -b 100M` then `par2 create -r5 -n1 -s4194304` of the
//           volumes; goal: ratio at least 12.
//   price   the same split with `-r 1` and with `-r 5% --slice-size 4M`
//           against it with its checksum file alone; goals: 0.7 and 0.5.
//   stream  `cat f | parvex-cli split - --name f -s 100M -r 1` against the
//           split of the file with `-r 1`; goal 0.8.
//   memory  the peak memory of `split -s 256M -r 1` of a sparse file of 1
//           and of 4 GiB (and 16 with --large), its volumes on the disk:
//           goal under 300 MiB, within 8 MiB of each other.
//
// Ratios are the other's median over Parvex's: above 1 when Parvex is
// faster. Before each run the outputs of the earlier runs are removed and
// memory is touched; after each, par2 verifies the set (untimed, once a
// contender).
//
//   bench_split_recovery [tmpfs folder, default /dev/shm]
//                        [disk folder, default /var/tmp] [MiB, default 1024]
//                        [rounds, default 3] [--only create|price|stream|memory]
//                        [--cli PATH] [--also PATH] [--large]
#include "BenchSupport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr long kPeakGoalKiB = 300 * 1024;
constexpr long kFlatKiB = 8 * 1024;

// par2 verifies a set once a contender: a figure of a wrong set is none.
std::function<void()> Verified(const fs::path& folder)
{
  return [folder, checked = false]() mutable {
    if (checked) return;
    checked = true;
    Run(InFolder(folder, {"par2", "verify", "-q", "-q", "f.par2"}));
  };
}

std::vector<std::string> Split(const Parvex& p, const fs::path& source, const fs::path& out,
                               const std::vector<std::string>& more)
{
  std::vector<std::string> args{p.path, "split", source.string(), "-s", "100M", "-t", out.string(), "-q"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void CreateFigures(const std::vector<Parvex>& parvexes, const fs::path& source, const fs::path& out, int rounds)
{
  std::vector<Contender> c;
  for (const Parvex& p : parvexes)
    c.push_back({p.name + " split -r 5%", [&, p] { Run(Split(p, source, out, {"-r", "5%", "--slice-size", "4M"})); },
                 {}, Verified(out)});
  c.push_back({"split -b + par2 create", [&] {
                 Run({"split", "-b", "100M", "-a", "5", "-d", "--numeric-suffixes=1", source.string(),
                      (out / "f.").string()});
                 std::vector<std::string> create{"par2", "create", "-q", "-q", "-r5", "-n1", "-s4194304", "f.par2"};
                 for (const fs::path& v : FilesIn(out)) create.push_back(v.filename().string());
                 Run(InFolder(out, create));
               },
               {}});
  Race(c, rounds, [&] { EmptyFolder(out); });
  Report("create: recovery files of 5% in 4 MiB slices", c, int64_t(fs::file_size(source)));
  for (size_t k = 0; k < parvexes.size(); ++k) PrintRatio("create, " + parvexes[k].name, c, k, c.size() - 1, 12);
}

void PriceFigures(const Parvex& p, const fs::path& source, const fs::path& out, int rounds)
{
  std::vector<Contender> c{
      {"split -r 1", [&] { Run(Split(p, source, out, {"-r", "1"})); }, {}, Verified(out)},
      {"split -r 5% --slice-size 4M", [&] { Run(Split(p, source, out, {"-r", "5%", "--slice-size", "4M"})); }, {}},
      {"split, checksums alone", [&] { Run(Split(p, source, out, {})); }, {}}};
  Race(c, rounds, [&] { EmptyFolder(out); });
  Report("price: the split with recovery files against it without", c, int64_t(fs::file_size(source)));
  PrintRatio("price of -r 1", c, 0, 2, 0.7);
  PrintRatio("price of -r 5% in 4 MiB slices", c, 1, 2, 0.5);
}

void StreamFigures(const Parvex& p, const fs::path& source, const fs::path& out, int rounds)
{
  std::vector<Contender> c{
      {"cat | split - -r 1", [&] {
         Run({"bash", "-c", "cat '" + source.string() + "' | '" + p.path + "' split - --name f -s 100M -r 1 -q -t '" +
                                out.string() + "'"});
       },
       {}, Verified(out)},
      {"split FILE -r 1", [&] { Run(Split(p, source, out, {"-r", "1"})); }, {}}};
  Race(c, rounds, [&] { EmptyFolder(out); });
  Report("stream: a stream's split with recovery files against the file's", c, int64_t(fs::file_size(source)));
  PrintRatio("stream", c, 0, 1, 0.8);
}

void MemoryFigures(const Parvex& p, const fs::path& tmpfs, const fs::path& disk, bool large)
{
  std::vector<int64_t> sizes{1 * kGiB, 4 * kGiB};
  if (large) sizes.push_back(16 * kGiB);
  std::vector<long> peaks;
  for (const int64_t size : sizes) {
    ScratchFolder sparse(tmpfs), out(disk);
    const fs::path source = sparse.Path() / "f";
    MakeSparseFile(source, size);
    TouchMemory(512 * size_t(kMiB));
    peaks.push_back(PeakKiB([&] {
      Run({p.path, "split", source.string(), "-s", "256M", "-r", "1", "-t", out.Path().string(), "-q"});
    }));
    std::printf("  peak of split -s 256M -r 1 of %lld GiB: %ld MiB\n", (long long)(size / kGiB), peaks.back() / 1024);
  }
  PrintPeaks("split -s 256M -r 1", "1 GiB", peaks.front(), std::to_string(sizes.back() / kGiB) + " GiB", peaks.back(),
             kFlatKiB, kPeakGoalKiB);
}

}  // namespace

int main(int argc, char** argv)
{
  bool large = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i)
    if (std::strcmp(argv[i], "--large") == 0) large = true;
    else rest.push_back(argv[i]);
  return Main("bench_split_recovery", [&] {
    const Options options =
        ParseOptions(int(rest.size()), rest.data(), PARVEX_CLI, {"create", "price", "stream", "memory"}, 4,
                     "bench_split_recovery [tmpfs folder] [disk folder] [MiB] [rounds] "
                     "[--only create|price|stream|memory] [--cli PATH] [--also PATH] [--large]");
    const fs::path tmpfs = options.Arg(0, "/dev/shm"), disk = options.Arg(1, "/var/tmp");
    const int64_t bytes = CountArgument(options.Arg(2, "1024").c_str(), "MiB", 1) * kMiB;
    const int rounds = CountArgument(options.Arg(3, "3").c_str(), "rounds", 1);
    PrintMachine();
    const std::vector<Parvex> parvexes = ParvexBinaries(options);
    ScratchFolder scratch(tmpfs);
    const fs::path source = scratch.Path() / "f", out = scratch.Path() / "out";
    fs::create_directory(out);
    if (!options.Runs("memory") || options.Runs("create")) WriteDataFile(source, bytes, 7);
    std::printf("%lld MiB on %s (%s); medians; ratio = the other's median / Parvex's\n", (long long)(bytes / kMiB),
                tmpfs.c_str(), FileSystemName(tmpfs).c_str());
    if (options.Runs("create")) CreateFigures(parvexes, source, out, rounds);
    if (options.Runs("price")) PriceFigures(parvexes.front(), source, out, rounds);
    if (options.Runs("stream")) StreamFigures(parvexes.front(), source, out, rounds);
    if (options.Runs("memory")) MemoryFigures(parvexes.front(), tmpfs, disk, large);
    PrintLoad();
    return 0;
  });
}
