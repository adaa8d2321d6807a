// `parvex-cli join` as a user meets it, the whole process from its start to
// its exit: the checked join (the set's checksum file beside its volumes)
// against `md5sum -c` of that file followed by `cat` of the volumes into a
// new file, and `join --no-check` against `cat` alone. Families of figures:
//
//   volumes  65,535 volumes of 1 KiB on tmpfs, joined on tmpfs; goals: each
//            ratio at least 0.5, each job's peak memory under 40 MiB.
//   big      21 volumes of 100 MiB (2 GiB). tmpfs to tmpfs: cat / --no-check
//            at least 1.0, md5sum -c + cat / checked at least 1.5. Disk to
//            disk, warm volumes, every clock stopped when the result is on
//            the disk: parvex-cli makes its own result durable, so cat's is
//            followed by `sync` of it; goals: --no-check / checked at least
//            0.85, cat + sync / checked 1.0, md5sum -c + cat + sync /
//            checked 1.3.
//   cold     disk to disk with the page cache emptied before each run, so
//            that the volumes are read from the disk (needs root).
//   memory   the peak memory of a checked join of sparse volumes of 1 GiB
//            and of 8 GiB in all on tmpfs, its result on the disk (8 GiB of
//            it would crowd tmpfs's memory): goal within 4 MiB, each under
//            64 MiB.
//
// Ratios are the other's median over Parvex's: above 1 when Parvex is
// faster. Peak memory is wait4's for each process.
//
// The sets are named as parvex-cli split names them (set.00001, ...), with
// md5sum's lines of their volumes as set.volumes.md5. Before the timed runs
// each parvex-cli must say that it checked the set. Before each run the
// result of the earlier run is removed and written back, the volumes are
// read into the page cache (or the cache is emptied) and memory is touched
// (see bench::TouchMemory). After each run the result is compared with the
// volumes, untimed.
//
//   bench_join [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
//              [rounds, default 3] [cold rounds, default 3; 0 skips]
//              [--only volumes|big|cold|memory] [--cli PATH] [--also PATH]
//
// --cli: the parvex-cli to measure (default: the one built with this
// benchmark); --also: a second one, e.g. an older build, as one more
// contender in the same rounds. A round runs each contender once; the order
// turns from round to round.
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int64_t kKiB = 1024;
constexpr long kVolumesPeakGoalKiB = 40 * 1024;
constexpr const char* kList = "set.volumes.md5";

std::vector<std::string> Names(const std::vector<fs::path>& files)
{
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(f.filename().string());
  return names;
}

// The set's checksum file beside its volumes, as a split writes it: md5sum's
// line of each volume. In a sparse set every volume but the last holds the
// same bytes, so md5sum reads only the first and the last.
void WriteChecksumFile(const std::vector<fs::path>& volumes, bool sparse)
{
  const fs::path folder = volumes.front().parent_path();
  std::vector<std::string> md5sum{"md5sum"};
  for (const std::string& name : Names(volumes)) md5sum.push_back(name);
  if (!sparse) {
    Run(InFolder(folder, md5sum), folder / kList);
    return;
  }
  const std::string full = Capture(InFolder(folder, {"md5sum", md5sum[1]})).substr(0, 32);
  std::string text;
  for (size_t i = 1; i + 1 < md5sum.size(); ++i) text += full + "  " + md5sum[i] + "\n";
  text += Capture(InFolder(folder, {"md5sum", md5sum.back()}));
  std::ofstream out(folder / kList, std::ios::binary);
  if (!(out << text)) Fail("cannot write " + (folder / kList).string());
}

// A set of bytes in all, in volumes of volumeBytes (split's size), in
// folder, with its checksum file.
std::vector<fs::path> MakeSet(const fs::path& folder, int64_t bytes, const std::string& volumeBytes)
{
  const fs::path source = folder / "source.bin";
  WriteDataFile(source, bytes, 1);
  Run({"split", "-b", volumeBytes, "-a", "5", "-d", "--numeric-suffixes=1", source.string(),
       (folder / "set.").string()});
  fs::remove(source);
  const std::vector<fs::path> volumes = FilesIn(folder);
  WriteChecksumFile(volumes, false);
  return volumes;
}

