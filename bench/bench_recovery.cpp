// parvex-cli with its recovery files against par2cmdline, on tmpfs: a file
// cut into volumes of 100 MiB (the last shorter), recovery data for one
// volume on both sides (`parvex-cli split -r 1`; `split` then `par2 create
// -s<a quarter volume> -c4`). Families of figures:
//
//   rebuild  the 6th volume lost: `parvex-cli join` against `par2 repair`
//            then `cat` of the volumes; goals: ratio at least 12, Parvex's
//            peak memory under 300 MiB.
//   reads    the bytes that a join reads from the volumes, the recovery
//            files and its own result (under its name or a temporary name
//            that begins with it), counted by strace (every read, pread,
//            copy_file_range and splice on a descriptor of one of them), of
//            an intact set, of one with one byte of the 6th volume flipped
//            and of one without that volume; goals: all of it at most once
//            the set's bytes intact, twice damaged.
//   beside   an intact checked join with the recovery files beside the
//            volumes against the same join without them; goal at least 0.95.
//   verify   `parvex-cli verify` against `par2 verify` of an intact set;
//            goal at least 20.
//   ceiling  what a rebuilding join cannot do without: `cat` of the intact
//            volumes into a file, their MD5s (`md5sum`, and `parvex-cli
//            md5`, whose lanes take several volumes at once), the GF(2^16)
//            products of the rebuild (intact slices times lost slices of
//            Parvex's slice size, read from `par2 verify` of its files),
//            timed on one core in the cache and scaled. With rebuild, the
//            ratio that a join taking that CPU time as its wall time would
//            reach, and how much of it Parvex's reaches.
//
// Ratios are the other's median over Parvex's: above 1 when Parvex is
// faster. Only the join, repair or verify is timed; before each run the set
// is made as the case needs (the lost volume removed or put back from a kept
// copy), what the earlier run left is removed, and memory is touched (see
// bench::TouchMemory). After each join or repair the result is compared with
// the file, untimed.
//
//   bench_recovery [tmpfs folder, default /dev/shm] [MiB, default 1024]
//                  [volume MiB, default 100] [rounds, default 3]
//                  [--only rebuild|reads|beside|verify|ceiling]
//                  [--cli PATH] [--also PATH]
#include "BenchSupport.h"

#include "engine/recovery/Gf16.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int kLost = 6;  // the volume that the cases lose or damage
constexpr long kRebuildPeakGoalKiB = 300 * 1024;

std::string VolumeName(int number)
{
  char name[32];
  std::snprintf(name, sizeof name, "f.%05d", number);
  return name;
}

// The file, its two sets and a kept copy of the lost volume, in a scratch
// folder: parvex/ as `parvex-cli split -r 1` made it, par2/ as `split` and
// `par2 create` made it, bare/ the volumes and checksum file of parvex/
// without its recovery files.
class Sets {
public:
  Sets(const fs::path& tmpfs, const Parvex& parvex, int64_t bytes, int64_t volumeBytes) : scratch_(tmpfs)
  {
    const fs::path& root = scratch_.Path();
    source_ = root / "f";
    WriteDataFile(source_, bytes, 1);
    const std::string size = std::to_string(volumeBytes / kMiB) + "M";
    for (const char* folder : {"parvex", "par2", "bare", "trace"}) fs::create_directory(root / folder);
    Run({parvex.path, "split", source_.string(), "-s", size, "-r", "1", "-t", ParvexFolder().string(), "-q"});
    Run({"split", "-b", size, "-a", "5", "-d", "--numeric-suffixes=1", source_.string(), (Par2Folder() / "f.").string()});
    for (const fs::path& v : FilesIn(Par2Folder())) volumes_.push_back(v.filename().string());
    if (volumes_.size() < size_t(kLost)) Fail("the cases lose volume " + std::to_string(kLost) + " of a set of " +
                                              std::to_string(volumes_.size()) + ": give more MiB or smaller volumes");
    std::vector<std::string> create{"par2", "create", "-q", "-q", "-s" + std::to_string(volumeBytes / 4), "-c4",
                                    "f.par2"};
    create.insert(create.end(), volumes_.begin(), volumes_.end());
    Run(InFolder(Par2Folder(), create));
    for (const std::string& v : volumes_)
      if (!SameBytes(ParvexFolder() / v, {Par2Folder() / v})) Fail("parvex-cli split and split cut " + v + " apart");
    for (const fs::path& f : FilesIn(ParvexFolder()))
      if (f.extension() != ".par2") fs::create_hard_link(f, BareFolder() / f.filename());
    fs::copy_file(Par2Folder() / VolumeName(kLost), Kept());
    for (const fs::path& folder : {ParvexFolder(), Par2Folder(), BareFolder()}) made_[folder] = FilesIn(folder);
  }

