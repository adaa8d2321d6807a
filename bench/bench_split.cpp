// `parvex-cli split` as a user meets it, the whole process from its start to
// its exit, against GNU split and against split followed by md5sum of its
// volumes (what the checksum file saves a user). Families of figures:
//
//   volumes  a file of 65,535 KiB into 65,535 volumes of 1 KiB on tmpfs:
//            split with checksums and split --no-checksums, each against
//            `split -b 1K -a 5 -d`; goals: each ratio at least 0.5, each
//            job's peak memory under 40 MiB.
//   big      2 GiB into 21 volumes of 100 MiB. On tmpfs, split with
//            checksums against `split -b 100M` (goal 1.0) and against
//            `split -b 100M` + md5sum (goal 1.5), and --no-checksums beside
//            it. On the disk, warm source, every clock stopped when the
//            volumes are on the disk: parvex-cli makes its own outputs
//            durable, so split's are followed by `sync` of its volumes;
//            goals 1.0 against split + sync, 1.3 against split + md5sum +
//            sync.
//   cold     the disk figures with the page cache emptied before each run,
//            so that the source is read from the disk (needs root).
//   memory   the peak memory of a split with checksums of a sparse 1 GiB and
//            8 GiB source on tmpfs, its volumes on the disk (8 GiB of them
//            would crowd tmpfs's memory): goal within 4 MiB, each under
//            64 MiB.
//
// Ratios are the other's median over Parvex's: above 1 when Parvex is
// faster. Peak memory is wait4's for each process.
//
// Before each run the outputs of the earlier runs are removed and written
// back, the source is read into the page cache (or the cache is emptied) and
// memory is touched (see bench::TouchMemory). After each run its volumes are
// compared with the source and its checksum file with md5sum's digests of
// the same volumes, untimed.
//
//   bench_split [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
//               [rounds, default 3] [cold rounds, default 3; 0 skips]
//               [--only volumes|big|cold|memory] [--cli PATH] [--also PATH]
//
// --cli: the parvex-cli to measure (default: the one built with this
// benchmark); --also: a second one, e.g. an older build, as one more
// contender in the same rounds. A round runs each contender once; the order
// turns from round to round.
#include "BenchSupport.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int64_t kKiB = 1024;
constexpr long kVolumesPeakGoalKiB = 40 * 1024;
// The list that md5sum writes beside split's volumes.
constexpr const char* kPeerList = "x.md5";

// The digests of a checksum list, in order: the first word of each line
// that is not a comment.
std::vector<std::string> ListedDigests(const fs::path& list)
{
  std::istringstream text(ReadText(list));
  std::vector<std::string> digests;
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line[0] != '#') digests.push_back(line.substr(0, line.find(' ')));
  return digests;
}

std::vector<std::string> NamesIn(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const fs::path& f : FilesIn(folder)) names.push_back(f.filename().string());
  return names;
}

// Runs head with the names of the files in folder after it, in that folder.
void RunOnFilesIn(const fs::path& folder, std::vector<std::string> head, const fs::path& stdoutTo = {})
{
  for (std::string& name : NamesIn(folder)) head.push_back(std::move(name));
  Run(InFolder(folder, head), stdoutTo);
}

// A source, a folder of outputs for each contender, and md5sum's digests of
// the source's volumes, which every list must hold.
class Place {
public:
  // A source of sourceBytes in a scratch folder under where; split is the
  // peer's command, less its source and prefix, that cuts it into volumes
  // of volumeBytes.
  Place(const fs::path& where, int64_t sourceBytes, int64_t volumeBytes, std::vector<std::string> split)
    : scratch_(where), source_(scratch_.Path() / "source.bin"), split_(std::move(split)),
      count_(size_t((sourceBytes + volumeBytes - 1) / volumeBytes))
  {
    WriteDataFile(source_, sourceBytes, 1);
    const fs::path first = Output("first");
    Split(first);
    RunOnFilesIn(first, {"md5sum"}, first / kPeerList);
    digests_ = ListedDigests(first / kPeerList);
    EmptyFolder(first);
  }

