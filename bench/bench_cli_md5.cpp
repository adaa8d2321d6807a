// `parvex-cli md5` against `md5sum`: each digests the same 4 files of
// 512 MiB, all given on one command line, its output sent to /dev/null.
// parvex-cli hashes the files on up to a thread per core, md5sum one after
// the other, so on 2 cores the goal is a ratio of at least 1.8. Warm rounds
// read the files from the page cache; cold rounds empty it before each run,
// so that the files come from the disk. Before the timed runs, both outputs
// must be the same text.
//
// Then the peak memory of a child that runs only FileDigestStr, of a sparse
// 1 GiB and 4 GiB file in the same folder.
//
//   bench_cli_md5 [folder, default /var/tmp] [rounds, default 5]
//                 [cold rounds, default 3; 0 skips]
//   bench_cli_md5 --job FILE   (the child: one digest, then its peak memory)
//
// A round runs each contender once; the order alternates from round to
// round. The cold rounds need root.
#include "BenchSupport.h"

#include "engine/Fast_MD5.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kFiles = 4;
constexpr int64_t kFileBytes = 512 * kMiB;

struct Times {
  std::vector<double> parvex, md5sum;
};

Times Compare(const std::vector<std::string>& parvexArgs, const std::vector<std::string>& md5sumArgs,
              const std::vector<fs::path>& files, int rounds, bool cold)
{
  const auto prepare = [&] {
    if (cold) {
      DropCaches();
    } else {
      for (const fs::path& f : files) ReadThrough(f);
    }
    Settle();
  };
  Times t;
  Alternate(
      rounds,
      [&] {
        prepare();
        t.parvex.push_back(Seconds([&] { Run(parvexArgs, "/dev/null"); }));
      },
      [&] {
        prepare();
        t.md5sum.push_back(Seconds([&] { Run(md5sumArgs, "/dev/null"); }));
      });
  return t;
}

long PeakKiB(const fs::path& folder, int64_t bytes)
{
  const fs::path file = folder / "sparse.bin";
  MakeSparseFile(file, bytes);
  const long kib = ChildPeakKiB({SelfPath(), "--job", file.string()});
  fs::remove(file);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_cli_md5", [&] {
    if (argc == 3 && std::string(argv[1]) == "--job") {
      FileDigestStr(argv[2]);
      ReportOwnPeak();
      return 0;
    }
    if (argc > 4) Fail("usage: bench_cli_md5 [folder] [rounds] [cold rounds]");
    const fs::path where = argc > 1 ? argv[1] : "/var/tmp";
    const int rounds = argc > 2 ? CountArgument(argv[2], "rounds", 1) : 5;
    const int coldRounds = argc > 3 ? CountArgument(argv[3], "cold rounds", 0) : 3;

    PrintMachine();
    const ScratchFolder scratch(where);
    std::vector<fs::path> files;
    std::vector<std::string> parvexArgs{PARVEX_CLI, "md5"}, md5sumArgs{"md5sum"};
    for (int n = 1; n <= kFiles; ++n) {
      files.push_back(scratch.Path() / ("file" + std::to_string(n) + ".bin"));
      WriteDataFile(files.back(), kFileBytes, uint64_t(n));
      parvexArgs.push_back(files.back().string());
      md5sumArgs.push_back(files.back().string());
    }
    SyncAll();
    if (Capture(parvexArgs) != Capture(md5sumArgs)) Fail("parvex-cli md5 and md5sum print different lines");

    std::printf("%d files of 512 MiB in %s (%s); medians; ratio = md5sum's median / parvex-cli's; "
                "goal: at least 1.8 on 2 cores\n",
                kFiles, where.c_str(), FileSystemName(where).c_str());
    const Times warm = Compare(parvexArgs, md5sumArgs, files, rounds, false);
    PrintComparison("parvex-cli md5 against md5sum, files in the page cache, " + std::to_string(rounds) + " rounds",
                    kFiles * kFileBytes, warm.parvex, "md5sum", warm.md5sum);
    if (coldRounds > 0) {
      const Times cold = Compare(parvexArgs, md5sumArgs, files, coldRounds, true);
      PrintComparison("parvex-cli md5 against md5sum, cold cache, " + std::to_string(coldRounds) + " rounds",
                      kFiles * kFileBytes, cold.parvex, "md5sum", cold.md5sum);
    }

    const long small = PeakKiB(scratch.Path(), kGiB);
    const long large = PeakKiB(scratch.Path(), 4 * kGiB);
    PrintPeaks("file hash (FileDigestStr)", small, large);
    PrintLoad();
    return 0;
  });
}