  fs::path ParvexFolder() const { return scratch_.Path() / "parvex"; }
  fs::path Par2Folder() const { return scratch_.Path() / "par2"; }
  fs::path BareFolder() const { return scratch_.Path() / "bare"; }
  fs::path TraceFolder() const { return scratch_.Path() / "trace"; }
  fs::path Out() const { return scratch_.Path() / "out"; }
  fs::path Kept() const { return scratch_.Path() / "kept"; }
  const std::vector<std::string>& Volumes() const { return volumes_; }
  int64_t Bytes() const { return int64_t(fs::file_size(source_)); }

  // Every folder as it was made, without the lost volume in parvex/ and
  // par2/, and no result.
  void Lose()
  {
    fs::remove(Out());
    for (const auto& [folder, files] : made_)
      for (const fs::path& f : FilesIn(folder))
        if (std::find(files.begin(), files.end(), f) == files.end()) fs::remove(f);
    fs::remove(ParvexFolder() / VolumeName(kLost));
    fs::remove(Par2Folder() / VolumeName(kLost));
  }
  // Every folder as it was made: the lost volume back as a file of its own,
  // which a damage may change.
  void Restore()
  {
    Lose();
    fs::copy_file(Kept(), ParvexFolder() / VolumeName(kLost));
    fs::copy_file(Kept(), Par2Folder() / VolumeName(kLost));
  }

  std::function<void()> CheckOut(const std::string& who) const
  {
    return [this, who] {
      if (!SameBytes(Out(), {source_})) Fail(who + " wrote a wrong " + Out().string());
    };
  }

private:
  ScratchFolder scratch_;
  fs::path source_;
  std::vector<std::string> volumes_;
  std::map<fs::path, std::vector<fs::path>> made_;
};

std::vector<std::string> JoinArgs(const Parvex& parvex, const fs::path& folder, const fs::path& dest)
{
  // -q: no progress line, which would fill the benchmark's own output.
  return {parvex.path, "join", (folder / VolumeName(1)).string(), "-t", dest.string(), "-q"};
}

// The medians of the first Parvex's rebuild and of par2's, for the
// ceiling's ratio.
struct Rebuilds {
  double parvex = 0, par2 = 0;
};

Rebuilds RebuildFigures(const std::vector<Parvex>& parvexes, Sets& sets, int rounds)
{
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    const std::vector<std::string> join = JoinArgs(p, sets.ParvexFolder(), sets.Out());
    c.push_back({p.name + " join", [join] { Run(join); }, {}, sets.CheckOut(p.name + " join")});
  }
  std::vector<std::string> cat{"cat"};
  cat.insert(cat.end(), sets.Volumes().begin(), sets.Volumes().end());
  const size_t par2 = c.size();
  c.push_back({"par2 repair + cat",
               [&] {
                 Run(InFolder(sets.Par2Folder(), {"par2", "repair", "-q", "-q", "f.par2"}));
                 Run(InFolder(sets.Par2Folder(), cat), sets.Out());
               },
               {}, sets.CheckOut("par2 repair + cat")});
  Race(c, rounds, [&] {
    sets.Lose();
    Settle();
  });
  Report("rebuilding join, volume " + std::to_string(kLost) + " of " + std::to_string(sets.Volumes().size()) +
             " lost, " + std::to_string(rounds) + " rounds:",
         c, sets.Bytes());
  for (size_t i = 0; i < par2; ++i) {
    PrintRatio(c[par2].name + " / " + c[i].name, c, i, par2, 12);
    PrintPeak(c[i], kRebuildPeakGoalKiB);
  }
  return {Median(c[0].seconds), Median(c[par2].seconds)};
}