  const fs::path& Source() const { return source_; }
  const std::vector<std::string>& SplitCommand() const { return split_; }

  // A new folder for a contender's outputs.
  fs::path Output(const std::string& name)
  {
    outputs_.push_back(scratch_.Path() / name);
    fs::create_directory(outputs_.back());
    return outputs_.back();
  }

  // The peer's split of the source into folder.
  void Split(const fs::path& folder) const
  {
    std::vector<std::string> args = split_;
    args.push_back(source_.string());
    args.push_back((folder / "x").string());
    Run(args);
  }

  // The state each run starts from (see the head of the file).
  void Prepare(bool cold) const
  {
    for (const fs::path& f : outputs_) EmptyFolder(f);
    if (cold)
      DropCaches();
    else
      ReadThrough(source_);
    Settle();
  }

  // The files in folder must be the source's volumes, in the order of their
  // names, and list, unless empty, their checksum file.
  void Check(const std::string& who, const fs::path& folder, const fs::path& list) const
  {
    std::vector<fs::path> volumes = FilesIn(folder);
    if (!list.empty() && std::erase(volumes, list) != 1) Fail(who + " wrote no " + list.string());
    if (volumes.size() != count_ || !SameBytes(source_, volumes))
      Fail(who + " wrote wrong volumes in " + folder.string());
    if (!list.empty() && ListedDigests(list) != digests_) Fail(who + " listed wrong digests in " + list.string());
  }

private:
  ScratchFolder scratch_;
  fs::path source_;
  std::vector<std::string> split_;
  size_t count_;
  std::vector<fs::path> outputs_;
  std::vector<std::string> digests_;
};

std::vector<std::string> ParvexSplitArgs(const Parvex& parvex, const fs::path& source, const std::string& size,
                                         const fs::path& folder, bool checksums)
{
  // -q: no progress line, which would fill the benchmark's own output.
  std::vector<std::string> args{parvex.path, "split", source.string(), "-s", size, "-t", folder.string(), "-q"};
  if (!checksums) args.push_back("--no-checksums");
  return args;
}

Contender ParvexSplit(Place& place, const Parvex& parvex, const std::string& size, bool checksums)
{
  const fs::path out = place.Output(parvex.name + (checksums ? "" : "-no-checksums"));
  const std::vector<std::string> args = ParvexSplitArgs(parvex, place.Source(), size, out, checksums);
  const std::string name = parvex.name + " split" + (checksums ? "" : " --no-checksums");
  const fs::path list = checksums ? out / (place.Source().filename().string() + ".volumes.md5") : fs::path();
  return {name, [args] { Run(args); }, {}, [&place, name, out, list] { place.Check(name, out, list); }};
}

// The peer's split, then md5sum of its volumes when md5sum, then sync of all
// that it wrote when durable.
Contender PeerSplit(Place& place, bool md5sum, bool durable)
{
  std::string name;
  for (const std::string& word : place.SplitCommand()) name += (name.empty() ? "" : " ") + word;
  name += std::string(md5sum ? " + md5sum" : "") + (durable ? " + sync" : "");
  const fs::path out = place.Output(std::string("peer") + (md5sum ? "-md5sum" : ""));
  const fs::path list = md5sum ? out / kPeerList : fs::path();
  return {name,
          [&place, out, list, durable] {
            place.Split(out);
            if (!list.empty()) RunOnFilesIn(out, {"md5sum"}, list);
            if (durable) RunOnFilesIn(out, {"sync"});
          },
          {}, [&place, name, out, list] { place.Check(name, out, list); }};
}

void Volumes(const std::vector<Parvex>& parvexes, const fs::path& tmpfs, int rounds)
{
  Place place(tmpfs, 65535 * kKiB, kKiB, {"split", "-b", "1K", "-a", "5", "-d"});
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    c.push_back(ParvexSplit(place, p, "1K", true));
    c.push_back(ParvexSplit(place, p, "1K", false));
  }
  const size_t peer = c.size();
  c.push_back(PeerSplit(place, false, false));
  Race(c, rounds, [&] { place.Prepare(false); });
  Report("65,535 KiB into 65,535 volumes of 1 KiB, tmpfs " + tmpfs.string() + " (" + FileSystemName(tmpfs) + "), " +
             std::to_string(rounds) + " rounds:",
         c, 65535 * kKiB);
  for (size_t i = 0; i < peer; ++i) PrintRatio(c[peer].name + " / " + c[i].name, c, i, peer, 0.5);
  for (size_t i = 0; i < peer; ++i) PrintPeak(c[i], kVolumesPeakGoalKiB);
}

