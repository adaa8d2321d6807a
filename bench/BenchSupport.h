#pragma once
// What the benchmarks share: figures from runs, the state of the machine
// before a run, scratch files, the command line, and other programs run to
// their end with their peak memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline constexpr int64_t kMiB = int64_t(1) << 20;
inline constexpr int64_t kGiB = int64_t(1) << 30;

// Stops the benchmark: throws, so that scratch folders are removed on the
// way out to Main, which prints what.
[[noreturn]] void Fail(const std::string& what);

// Starts the process that runs programs (see Run), then runs body and
// returns its status; a failure is printed as "<program>: <what>" and
// returns 1.
int Main(const char* program, const std::function<int()>& body);

// A count given on the command line: a whole number of at least min.
int CountArgument(const char* text, const char* what, int min);

double Median(std::vector<double> seconds);
// Wall-clock seconds that run takes.
double Seconds(const std::function<void()>& run);
// Contenders that each run once a round, the order turning from round to
// round; beforeEach runs before every timed run, untimed. check, when given,
// runs after each of its contender's runs, untimed, and fails the benchmark
// when the run did not do its job. peaksKiB holds, for each run, the largest
// peak memory of the programs that it ran (0 when it ran none), cpuSeconds
// the sum of their user and system CPU time.
struct Contender {
  std::string name;
  std::function<void()> run;
  std::vector<double> seconds;
  std::function<void()> check = {};
  std::vector<long> peaksKiB = {};
  std::vector<double> cpuSeconds = {};
};
void Race(std::vector<Contender>& contenders, int rounds, const std::function<void()>& beforeEach);
// The title and the load, then each contender's median, as MB/s of bytes,
// the median CPU time of the programs it ran, its largest peak memory, and
// every run.
void Report(const std::string& title, const std::vector<Contender>& contenders, int64_t bytes);
// The other's median over the first's: above 1 when the first is faster.
double Ratio(const std::vector<Contender>& contenders, size_t first, size_t other);
// A line of that ratio, named as what, and whether it meets its goal of at
// least goal; a goal of 0 prints the ratio alone.
void PrintRatio(const std::string& what, const std::vector<Contender>& contenders, size_t first, size_t other,
                double goal);
// A line of the largest peak memory of a contender's runs and whether it is
// under underKiB.
void PrintPeak(const Contender& contender, long underKiB);

// Cores, load average and /proc/cmdline: what the figures were taken on.
void PrintMachine();
// The load average again, at the end: other work shows in the figures.
void PrintLoad();
// "load 1.02 0.87 0.66": /proc/loadavg's averages, to print beside a figure.
std::string Load();

// The file system that holds path, by name ("tmpfs", "ext2/3/4", ...).
std::string FileSystemName(const std::filesystem::path& path);

// A folder of its own under place, removed with all it holds at the end.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::filesystem::path& place);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A file of bytes of data that no file system can compress or share; seed
// makes each file's data its own.
void WriteDataFile(const std::filesystem::path& path, int64_t bytes, uint64_t seed);
// A file of bytes that holds no data: reading it costs no disk and no memory.
void MakeSparseFile(const std::filesystem::path& path, int64_t bytes);
// Reads the file to its end, which leaves it in the page cache.
void ReadThrough(const std::filesystem::path& path);
// The files of folder, sorted by name.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);
// Removes everything in folder.
void EmptyFolder(const std::filesystem::path& folder);
// True when the pieces, one after the other, hold exactly the bytes of whole.
bool SameBytes(const std::filesystem::path& whole, const std::vector<std::filesystem::path>& pieces);

// Writes back every dirty page of the machine (sync(2)).
void SyncAll();
// Writes back, then empties the page cache, so that the next reads come from
// the disk. Needs root.
void DropCaches();
// Whether DropCaches can work here; when not, prints a line that the cold
// cases are skipped and why.
bool CanDropCaches();
// This VM hands memory that sat idle for about two seconds back to its host,
// and the next writes that need it run several times slower. Touching bytes
// of memory just before a timed run gives them back; it is done in a child,
// so that this process's memory stays as it was.
void TouchMemory(size_t bytes);
// The start of every timed run that writes: what earlier runs left dirty
// written back, and 3 GiB of memory touched.
void Settle();

// The text of a file, whole.
std::string ReadText(const std::filesystem::path& path);

// Runs a program (found on PATH) to its end, started as a shell starts it
// (fork, exec, wait) by a small process that Main forks first; a start
// failure, a signal or a nonzero exit status fails the benchmark. stdoutTo,
// when given, receives the standard output as a new file (or replaces it).
// The program's peak memory, from wait4, counts toward the run of the
// contender that Race is timing.
void Run(const std::vector<std::string>& args, const std::filesystem::path& stdoutTo = {});
// The same, and returns what the program wrote to its standard output.
std::string Capture(const std::vector<std::string>& args);
// args run with folder as their current folder (env -C), as the names in a
// checksum list need.
std::vector<std::string> InFolder(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The command line of a benchmark that runs parvex-cli: positional
// arguments, --cli PATH (the parvex-cli to measure), --also PATH (a second
// one, one more contender, e.g. an older build) and --only FAMILY (one
// family of figures alone).
struct Options {
  std::vector<std::string> args;
  std::string cli;
  std::string also;
  std::string only;
  // Whether the family of figures of that name is to run.
  bool Runs(const std::string& family) const { return only.empty() || only == family; }
  // The positional argument at, or fallback when there are fewer.
  std::string Arg(size_t at, const std::string& fallback) const { return at < args.size() ? args[at] : fallback; }
};
// Reads argv; cli defaults to defaultCli. Fails with usage on an unknown
// option, a family not among families or more than maxArgs positional
// arguments.
Options ParseOptions(int argc, char** argv, const std::string& defaultCli, const std::vector<std::string>& families,
                     size_t maxArgs, const std::string& usage);

// The command line of the benchmarks of volumes (split, join):
// [tmpfs folder, default /dev/shm] [disk folder, default /var/tmp]
// [rounds, default 3] [cold rounds, default 3], and the families volumes,
// big, cold and memory.
struct VolumeBenchmark {
  Options options;
  std::filesystem::path tmpfs, disk;
  int rounds = 0, coldRounds = 0;
};
VolumeBenchmark ParseVolumeBenchmark(int argc, char** argv, const std::string& program,
                                     const std::string& defaultCli);

// A parvex-cli to measure, named as the figures show it.
struct Parvex {
  std::string name;
  std::string path;
};
// "Parvex" (--cli) and, with --also, "also"; prints which file each is.
std::vector<Parvex> ParvexBinaries(const Options& options);

// The memory of the whole process: one line of the peaks of a job on two
// inputs and whether they meet the goal of within withinKiB of each other
// and each under underKiB.
void PrintPeaks(const std::string& job, const std::string& small, long smallKiB, const std::string& large,
                long largeKiB, long withinKiB, long underKiB);
// Calls run and returns the largest peak memory, in KiB, of the programs
// that it ran.
long PeakKiB(const std::function<void()>& run);

}  // namespace bench
