// The split job against GNU split: engine::PlanSplit and RunSplit called
// here, with 100 MB volumes (MiB, as Parvex counts them), and
// `split -b 100M` of the same 2 GiB source into another folder of the same
// file system.
//
// On tmpfs both clocks stop when the job ends. On the disk Parvex's clock
// stops when RunSplit returns, and its volumes are on the disk by then, so
// it is set against `split` followed by `sync`; split's time to its exit (its
// volumes still in the page cache) is shown beside it for comparison. A cold
// variant on the disk empties the page cache before each run, so that the
// source is read from the disk.
//
// Before each run the outputs of the earlier runs are removed and written
// back, the source is read into the page cache (or the cache is emptied) and
// memory is touched (see bench::TouchMemory). After each run its volumes are
// compared with the source, untimed.
//
// Then the job's peak memory: a child that runs only the split, of a sparse
// 1 GiB and 4 GiB source on tmpfs.
//
//   bench_split [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
//               [rounds, default 5] [cold rounds on the disk, default 3; 0 skips]
//   bench_split --job SOURCE FOLDER   (the child: one split, then its peak memory)
//
// A round runs each contender once; the order alternates from round to
// round. The cold rounds need root.
#include "BenchSupport.h"

#include "engine/Split.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int64_t kSourceBytes = 2 * kGiB;
constexpr int64_t kVolumeBytes = 100 * kMiB;

void ParvexSplit(const fs::path& source, const fs::path& folder)
{
  const engine::SplitPlan plan = engine::PlanSplit(source, folder, {false, "100", "MB", ""});
  if (plan.volumeSize != kVolumeBytes) Fail("Parvex's 100 MB are not 100 MiB");
  const auto noProgress = [](const engine::Progress&) {};
  if (engine::RunSplit(plan, noProgress, [] { return false; }) != engine::Outcome::Done)
    Fail("the split was cancelled");
}

// The files in folder must be the source's volumes, in the order of their
// names.
void CheckVolumes(const std::string& who, const fs::path& source, const fs::path& folder)
{
  const std::vector<fs::path> volumes = FilesIn(folder);
  const size_t expected = size_t((fs::file_size(source) + kVolumeBytes - 1) / kVolumeBytes);
  if (volumes.size() != expected || !SameBytes(source, volumes))
    Fail(who + " wrote wrong volumes in " + folder.string());
}

// A source and a folder of outputs for each contender.
struct Place {
  explicit Place(const fs::path& where) : scratch(where)
  {
    source = scratch.Path() / "source.bin";
    parvexOut = scratch.Path() / "parvex";
    splitOut = scratch.Path() / "split";
    fs::create_directory(parvexOut);
    fs::create_directory(splitOut);
    WriteDataFile(source, kSourceBytes, 1);
  }

  // The state each run starts from (see the head of the file).
  void Prepare(bool cold) const
  {
    EmptyFolder(parvexOut);
    EmptyFolder(splitOut);
    if (cold)
      DropCaches();
    else
      ReadThrough(source);
    Settle();
  }

  ScratchFolder scratch;
  fs::path source, parvexOut, splitOut;
};

struct Times {
  std::vector<double> parvex, split, splitSync;
};

Times Compare(const Place& place, int rounds, bool cold, bool sync)
{
  Times t;
  const auto parvex = [&] {
    place.Prepare(cold);
    t.parvex.push_back(Seconds([&] { ParvexSplit(place.source, place.parvexOut); }));
    CheckVolumes("Parvex", place.source, place.parvexOut);
  };
  const auto split = [&] {
    place.Prepare(cold);
    double untilExit = 0;
    const std::vector<std::string> args{"split", "-b", "100M", place.source.string(), (place.splitOut / "x").string()};
    t.splitSync.push_back(Seconds([&] {
      untilExit = Seconds([&] { Run(args); });
      if (sync) Run({"sync"});
    }));
    t.split.push_back(untilExit);
    CheckVolumes("split", place.source, place.splitOut);
  };
  Alternate(rounds, parvex, split);
  return t;
}

void MeasureTmpfs(const fs::path& where, int rounds)
{
  const Place place(where);
  const Times t = Compare(place, rounds, false, false);
  PrintComparison("tmpfs " + where.string() + " (" + FileSystemName(where) + "), until the job ends", kSourceBytes,
                  t.parvex, "split", t.split);
}

void MeasureDisk(const fs::path& where, int rounds, bool cold)
{
  const Place place(where);
  const Times t = Compare(place, rounds, cold, true);
  const std::string label = "disk " + where.string() + " (" + FileSystemName(where) + "), " +
                            (cold ? "cold cache" : "warm source") + ", " + std::to_string(rounds) + " rounds";
  PrintComparison(label + ": until the volumes are on the disk", kSourceBytes, t.parvex, "split + sync",
                  t.splitSync);
  PrintComparison(label + ": Parvex's return against split's exit, volumes of split not yet on the disk",
                  kSourceBytes, t.parvex, "split", t.split);
}

long PeakKiB(const fs::path& folder, int64_t bytes)
{
  const fs::path source = folder / "sparse.bin";
  const fs::path out = folder / "volumes";
  MakeSparseFile(source, bytes);
  fs::create_directory(out);
  const long kib = ChildPeakKiB({SelfPath(), "--job", source.string(), out.string()});
  CheckVolumes("the child", source, out);
  fs::remove_all(out);
  fs::remove(source);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_split", [&] {
    if (argc == 4 && std::string(argv[1]) == "--job") {
      ParvexSplit(argv[2], argv[3]);
      ReportOwnPeak();
      return 0;
    }
    if (argc > 5) Fail("usage: bench_split [tmpfs folder] [disk folder] [rounds] [cold rounds]");
    const fs::path tmpfs = argc > 1 ? argv[1] : "/dev/shm";
    const fs::path disk = argc > 2 ? argv[2] : "/var/tmp";
    const int rounds = argc > 3 ? CountArgument(argv[3], "rounds", 1) : 5;
    const int coldRounds = argc > 4 ? CountArgument(argv[4], "cold rounds", 0) : 3;

    PrintMachine();
    std::printf("split of a 2 GiB source into 100 MiB volumes; medians; ratio = the other's median / Parvex's\n");
    MeasureTmpfs(tmpfs, rounds);
    MeasureDisk(disk, rounds, false);
    if (coldRounds > 0) MeasureDisk(disk, coldRounds, true);

    const ScratchFolder scratch(tmpfs);
    const long small = PeakKiB(scratch.Path(), kGiB);
    const long large = PeakKiB(scratch.Path(), 4 * kGiB);
    PrintPeaks("split", small, large);
    PrintLoad();
    return 0;
  });
}