std::vector<std::string> ParvexJoinArgs(const Parvex& parvex, const fs::path& first, const fs::path& dest, bool check)
{
  // -q: no progress line, which would fill the benchmark's own output.
  std::vector<std::string> args{parvex.path, "join", first.string(), "-t", dest.string(), "-q"};
  if (!check) args.push_back("--no-check");
  return args;
}

// Fails unless parvex's join of volumes says that it checked them.
void ExpectChecked(const Parvex& parvex, const std::vector<fs::path>& volumes, const fs::path& dest)
{
  std::vector<std::string> args = ParvexJoinArgs(parvex, volumes.front(), dest, true);
  args.pop_back();  // -q, which keeps back the line of what the check found
  if (Capture(args).find("matched the checksum file") == std::string::npos)
    Fail(parvex.name + " join of " + volumes.front().string() + " does not check its volumes");
  fs::remove(dest);
}

void Compare(const std::vector<Parvex>& parvexes, const std::string& title, const std::vector<fs::path>& volumes,
             const fs::path& dest, int rounds, bool cold, bool durable, double uncheckedGoal, double catGoal,
             double md5sumGoal, long peakGoalKiB)
{
  const fs::path folder = volumes.front().parent_path();
  for (const Parvex& p : parvexes) ExpectChecked(p, volumes, dest);
  const auto prepare = [&] {
    fs::remove(dest);
    if (cold) {
      DropCaches();
    } else {
      for (const fs::path& v : volumes) ReadThrough(v);
    }
    Settle();
  };
  const auto check = [&dest, &volumes](const std::string& who) {
    return [&dest, &volumes, who] {
      if (!SameBytes(dest, volumes)) Fail(who + " wrote a wrong " + dest.string());
    };
  };
  std::vector<std::string> cat{"cat"};
  for (const std::string& name : Names(volumes)) cat.push_back(name);
  const std::string sync = durable ? " + sync" : "";
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    const std::string checked = p.name + " join", unchecked = p.name + " join --no-check";
    const std::vector<std::string> checkedArgs = ParvexJoinArgs(p, volumes.front(), dest, true);
    const std::vector<std::string> uncheckedArgs = ParvexJoinArgs(p, volumes.front(), dest, false);
    c.push_back({checked, [checkedArgs] { Run(checkedArgs); }, {}, check(checked)});
    c.push_back({unchecked, [uncheckedArgs] { Run(uncheckedArgs); }, {}, check(unchecked)});
  }
  const size_t peers = c.size();
  const auto catThenSync = [&] {
    Run(InFolder(folder, cat), dest);
    if (durable) Run({"sync", dest.string()});
  };
  c.push_back({"cat" + sync, catThenSync, {}, check("cat")});
  c.push_back({"md5sum -c + cat" + sync,
               [&] {
                 Run(InFolder(folder, {"md5sum", "-c", kList}), "/dev/null");
                 catThenSync();
               },
               {}, check("md5sum -c + cat")});
  Race(c, rounds, prepare);
  fs::remove(dest);
  int64_t bytes = 0;
  for (const fs::path& v : volumes) bytes += int64_t(fs::file_size(v));
  Report(title + ", " + std::to_string(rounds) + " rounds:", c, bytes);
  for (size_t i = 0; i < peers; i += 2) {
    if (durable) PrintRatio(c[i + 1].name + " / " + c[i].name, c, i, i + 1, uncheckedGoal);
    PrintRatio(c[peers].name + " / " + (durable ? c[i].name : c[i + 1].name), c, durable ? i : i + 1, peers,
               catGoal);
    PrintRatio(c[peers + 1].name + " / " + c[i].name, c, i, peers + 1, md5sumGoal);
  }
  if (peakGoalKiB > 0)
    for (size_t i = 0; i < peers; ++i) PrintPeak(c[i], peakGoalKiB);
}