// Bytes that a program read from the files of folder and from dest, from
// strace -ff's logs in traceFolder.
struct Reads {
  int64_t volumes = 0, recovery = 0, dest = 0;
  int64_t All() const { return volumes + recovery + dest; }
};

Reads CountReads(const fs::path& traceFolder, const fs::path& folder, const fs::path& dest)
{
  // With -y every descriptor shows its file: "read(3</x/f.00001>, ..., n) = n".
  static const std::regex call(
      R"(^(?:read|pread64|readv|preadv|preadv2|copy_file_range|splice)\(\d+<([^>]*)>.*\)\s+=\s+(\d+))");
  Reads reads;
  for (const fs::path& log : FilesIn(traceFolder)) {
    std::ifstream in(log);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, m, call)) continue;
      const fs::path file = m[1].str();
      const int64_t n = std::stoll(m[2].str());
      if (file.parent_path() == dest.parent_path() && file.filename().string().rfind(dest.filename().string(), 0) == 0)
        reads.dest += n;
      else if (file.parent_path() != folder)
        continue;
      else if (file.extension() == ".par2")
        reads.recovery += n;
      else if (file.filename().string().rfind("f.0", 0) == 0)
        reads.volumes += n;
    }
  }
  return reads;
}

void ReadFigures(const std::vector<Parvex>& parvexes, Sets& sets)
{
  std::printf("bytes read by a join, counted with strace -ff -y, in MiB and as a multiple of the set's %.0f MiB "
              "(%s):\n",
              double(sets.Bytes()) / double(kMiB), Load().c_str());
  const double set = double(sets.Bytes());
  struct Case {
    const char* name;
    std::function<void()> make;
    double goal;  // at most this many times the set's bytes; 0: none
  };
  const std::vector<Case> cases{
      {"intact", [&] { sets.Restore(); }, 1.0},
      {"one byte of volume 6 flipped",
       [&] {
         sets.Restore();
         std::fstream v(sets.ParvexFolder() / VolumeName(kLost), std::ios::in | std::ios::out | std::ios::binary);
         v.seekg(12345);
         const char was = char(v.get());
         v.seekp(12345);
         v.put(char(~was));
         if (!v) Fail("cannot damage " + VolumeName(kLost));
       },
       2.0},
      {"volume 6 lost", [&] { sets.Lose(); }, 0}};
  for (const Parvex& p : parvexes)
    for (const Case& k : cases) {
      k.make();
      EmptyFolder(sets.TraceFolder());
      std::vector<std::string> args{"strace", "-ff", "-y", "-qq", "-e",
                                    "trace=read,pread64,readv,preadv,preadv2,copy_file_range,splice", "-o",
                                    (sets.TraceFolder() / "log").string()};
      const std::vector<std::string> join = JoinArgs(p, sets.ParvexFolder(), sets.Out());
      args.insert(args.end(), join.begin(), join.end());
      Run(args);
      sets.CheckOut(p.name + " join")();
      const Reads r = CountReads(sets.TraceFolder(), sets.ParvexFolder(), sets.Out());
      const double times = double(r.All()) / set;
      const auto mib = [](int64_t bytes) { return double(bytes) / double(kMiB); };
      std::printf("  %s join, %-30s volumes %5.0f + recovery files %6.2f + its result %5.0f = %5.0f MiB, %.3f x",
                  p.name.c_str(), k.name, mib(r.volumes), mib(r.recovery), mib(r.dest), mib(r.All()), times);
      // The goal leaves 0.1% for the small files beside the volumes, such as
      // the recovery files' index, which a join reads whatever the case.
      if (k.goal > 0)
        std::printf(" (goal at most %.0f x: %s)", k.goal, times <= k.goal * 1.001 ? "met" : "MISSED");
      std::printf("\n");
      std::fflush(stdout);
    }
  EmptyFolder(sets.TraceFolder());
}

