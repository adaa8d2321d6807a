// The join job against cat: engine::FindJoinSet, CheckJoinDestination and
// RunJoin called here, and `cat` of the same 20 volumes of 100 MiB into a new
// file. Three places: volumes and result on tmpfs, both on the disk, and
// volumes on tmpfs with the result on the disk.
//
// On tmpfs both clocks stop when the job ends. When the result goes to the
// disk, Parvex's clock stops when RunJoin returns, and the result is on the
// disk by then, so it is set against `cat` followed by `sync`; cat's time to
// its exit is shown beside it for comparison. A cold variant from disk to
// disk empties the page cache before each run, so that the volumes are read
// from the disk.
//
// Before each run the result of the earlier run is removed and written back,
// the volumes are read into the page cache (or the cache is emptied) and
// memory is touched (see bench::TouchMemory). After each run the result is
// compared with the volumes, untimed.
//
// Then the job's peak memory: a child that runs only the join, of sparse
// volumes of 1 GiB and of 4 GiB in all, on tmpfs.
//
//   bench_join [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
//              [rounds, default 5] [cold rounds disk to disk, default 3; 0 skips]
//   bench_join --job FIRST RESULT   (the child: one join, then its peak memory)
//
// A round runs each contender once; the order alternates from round to
// round. The cold rounds need root.
#include "BenchSupport.h"

#include "engine/Join.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kVolumes = 20;
constexpr int64_t kVolumeBytes = 100 * kMiB;

void ParvexJoin(const fs::path& first, const fs::path& dest)
{
  const engine::JoinSet set = engine::FindJoinSet(first);
  engine::CheckJoinDestination(set, dest);
  const auto noProgress = [](const engine::Progress&) {};
  if (engine::RunJoin(set, dest, noProgress, [] { return false; }) != engine::Outcome::Done)
    Fail("the join was cancelled");
}

// Volumes of a set in folder, as a split names them, with bytes in all; each
// is filled by make.
std::vector<fs::path> MakeSet(const fs::path& folder, int64_t bytes, void (*make)(const fs::path&, int64_t, int))
{
  std::vector<fs::path> volumes;
  for (int64_t done = 0; done < bytes; done += kVolumeBytes) {
    char name[32];
    std::snprintf(name, sizeof name, "set.%05zu", volumes.size() + 1);
    volumes.push_back(folder / name);
    make(volumes.back(), std::min(kVolumeBytes, bytes - done), int(volumes.size()));
  }
  return volumes;
}

struct Times {
  std::vector<double> parvex, cat, catSync;
};

Times Compare(const std::vector<fs::path>& volumes, const fs::path& dest, int rounds, bool cold, bool sync)
{
  const auto prepare = [&] {
    fs::remove(dest);
    if (cold) {
      DropCaches();
    } else {
      for (const fs::path& v : volumes) ReadThrough(v);
    }
    Settle();
  };
  Times t;
  const auto parvex = [&] {
    prepare();
    t.parvex.push_back(Seconds([&] { ParvexJoin(volumes.front(), dest); }));
    if (!SameBytes(dest, volumes)) Fail("Parvex wrote a wrong " + dest.string());
  };
  std::vector<std::string> catArgs{"cat"};
  for (const fs::path& v : volumes) catArgs.push_back(v.string());
  const auto cat = [&] {
    prepare();
    double untilExit = 0;
    t.catSync.push_back(Seconds([&] {
      untilExit = Seconds([&] { Run(catArgs, dest); });
      if (sync) Run({"sync"});
    }));
    t.cat.push_back(untilExit);
    if (!SameBytes(dest, volumes)) Fail("cat wrote a wrong " + dest.string());
  };
  Alternate(rounds, parvex, cat);
  fs::remove(dest);
  return t;
}

void Report(const std::string& place, const Times& t, bool sync)
{
  constexpr int64_t bytes = kVolumes * kVolumeBytes;
  if (!sync) {
    PrintComparison(place + ", until the job ends", bytes, t.parvex, "cat", t.cat);
    return;
  }
  PrintComparison(place + ": until the result is on the disk", bytes, t.parvex, "cat + sync", t.catSync);
  PrintComparison(place + ": Parvex's return against cat's exit, cat's result not yet on the disk", bytes, t.parvex,
                  "cat", t.cat);
}

long PeakKiB(const fs::path& folder, int64_t bytes)
{
  const fs::path volumes = folder / "volumes";
  fs::create_directory(volumes);
  const std::vector<fs::path> set =
      MakeSet(volumes, bytes, [](const fs::path& path, int64_t size, int) { MakeSparseFile(path, size); });
  const fs::path dest = folder / "joined.bin";
  const long kib = ChildPeakKiB({SelfPath(), "--job", set.front().string(), dest.string()});
  if (!SameBytes(dest, set)) Fail("the child wrote a wrong " + dest.string());
  fs::remove_all(volumes);
  fs::remove(dest);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_join", [&] {
    if (argc == 4 && std::string(argv[1]) == "--job") {
      ParvexJoin(argv[2], argv[3]);
      ReportOwnPeak();
      return 0;
    }
    if (argc > 5) Fail("usage: bench_join [tmpfs folder] [disk folder] [rounds] [cold rounds]");
    const fs::path tmpfs = argc > 1 ? argv[1] : "/dev/shm";
    const fs::path disk = argc > 2 ? argv[2] : "/var/tmp";
    const int rounds = argc > 3 ? CountArgument(argv[3], "rounds", 1) : 5;
    const int coldRounds = argc > 4 ? CountArgument(argv[4], "cold rounds", 0) : 3;

    PrintMachine();
    std::printf("join of %d volumes of 100 MiB; medians of %d rounds (cold: %d); "
                "ratio = the other's median / Parvex's\n",
                kVolumes, rounds, coldRounds);
    const ScratchFolder onTmpfs(tmpfs), onDisk(disk);
    const auto data = [](const fs::path& path, int64_t size, int n) { WriteDataFile(path, size, uint64_t(n)); };
    fs::create_directory(onTmpfs.Path() / "volumes");
    fs::create_directory(onDisk.Path() / "volumes");
    const std::vector<fs::path> tmpfsSet = MakeSet(onTmpfs.Path() / "volumes", kVolumes * kVolumeBytes, data);
    const std::vector<fs::path> diskSet = MakeSet(onDisk.Path() / "volumes", kVolumes * kVolumeBytes, data);
    const fs::path tmpfsDest = onTmpfs.Path() / "joined.bin", diskDest = onDisk.Path() / "joined.bin";
    const std::string tmpfsName = tmpfs.string() + " (" + FileSystemName(tmpfs) + ")";
    const std::string diskName = disk.string() + " (" + FileSystemName(disk) + ")";

    Report("tmpfs " + tmpfsName + " -> tmpfs", Compare(tmpfsSet, tmpfsDest, rounds, false, false), false);
    Report("disk " + diskName + " -> disk, warm volumes", Compare(diskSet, diskDest, rounds, false, true), true);
    Report("tmpfs -> disk " + diskName, Compare(tmpfsSet, diskDest, rounds, false, true), true);
    if (coldRounds > 0)
      Report("disk " + diskName + " -> disk, cold cache", Compare(diskSet, diskDest, coldRounds, true, true), true);

    const ScratchFolder scratch(tmpfs);
    const long small = PeakKiB(scratch.Path(), kGiB);
    const long large = PeakKiB(scratch.Path(), 4 * kGiB);
    PrintPeaks("join", small, large);
    PrintLoad();
    return 0;
  });
}