// A scratch folder under where with a set of bytes in volumes of
// volumeBytes, and a place for the result.
struct Place {
  Place(const fs::path& where, int64_t bytes, const std::string& volumeBytes) : scratch(where)
  {
    fs::create_directory(scratch.Path() / "volumes");
    volumes = MakeSet(scratch.Path() / "volumes", bytes, volumeBytes);
    dest = scratch.Path() / "joined.bin";
  }
  std::string Where() const
  {
    return scratch.Path().parent_path().string() + " (" + FileSystemName(scratch.Path()) + ")";
  }

  ScratchFolder scratch;
  std::vector<fs::path> volumes;
  fs::path dest;
};

// The peak memory of a checked join of a sparse set of bytes in volumes of
// 100 MiB in a folder under tmpfs, its result in a folder under disk.
long SparsePeakKiB(const Parvex& parvex, const fs::path& tmpfs, const fs::path& disk, int64_t bytes)
{
  const ScratchFolder sources(tmpfs), outputs(disk);
  std::vector<fs::path> volumes;
  for (int64_t done = 0; done < bytes; done += 100 * kMiB) {
    char name[32];
    std::snprintf(name, sizeof name, "set.%05zu", volumes.size() + 1);
    volumes.push_back(sources.Path() / name);
    MakeSparseFile(volumes.back(), std::min(100 * kMiB, bytes - done));
  }
  WriteChecksumFile(volumes, true);
  const fs::path dest = outputs.Path() / "joined.bin";
  const long kib = PeakKiB([&] { Run(ParvexJoinArgs(parvex, volumes.front(), dest, true)); });
  if (!SameBytes(dest, volumes)) Fail(parvex.name + " join wrote a wrong " + dest.string());
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_join", [&] {
    const VolumeBenchmark b = ParseVolumeBenchmark(argc, argv, "bench_join", PARVEX_CLI);

    PrintMachine();
    const std::vector<Parvex> parvexes = ParvexBinaries(b.options);
    std::printf("medians; ratio = the other's median / Parvex's\n");
    if (b.options.Runs("volumes")) {
      const Place p(b.tmpfs, 65535 * kKiB, "1K");
      Compare(parvexes, "65,535 volumes of 1 KiB, tmpfs " + p.Where() + " -> tmpfs", p.volumes, p.dest, b.rounds, false,
              false, 0, 0.5, 0.5, kVolumesPeakGoalKiB);
    }
    if (b.options.Runs("big")) {
      const Place p(b.tmpfs, 2 * kGiB, "100M");
      Compare(parvexes, "21 volumes of 100 MiB, tmpfs " + p.Where() + " -> tmpfs", p.volumes, p.dest, b.rounds, false,
              false, 0, 1.0, 1.5, 0);
    }
    const bool cold = b.options.Runs("cold") && b.coldRounds > 0 && CanDropCaches();
    if (b.options.Runs("big") || cold) {
      const Place p(b.disk, 2 * kGiB, "100M");
      const std::string title = "21 volumes of 100 MiB, disk " + p.Where() + " -> disk";
      if (b.options.Runs("big"))
        Compare(parvexes, title + ", warm volumes, until the result is on the disk", p.volumes, p.dest, b.rounds, false,
                true, 0.85, 1.0, 1.3, 0);
      if (cold)
        Compare(parvexes, title + ", cold cache, until the result is on the disk", p.volumes, p.dest, b.coldRounds,
                true, true, 0, 0, 0, 0);
    }
    if (b.options.Runs("memory"))
      for (const Parvex& p : parvexes)
        PrintPeaks(p.name + " checked join", "1 GiB in all", SparsePeakKiB(p, b.tmpfs, b.disk, kGiB), "8 GiB in all",
                   SparsePeakKiB(p, b.tmpfs, b.disk, 8 * kGiB), 4096, 64 * 1024);
    PrintLoad();
    return 0;
  });
}