void BesideFigures(const std::vector<Parvex>& parvexes, Sets& sets, int rounds)
{
  sets.Restore();
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    for (const fs::path& folder : {sets.ParvexFolder(), sets.BareFolder()}) {
      // What the check found, once, untimed: both joins check.
      std::vector<std::string> told = JoinArgs(p, folder, sets.Out());
      told.pop_back();
      std::printf("  %s join in %s says: %s", p.name.c_str(), folder.filename().c_str(), Capture(told).c_str());
      fs::remove(sets.Out());
    }
    const std::vector<std::string> beside = JoinArgs(p, sets.ParvexFolder(), sets.Out());
    const std::vector<std::string> bare = JoinArgs(p, sets.BareFolder(), sets.Out());
    c.push_back({p.name + " join, recovery files beside", [beside] { Run(beside); }, {}, sets.CheckOut(p.name)});
    c.push_back({p.name + " join, no recovery files", [bare] { Run(bare); }, {}, sets.CheckOut(p.name)});
  }
  Race(c, rounds, [&] {
    fs::remove(sets.Out());
    Settle();
  });
  Report("intact checked join, " + std::to_string(rounds) + " rounds:", c, sets.Bytes());
  for (size_t i = 0; i < c.size(); i += 2) PrintRatio(c[i + 1].name + " / " + c[i].name, c, i, i + 1, 0.95);
}

void VerifyFigures(const std::vector<Parvex>& parvexes, Sets& sets, int rounds)
{
  sets.Restore();
  std::vector<Contender> c;
  for (const Parvex& p : parvexes) {
    const std::vector<std::string> verify{p.path, "verify", (sets.ParvexFolder() / VolumeName(1)).string(), "-q"};
    c.push_back({p.name + " verify", [verify] { Run(verify); }, {}});
  }
  const size_t par2 = c.size();
  c.push_back({"par2 verify -q", [&] { Run(InFolder(sets.Par2Folder(), {"par2", "verify", "-q", "f.par2"}), "/dev/null"); }, {}});
  Race(c, rounds, Settle);
  Report("verify of an intact set, " + std::to_string(rounds) + " rounds:", c, sets.Bytes());
  for (size_t i = 0; i < par2; ++i) PrintRatio(c[par2].name + " / " + c[i].name, c, i, par2, 20);
}

// A number that follows label in text, e.g. "block size used was 4194304".
int64_t NumberAfter(const std::string& text, const std::string& label)
{
  const size_t at = text.find(label);
  if (at == std::string::npos) Fail("par2 verify did not tell '" + label + "'");
  return std::stoll(text.substr(at + label.size()));
}

// Seconds of one core for bytes of GF(2^16) multiply-add, as the engine's
// rebuild does it: 16 sources at a time into one output, in the cache.
double ProductSeconds(double bytes)
{
  constexpr size_t kPiece = 16 << 10, kSources = 16;
  constexpr int64_t kMeasured = 4 * kGiB;
  const engine::GfIsa isa = engine::ActiveGfIsa();
  std::vector<std::vector<uint8_t>> sources(kSources, std::vector<uint8_t>(kPiece));
  std::vector<engine::GfMultiplier> multipliers;
  const uint8_t* srcs[kSources];
  const engine::GfMultiplier* row[kSources];
  for (size_t s = 0; s < kSources; ++s) {
    for (size_t b = 0; b < kPiece; ++b) sources[s][b] = uint8_t(b * 31 + s * 7);
    multipliers.emplace_back(uint16_t(40503 * (s + 1)), isa);
    srcs[s] = sources[s].data();
  }
  for (size_t s = 0; s < kSources; ++s) row[s] = &multipliers[s];
  std::vector<uint8_t> dst(kPiece);
  const double seconds = Seconds([&] {
    for (int64_t done = 0; done < kMeasured; done += int64_t(kPiece * kSources))
      engine::MultiplyAddMany(dst.data(), srcs, row, kSources, kPiece);
  });
  return seconds * bytes / double(kMeasured);
}