// 2 GiB into 100 MiB volumes in where: on tmpfs (durable false) or on the
// disk, each clock stopped when the volumes are on it.
void Big(const std::vector<Parvex>& parvexes, const std::string& title, const fs::path& where, int rounds, bool cold,
         bool durable)
{
  Place place(where, 2 * kGiB, 100 * kMiB, {"split", "-b", "100M"});
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    c.push_back(ParvexSplit(place, p, "100M", true));
    if (!durable) c.push_back(ParvexSplit(place, p, "100M", false));
  }
  const size_t split = c.size();
  c.push_back(PeerSplit(place, false, durable));
  c.push_back(PeerSplit(place, true, durable));
  Race(c, rounds, [&] { place.Prepare(cold); });
  Report("2 GiB into 21 volumes of 100 MiB, " + title + ", " + where.string() + " (" + FileSystemName(where) +
             "), " + std::to_string(rounds) + " rounds:",
         c, 2 * kGiB);
  for (size_t i = 0; i < split; ++i) {
    if (c[i].name.ends_with("--no-checksums")) {
      PrintRatio(c[i].name + " / " + c[i - 1].name, c, i - 1, i, 0);
      continue;
    }
    PrintRatio(c[split].name + " / " + c[i].name, c, i, split, cold ? 0 : 1.0);
    PrintRatio(c[split + 1].name + " / " + c[i].name, c, i, split + 1, cold ? 0 : durable ? 1.3 : 1.5);
  }
}

// The peak memory of a split with checksums of a sparse source of bytes.
long SparsePeakKiB(const Parvex& parvex, const fs::path& tmpfs, const fs::path& disk, int64_t bytes)
{
  const ScratchFolder sources(tmpfs), outputs(disk);
  const fs::path source = sources.Path() / "sparse.bin";
  MakeSparseFile(source, bytes);
  const long kib = PeakKiB([&] { Run(ParvexSplitArgs(parvex, source, "100M", outputs.Path(), true)); });
  std::vector<fs::path> volumes = FilesIn(outputs.Path());
  if (std::erase(volumes, outputs.Path() / "sparse.bin.volumes.md5") != 1 || !SameBytes(source, volumes))
    Fail(parvex.name + " split " + source.string() + " wrongly");
  return kib;
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_split", [&] {
    const VolumeBenchmark b = ParseVolumeBenchmark(argc, argv, "bench_split", PARVEX_CLI);

    PrintMachine();
    const std::vector<Parvex> parvexes = ParvexBinaries(b.options);
    std::printf("medians; ratio = the other's median / Parvex's\n");
    if (b.options.Runs("volumes")) Volumes(parvexes, b.tmpfs, b.rounds);
    if (b.options.Runs("big")) {
      Big(parvexes, "tmpfs", b.tmpfs, b.rounds, false, false);
      Big(parvexes, "disk, warm source, until the volumes are on the disk", b.disk, b.rounds, false, true);
    }
    if (b.options.Runs("cold") && b.coldRounds > 0 && CanDropCaches())
      Big(parvexes, "disk, cold cache, until the volumes are on the disk", b.disk, b.coldRounds, true, true);
    if (b.options.Runs("memory"))
      for (const Parvex& p : parvexes)
        PrintPeaks(p.name + " split with checksums", "1 GiB source", SparsePeakKiB(p, b.tmpfs, b.disk, kGiB),
                   "8 GiB source", SparsePeakKiB(p, b.tmpfs, b.disk, 8 * kGiB), 4096, 64 * 1024);
    PrintLoad();
    return 0;
  });
}
