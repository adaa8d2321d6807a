// The join job, which checks the volumes against the set's checksum file as
// it goes, against `md5sum -c` of that file followed by `cat`:
// engine::FindJoinSet, CheckJoinDestination and RunJoin called here, and
// md5sum -c and `cat` of the same 20 volumes of 100 MiB into a new file. A
// third contender is the engine's join with JoinCheck::Never (what join
// --no-check does): what the check costs. Three places: volumes and result on
// tmpfs, both on the disk, and volumes on tmpfs with the result on the disk.
//
// On tmpfs every clock stops when the job ends. When the result goes to the
// disk, Parvex's clock stops when RunJoin returns, and the result is on the
// disk by then, so it is set against md5sum -c and cat followed by `sync`;
// their time to cat's exit is shown beside it. A cold variant from disk to
// disk empties the page cache before each run, so that the volumes are read
// from the disk.
//
// Before each run the result of the earlier run is removed and written back,
// the volumes are read into the page cache (or the cache is emptied) and
// memory is touched (see bench::TouchMemory). After each run the result is
// compared with the volumes, untimed.
//
// Then the job's peak memory: a child that runs only the checking join, of
// sparse volumes of 1 GiB and of 8 GiB in all on tmpfs, its result written to
// the disk folder (8 GiB of it would crowd tmpfs's memory).
//
// Goals, medians of the ratio other / Parvex's checking join: md5sum -c +
// cat at least 1.5 from tmpfs to tmpfs and 1.3 from disk to disk, warm; the
// join that does not check at least 0.8 and 0.9 in the same places.
//
//   bench_join [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
//              [rounds, default 3] [cold rounds disk to disk, default 3; 0 skips]
//   bench_join --job FIRST RESULT   (the child: one checking join, then its
//                                    peak memory)
//
// A round runs each contender once; the order turns from round to round.
// The cold rounds need root.
#include "BenchSupport.h"

#include "engine/Join.h"
#include "engine/Volumes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kVolumes = 20;
constexpr int64_t kVolumeBytes = 100 * kMiB;

void ParvexJoin(const fs::path& first, const fs::path& dest, engine::JoinCheck check)
{
  const engine::JoinSet set = engine::FindJoinSet(first, check);
  if (set.Checked() != (check == engine::JoinCheck::IfListed))
    Fail("the join of " + first.string() + (set.Checked() ? " checks" : " does not check") + " its volumes");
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

fs::path ChecksumFile(const std::vector<fs::path>& volumes)
{
  return engine::ChecksumFileName(volumes.front().parent_path() / "set");
}

// The set's checksum file beside its first volume, as a split writes it:
// md5sum's line of each volume. In a sparse set every volume but the last
// holds the same bytes, so md5sum reads only the first and the last.
void WriteChecksumFile(const std::vector<fs::path>& volumes, bool sparse)
{
  const fs::path folder = volumes.front().parent_path();
  std::vector<std::string> md5sum{"md5sum"};
  for (const fs::path& v : volumes) md5sum.push_back(v.filename().string());
  if (!sparse) {
    Run(InFolder(folder, md5sum), ChecksumFile(volumes));
    return;
  }
  const std::string full = Capture(InFolder(folder, {"md5sum", md5sum[1]})).substr(0, 32);
  std::string text;
  for (size_t i = 1; i + 1 < md5sum.size(); ++i) text += full + "  " + md5sum[i] + "\n";
  text += Capture(InFolder(folder, {"md5sum", md5sum.back()}));
  std::ofstream out(ChecksumFile(volumes), std::ios::binary);
  if (!(out << text)) Fail("cannot write " + ChecksumFile(volumes).string());
}

void Compare(const std::string& place, const std::vector<fs::path>& volumes, const fs::path& dest, int rounds,
             bool cold, bool sync, double peerGoal, double uncheckedGoal)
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
  const auto check = [&](const std::string& who) {
    return [&dest, &volumes, who] {
      if (!SameBytes(dest, volumes)) Fail(who + " wrote a wrong " + dest.string());
    };
  };
  const fs::path list = ChecksumFile(volumes);
  std::vector<std::string> catArgs{"cat"};
  for (const fs::path& v : volumes) catArgs.push_back(v.string());
  std::vector<double> peerUntilExit;
  const std::string peer = sync ? "md5sum -c + cat + sync" : "md5sum -c + cat";
  std::vector<Contender> c = {
      {"Parvex, checked", [&] { ParvexJoin(volumes.front(), dest, engine::JoinCheck::IfListed); }, {},
       check("Parvex")},
      {"Parvex, JoinCheck::Never", [&] { ParvexJoin(volumes.front(), dest, engine::JoinCheck::Never); }, {},
       check("Parvex without its check")},
      {peer,
       [&] {
         peerUntilExit.push_back(Seconds([&] {
           Run(InFolder(list.parent_path(), {"md5sum", "-c", list.filename().string()}), "/dev/null");
           Run(catArgs, dest);
         }));
         if (sync) Run({"sync"});
       },
       {}, check("cat")},
  };
  Race(c, rounds, prepare);
  fs::remove(dest);
  std::vector<Contender> shown = c;
  if (sync) shown.push_back({"md5sum -c + cat, to cat's exit", {}, peerUntilExit});
  Report(place + ", " + std::to_string(rounds) + " rounds:", shown, kVolumes * kVolumeBytes);
  PrintRatio(peer + " / Parvex", c, 0, 2, peerGoal);
  PrintRatio("Parvex not checking / checking", c, 0, 1, uncheckedGoal);
}

