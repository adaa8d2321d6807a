// The split job, which writes the set's checksum file as it goes, against GNU
// split followed by md5sum: engine::PlanSplit and RunSplit called here, with
// 100 MB volumes (MiB, as Parvex counts them), and `split -b 100M` of the
// same 2 GiB source into another folder of the same file system, then
// `md5sum` of its volumes into a file beside them. A third contender is the
// engine's split without the checksum file (what split --no-checksums does):
// what the checksums cost.
//
// On tmpfs every clock stops when the job ends. On the disk Parvex's clock
// stops when RunSplit returns, and its volumes are on the disk by then, so
// it is set against split and md5sum followed by `sync`; their time to
// md5sum's exit (the volumes still in the page cache) is shown beside it. A
// cold variant on the disk empties the page cache before each run, so that
// the source is read from the disk.
//
// Before each run the outputs of the earlier runs are removed and written
// back, the source is read into the page cache (or the cache is emptied) and
// memory is touched (see bench::TouchMemory). After each run its volumes are
// compared with the source and its checksum file with md5sum's digests of
// the same volumes, untimed.
//
// Then the job's peak memory: a child that runs only the split with
// checksums, of a sparse 1 GiB and 8 GiB source on tmpfs, its volumes written
// to the disk folder (8 GiB of them would crowd tmpfs's memory).
//
// Goals, medians of the ratio other / Parvex with checksums: split + md5sum
// at least 1.5 on tmpfs and 1.3 on the disk; the split without checksums at
// least 0.8 on tmpfs and 0.9 on the disk.
//
//   bench_split [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
//               [rounds, default 3] [cold rounds on the disk, default 3; 0 skips]
//   bench_split --job SOURCE FOLDER   (the child: one split, then its peak memory)
//
// A round runs each contender once; the order turns from round to round.
// The cold rounds need root.
#include "BenchSupport.h"

#include "engine/ChecksumFile.h"
#include "engine/Split.h"
#include "engine/Volumes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int64_t kSourceBytes = 2 * kGiB;
constexpr int64_t kVolumeBytes = 100 * kMiB;
// The list that md5sum writes beside split's volumes.
constexpr const char* kPeerList = "x.md5";

void ParvexSplit(const fs::path& source, const fs::path& folder, bool checksums)
{
  engine::SplitSettings settings{false, "100", "MB", ""};
  settings.checksums = checksums;
  const engine::SplitPlan plan = engine::PlanSplit(source, folder, settings);
  if (plan.volumeSize != kVolumeBytes) Fail("Parvex's 100 MB are not 100 MiB");
  const auto noProgress = [](const engine::Progress&) {};
  if (engine::RunSplit(plan, noProgress, [] { return false; }) != engine::Outcome::Done)
    Fail("the split was cancelled");
}

void SplitThenMd5sum(const fs::path& source, const fs::path& folder)
{
  Run({"split", "-b", "100M", source.string(), (folder / "x").string()});
  std::vector<std::string> md5sum{"md5sum"};
  for (const fs::path& v : FilesIn(folder)) md5sum.push_back(v.filename().string());
  Run(InFolder(folder, md5sum), folder / kPeerList);
}

std::vector<TDigest> ListedDigests(const fs::path& list)
{
  std::ifstream in(list, std::ios::binary);
  engine::ChecksumReader reader([&in](char* buffer, size_t size) { return size_t(in.read(buffer, std::streamsize(size)).gcount()); });
  std::vector<TDigest> digests;
  while (const std::optional<engine::ChecksumEntry> e = reader.Next()) digests.push_back(e->digest);
  if (reader.BadLines() > 0) Fail(list.string() + " has improperly formatted lines");
  return digests;
}

// The files in folder must be the source's volumes, in the order of their
// names, and list, unless empty, their checksum file: one digest for each,
// the same as expected unless that is empty.
void CheckVolumes(const std::string& who, const fs::path& source, const fs::path& folder, const fs::path& list,
                  const std::vector<TDigest>& expected)
{
  std::vector<fs::path> volumes = FilesIn(folder);
  if (!list.empty() && std::erase(volumes, list) != 1) Fail(who + " wrote no " + list.string());
  const size_t count = size_t((fs::file_size(source) + kVolumeBytes - 1) / kVolumeBytes);
  if (volumes.size() != count || !SameBytes(source, volumes)) Fail(who + " wrote wrong volumes in " + folder.string());
  if (list.empty()) return;
  const std::vector<TDigest> listed = ListedDigests(list);
  if (listed.size() != count || (!expected.empty() && listed != expected))
    Fail(who + " listed wrong digests in " + list.string());
}

fs::path ParvexList(const fs::path& source, const fs::path& folder)
{
  return engine::ChecksumFileName(folder / source.filename());
}