void CeilingFigures(const Parvex& parvex, Sets& sets, int rounds, const Rebuilds& rebuilds)
{
  sets.Lose();
  std::vector<std::string> intact;
  for (const std::string& v : sets.Volumes())
    if (v != VolumeName(kLost)) intact.push_back(v);
  std::vector<std::string> cat{"cat"}, md5sum{"md5sum"}, md5{parvex.path, "md5"};
  for (std::vector<std::string>* args : {&cat, &md5sum, &md5}) args->insert(args->end(), intact.begin(), intact.end());
  std::vector<Contender> c;
  c.push_back({"cat of the intact volumes", [&] { Run(InFolder(sets.ParvexFolder(), cat), sets.Out()); }, {}});
  c.push_back({"md5sum of the intact volumes", [&] { Run(InFolder(sets.ParvexFolder(), md5sum), "/dev/null"); }, {}});
  c.push_back({parvex.name + " md5 of the intact volumes",
               [&] { Run(InFolder(sets.ParvexFolder(), md5), "/dev/null"); }, {}});
  Race(c, rounds, [&] {
    fs::remove(sets.Out());
    Settle();
  });
  fs::remove(sets.Out());
  Report("the ceiling's parts, " + std::to_string(rounds) + " rounds:", c, sets.Bytes());
  sets.Restore();
  const std::string told = Capture(InFolder(sets.ParvexFolder(), {"par2", "verify", "f.par2"}));
  const int64_t slice = NumberAfter(told, "The block size used was ");
  const int64_t slices = NumberAfter(told, "There are a total of ");
  const int64_t lost = (int64_t(fs::file_size(sets.Kept())) + slice - 1) / slice;
  const double products = double((slices - lost) * lost) * double(slice);
  const double gf = ProductSeconds(products);
  std::printf("  GF(2^16) products, %lld intact slices of %lld bytes into %lld: %.1f GiB of multiply-add, %.3f s of "
              "one core\n",
              (long long)(slices - lost), (long long)slice, (long long)lost, products / double(kGiB), gf);
  const double copy = Median(c[0].cpuSeconds);
  for (size_t i : {size_t(1), size_t(2)}) {
    const double md5Cpu = Median(c[i].cpuSeconds), cpu = copy + md5Cpu + gf;
    std::printf("  ceiling with the MD5 of %s: %.3f s of CPU (copy %.3f + MD5 %.3f + products %.3f)\n",
                c[i].name.c_str(), cpu, copy, md5Cpu, gf);
    if (rebuilds.par2 > 0) {
      // That CPU time as the wall time of one core; spread over every core
      // without a loss, it would be shorter still.
      const double cores = std::max(1u, std::thread::hardware_concurrency());
      const double reached = rebuilds.par2 / rebuilds.parvex, ceiling = rebuilds.par2 / cpu;
      std::printf("    rebuild ratio at that ceiling: %.1f (%.1f on %.0f cores); measured %.2f, %.0f%% of it\n",
                  ceiling, ceiling * cores, cores, reached, 100 * reached / ceiling);
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_recovery", [&] {
    const Options options = ParseOptions(argc, argv, PARVEX_CLI, {"rebuild", "reads", "beside", "verify", "ceiling"},
                                         4,
                                         "bench_recovery [tmpfs folder] [MiB] [volume MiB] [rounds] "
                                         "[--only rebuild|reads|beside|verify|ceiling] [--cli PATH] [--also PATH]");
    const fs::path tmpfs = options.Arg(0, "/dev/shm");
    const int64_t bytes = CountArgument(options.Arg(1, "1024").c_str(), "MiB", 1) * kMiB;
    const int64_t volumeBytes = CountArgument(options.Arg(2, "100").c_str(), "volume MiB", 1) * kMiB;
    const int rounds = CountArgument(options.Arg(3, "3").c_str(), "rounds", 1);

    PrintMachine();
    const std::vector<Parvex> parvexes = ParvexBinaries(options);
    std::printf("%lld MiB in volumes of %lld MiB on %s (%s); medians; ratio = the other's median / Parvex's\n",
                (long long)(bytes / kMiB), (long long)(volumeBytes / kMiB), tmpfs.c_str(),
                FileSystemName(tmpfs).c_str());
    Sets sets(tmpfs, parvexes.front(), bytes, volumeBytes);
    Rebuilds rebuilds;
    if (options.Runs("rebuild")) rebuilds = RebuildFigures(parvexes, sets, rounds);
    if (options.Runs("reads")) ReadFigures(parvexes, sets);
    if (options.Runs("beside")) BesideFigures(parvexes, sets, rounds);
    if (options.Runs("verify")) VerifyFigures(parvexes, sets, rounds);
    if (options.Runs("ceiling")) CeilingFigures(parvexes.front(), sets, rounds, rebuilds);
    PrintLoad();
    return 0;
  });
}