long PeakKiB(const fs::path& volumesFolder, const fs::path& destFolder, int64_t bytes)
{
  const fs::path folder = volumesFolder / "volumes";
  fs::create_directory(folder);
  const std::vector<fs::path> set =
      MakeSet(folder, bytes, [](const fs::path& path, int64_t size, int) { MakeSparseFile(path, size); });
  WriteChecksumFile(set, true);
  const fs::path dest = destFolder / "joined.bin";
  const long kib = ChildPeakKiB({SelfPath(), "--job", set.front().string(), dest.string()});
  if (!SameBytes(dest, set)) Fail("the child wrote a wrong " + dest.string());
  fs::remove_all(folder);
  fs::remove(dest);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_join", [&] {
    if (argc == 4 && std::string(argv[1]) == "--job") {
      ParvexJoin(argv[2], argv[3], engine::JoinCheck::IfListed);
      ReportOwnPeak();
      return 0;
    }
    if (argc > 5) Fail("usage: bench_join [tmpfs folder] [disk folder] [rounds] [cold rounds]");
    const fs::path tmpfs = argc > 1 ? argv[1] : "/dev/shm";
    const fs::path disk = argc > 2 ? argv[2] : "/var/tmp";
    const int rounds = argc > 3 ? CountArgument(argv[3], "rounds", 1) : 3;
    const int coldRounds = argc > 4 ? CountArgument(argv[4], "cold rounds", 0) : 3;

    PrintMachine();
    std::printf("join of %d volumes of 100 MiB; medians; ratio = the other's median / Parvex's\n", kVolumes);
    const ScratchFolder onTmpfs(tmpfs), onDisk(disk);
    const auto data = [](const fs::path& path, int64_t size, int n) { WriteDataFile(path, size, uint64_t(n)); };
    fs::create_directory(onTmpfs.Path() / "volumes");
    fs::create_directory(onDisk.Path() / "volumes");
    const std::vector<fs::path> tmpfsSet = MakeSet(onTmpfs.Path() / "volumes", kVolumes * kVolumeBytes, data);
    const std::vector<fs::path> diskSet = MakeSet(onDisk.Path() / "volumes", kVolumes * kVolumeBytes, data);
    WriteChecksumFile(tmpfsSet, false);
    WriteChecksumFile(diskSet, false);
    const fs::path tmpfsDest = onTmpfs.Path() / "joined.bin", diskDest = onDisk.Path() / "joined.bin";
    const std::string tmpfsName = tmpfs.string() + " (" + FileSystemName(tmpfs) + ")";
    const std::string diskName = disk.string() + " (" + FileSystemName(disk) + ")";

    Compare("tmpfs " + tmpfsName + " -> tmpfs", tmpfsSet, tmpfsDest, rounds, false, false, 1.5, 0.8);
    Compare("disk " + diskName + " -> disk, warm volumes, until the result is on the disk", diskSet, diskDest, rounds,
            false, true, 1.3, 0.9);
    Compare("tmpfs -> disk " + diskName + ", until the result is on the disk", tmpfsSet, diskDest, rounds, false, true,
            0, 0);
    if (coldRounds > 0)
      Compare("disk " + diskName + " -> disk, cold cache, until the result is on the disk", diskSet, diskDest,
              coldRounds, true, true, 0, 0);

    const ScratchFolder sparse(tmpfs);
    const long small = PeakKiB(sparse.Path(), onDisk.Path(), kGiB);
    const long large = PeakKiB(sparse.Path(), onDisk.Path(), 8 * kGiB);
    PrintPeaks("checking join", small, large);
    PrintLoad();
    return 0;
  });
}