// A source and a folder of outputs for each contender, and md5sum's digests
// of the source's volumes, which every list must hold.
struct Place {
  explicit Place(const fs::path& where) : scratch(where)
  {
    source = scratch.Path() / "source.bin";
    parvexOut = scratch.Path() / "parvex";
    plainOut = scratch.Path() / "parvex-no-checksums";
    peerOut = scratch.Path() / "split";
    for (const fs::path& f : {parvexOut, plainOut, peerOut}) fs::create_directory(f);
    WriteDataFile(source, kSourceBytes, 1);
    SplitThenMd5sum(source, peerOut);
    digests = ListedDigests(peerOut / kPeerList);
  }

  // The state each run starts from (see the head of the file).
  void Prepare(bool cold) const
  {
    for (const fs::path& f : {parvexOut, plainOut, peerOut}) EmptyFolder(f);
    if (cold)
      DropCaches();
    else
      ReadThrough(source);
    Settle();
  }

  ScratchFolder scratch;
  fs::path source, parvexOut, plainOut, peerOut;
  std::vector<TDigest> digests;
};

void Measure(const std::string& label, const fs::path& where, int rounds, bool cold, bool durable,
             double peerGoal, double plainGoal)
{
  const Place p(where);
  std::vector<double> peerUntilExit;
  const std::string peer = durable ? "split + md5sum + sync" : "split + md5sum";
  std::vector<Contender> c = {
      {"Parvex, checksums", [&] { ParvexSplit(p.source, p.parvexOut, true); }, {},
       [&] { CheckVolumes("Parvex", p.source, p.parvexOut, ParvexList(p.source, p.parvexOut), p.digests); }},
      {"Parvex, no checksums", [&] { ParvexSplit(p.source, p.plainOut, false); }, {},
       [&] { CheckVolumes("Parvex without checksums", p.source, p.plainOut, {}, {}); }},
      {peer,
       [&] {
         peerUntilExit.push_back(Seconds([&] { SplitThenMd5sum(p.source, p.peerOut); }));
         if (durable) Run({"sync"});
       },
       {}, [&] { CheckVolumes("split", p.source, p.peerOut, p.peerOut / kPeerList, p.digests); }},
  };
  Race(c, rounds, [&] { p.Prepare(cold); });
  std::vector<Contender> shown = c;
  if (durable) shown.push_back({"split + md5sum, to md5sum's exit", {}, peerUntilExit});
  Report(label + ", " + std::to_string(rounds) + " rounds:", shown, kSourceBytes);
  PrintRatio(peer + " / Parvex", c, 0, 2, peerGoal);
  PrintRatio("Parvex without checksums / with", c, 0, 1, plainGoal);
}

long PeakKiB(const fs::path& sourceFolder, const fs::path& outFolder, int64_t bytes)
{
  const fs::path source = sourceFolder / "sparse.bin";
  const fs::path out = outFolder / "volumes";
  MakeSparseFile(source, bytes);
  fs::create_directory(out);
  const long kib = ChildPeakKiB({SelfPath(), "--job", source.string(), out.string()});
  CheckVolumes("the child", source, out, ParvexList(source, out), {});
  fs::remove_all(out);
  fs::remove(source);
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_split", [&] {
    if (argc == 4 && std::string(argv[1]) == "--job") {
      ParvexSplit(argv[2], argv[3], true);
      ReportOwnPeak();
      return 0;
    }
    if (argc > 5) Fail("usage: bench_split [tmpfs folder] [disk folder] [rounds] [cold rounds]");
    const fs::path tmpfs = argc > 1 ? argv[1] : "/dev/shm";
    const fs::path disk = argc > 2 ? argv[2] : "/var/tmp";
    const int rounds = argc > 3 ? CountArgument(argv[3], "rounds", 1) : 3;
    const int coldRounds = argc > 4 ? CountArgument(argv[4], "cold rounds", 0) : 3;

    PrintMachine();
    std::printf("split of a 2 GiB source into 100 MiB volumes; medians; ratio = the other's median / Parvex's\n");
    const std::string diskName = "disk " + disk.string() + " (" + FileSystemName(disk) + ")";
    Measure("tmpfs " + tmpfs.string() + " (" + FileSystemName(tmpfs) + "), until the job ends", tmpfs, rounds, false,
            false, 1.5, 0.8);
    Measure(diskName + ", warm source, until the volumes are on the disk", disk, rounds, false, true, 1.3, 0.9);
    if (coldRounds > 0)
      Measure(diskName + ", cold cache, until the volumes are on the disk", disk, coldRounds, true, true, 0, 0);

    const ScratchFolder sources(tmpfs), outputs(disk);
    const long small = PeakKiB(sources.Path(), outputs.Path(), kGiB);
    const long large = PeakKiB(sources.Path(), outputs.Path(), 8 * kGiB);
    PrintPeaks("split with checksums", small, large);
    PrintLoad();
    return 0;
  });
}
