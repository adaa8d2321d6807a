#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

namespace {

std::string Reason(int code)
{
  return std::generic_category().message(code);
}

// Starts args with its standard output on fd (or ours when fd is -1) and
// waits for its end.
void Spawn(const std::vector<std::string>& args, int fd)
{
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  pid_t pid;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) Fail("cannot start " + args[0] + ": " + Reason(started));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) Fail("cannot wait for " + args[0] + ": " + Reason(errno));
  if (!WIFEXITED(status)) Fail(args[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) Fail(args[0] + " exited with status " + std::to_string(WEXITSTATUS(status)));
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Close()
  {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

Fd OpenOrFail(const fs::path& path, int flags)
{
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open " + path.string() + ": " + Reason(errno));
  return Fd(fd);
}

// Reads up to n bytes, fewer only at the end of the file.
size_t ReadFull(int fd, char* buf, size_t n, const fs::path& path)
{
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Fail("cannot read " + path.string() + ": " + Reason(errno));
    if (r == 0) break;
    got += size_t(r);
  }
  return got;
}

constexpr size_t kChunk = size_t(8) << 20;

}  // namespace

std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Fail(const std::string& what)
{
  throw std::runtime_error(what);
}

int Main(const char* program, const std::function<int()>& body)
{
  try {
    return body();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

int CountArgument(const char* text, const char* what, int min)
{
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || n < min || n > INT_MAX)
    Fail(std::string(what) + " must be a whole number of at least " + std::to_string(min) + ", not '" + text + "'");
  return int(n);
}

double Median(std::vector<double> seconds)
{
  if (seconds.empty()) return 0;
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  return n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
}

double Seconds(const std::function<void()>& run)
{
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Alternate(int rounds, const std::function<void()>& parvex, const std::function<void()>& other)
{
  for (int r = 0; r < rounds; ++r) {
    (r % 2 == 0 ? parvex : other)();
    (r % 2 == 0 ? other : parvex)();
  }
}

void PrintComparison(const std::string& label, int64_t bytes, const std::vector<double>& parvex,
                     const std::string& other, const std::vector<double>& otherSeconds)
{
  const double mib = double(bytes) / double(kMiB);
  const double p = Median(parvex), o = Median(otherSeconds);
  std::printf("%s\n  Parvex %.3f s (%.0f MiB/s)   %s %.3f s (%.0f MiB/s)   ratio %.2f\n", label.c_str(), p, mib / p,
              other.c_str(), o, mib / o, o / p);
  for (const auto& [who, seconds] : {std::pair{std::string("Parvex"), &parvex}, std::pair{other, &otherSeconds}}) {
    std::printf("    %s s:", who.c_str());
    for (double s : *seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void Race(std::vector<Contender>& contenders, int rounds, const std::function<void()>& beforeEach)
{
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < contenders.size(); ++i) {
      Contender& c = contenders[(i + size_t(r)) % contenders.size()];
      beforeEach();
      c.seconds.push_back(Seconds(c.run));
      if (c.check) c.check();
    }
}

void Report(const std::string& title, const std::vector<Contender>& contenders, int64_t bytes)
{
  std::printf("%s\n", title.c_str());
  for (const Contender& c : contenders) {
    const double m = Median(c.seconds);
    std::printf("  %-38s %7.3f s %7.1f MB/s   runs:", c.name.c_str(), m, double(bytes) / m / 1e6);
    for (double s : c.seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  std::fflush(stdout);
}

double Ratio(const std::vector<Contender>& contenders, size_t first, size_t other)
{
  return Median(contenders[other].seconds) / Median(contenders[first].seconds);
}

void PrintRatio(const std::string& what, const std::vector<Contender>& contenders, size_t first, size_t other,
                double goal)
{
  const double ratio = Ratio(contenders, first, other);
  if (goal > 0)
    std::printf("  %s = %.2f (goal at least %.2f: %s)\n", what.c_str(), ratio, goal, ratio >= goal ? "met" : "MISSED");
  else
    std::printf("  %s = %.2f\n", what.c_str(), ratio);
  std::fflush(stdout);
}

void PrintMachine()
{
  std::printf("cores %u\n", std::thread::hardware_concurrency());
  PrintLoad();
  std::printf("/proc/cmdline: %s", ReadText("/proc/cmdline").c_str());
  std::fflush(stdout);
}

void PrintLoad()
{
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::fflush(stdout);
}

std::string FileSystemName(const fs::path& path)
{
  struct statfs info {};
  if (statfs(path.c_str(), &info) != 0) Fail("cannot examine " + path.string() + ": " + Reason(errno));
  switch (static_cast<unsigned long>(info.f_type)) {
  case 0x01021994: return "tmpfs";
  case 0xEF53: return "ext2/3/4";
  case 0x58465342: return "xfs";
  case 0x9123683E: return "btrfs";
  case 0x794C7630: return "overlayfs";
  default: {
    char hex[32];
    std::snprintf(hex, sizeof hex, "file system 0x%lx", static_cast<unsigned long>(info.f_type));
    return hex;
  }
  }
}

ScratchFolder::ScratchFolder(const fs::path& place)
{
  std::string pattern = (place / "parvex-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("cannot make a folder in " + place.string() + ": " + Reason(errno));
  path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteDataFile(const fs::path& path, int64_t bytes, uint64_t seed)
{
  const Fd fd = OpenOrFail(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<uint64_t> block(kChunk / sizeof(uint64_t));
  uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
  for (int64_t left = bytes; left > 0;) {
    for (uint64_t& word : block) {  // xorshift64*
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      word = x * 0x2545F4914F6CDD1Du;
    }
    const size_t n = size_t(std::min<int64_t>(left, int64_t(kChunk)));
    const char* p = reinterpret_cast<const char*>(block.data());
    for (size_t done = 0; done < n;) {
      const ssize_t w = write(fd.Get(), p + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) Fail("cannot write " + path.string() + ": " + Reason(errno));
      done += size_t(w);
    }
    left -= int64_t(n);
  }
}

void MakeSparseFile(const fs::path& path, int64_t bytes)
{
  const Fd fd = OpenOrFail(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (ftruncate(fd.Get(), bytes) != 0) Fail("cannot size " + path.string() + ": " + Reason(errno));
}

void ReadThrough(const fs::path& path)
{
  const Fd fd = OpenOrFail(path, O_RDONLY);
  std::unique_ptr<char[]> buf(new char[kChunk]);
  while (ReadFull(fd.Get(), buf.get(), kChunk, path) == kChunk) {
  }
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void EmptyFolder(const fs::path& folder)
{
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

bool SameBytes(const fs::path& whole, const std::vector<fs::path>& pieces)
{
  const Fd wholeFd = OpenOrFail(whole, O_RDONLY);
  std::unique_ptr<char[]> a(new char[kChunk]), b(new char[kChunk]);
  for (const fs::path& piece : pieces) {
    const Fd pieceFd = OpenOrFail(piece, O_RDONLY);
    for (size_t n; (n = ReadFull(pieceFd.Get(), b.get(), kChunk, piece)) > 0;)
      if (ReadFull(wholeFd.Get(), a.get(), n, whole) != n || std::memcmp(a.get(), b.get(), n) != 0) return false;
  }
  return ReadFull(wholeFd.Get(), a.get(), 1, whole) == 0;
}

void SyncAll()
{
  sync();
}

void DropCaches()
{
  sync();
  const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, "3", 1) != 1) {
    const int code = errno;
    if (fd >= 0) close(fd);
    Fail("cannot empty the page cache through /proc/sys/vm/drop_caches: " + Reason(code) +
         " (run as root, or ask for no cold runs)");
  }
  close(fd);
}

void TouchMemory(size_t bytes)
{
  const pid_t pid = fork();
  if (pid == 0) {
    // The kernel fills the mapping at once: in this VM a page fault from
    // user space costs several microseconds, which memset would pay for
    // every 4 KiB page (15 s or more for 3 GiB).
    const void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    _exit(p == MAP_FAILED ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) Fail("cannot touch memory in a child: " + Reason(errno));
  if (status != 0) Fail("cannot map " + std::to_string(bytes >> 20) + " MiB of memory to touch");
}

void Settle()
{
  SyncAll();
  TouchMemory(size_t(3) << 30);
}

void Run(const std::vector<std::string>& args, const fs::path& stdoutTo)
{
  if (stdoutTo.empty()) {
    Spawn(args, -1);
    return;
  }
  const Fd out = OpenOrFail(stdoutTo, O_WRONLY | O_CREAT | O_TRUNC);
  Spawn(args, out.Get());
}

std::string Capture(const std::vector<std::string>& args)
{
  // The child's output goes to a file rather than a pipe, so that a child
  // that writes much never waits for us.
  std::FILE* file = std::tmpfile();
  if (!file) Fail("cannot make a temporary file: " + Reason(errno));
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  Spawn(args, fileno(file));
  std::rewind(file);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  return text;
}

std::vector<std::string> InFolder(const fs::path& folder, const std::vector<std::string>& args)
{
  std::vector<std::string> all{"env", "-C", folder.string()};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::string SelfPath()
{
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) Fail("cannot find this program's file: " + error.message());
  return self.string();
}

long ChildPeakKiB(const std::vector<std::string>& args)
{
  const std::string out = Capture(args);
  char* end = nullptr;
  const long kib = std::strtol(out.c_str(), &end, 10);
  if (end == out.c_str() || kib <= 0) Fail(args[0] + " reported no peak memory");
  return kib;
}

void ReportOwnPeak()
{
  std::istringstream status(ReadText("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) {
      std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
      std::fflush(stdout);
      return;
    }
  Fail("no VmHWM in /proc/self/status");
}

void PrintPeaks(const std::string& job, long smallKiB, long largeKiB)
{
  PrintPeaks(job, "1 GiB input", smallKiB, "8 GiB input", largeKiB, 4096, 64 * 1024);
}

void PrintPeaks(const std::string& job, const std::string& small, long smallKiB, const std::string& large,
                long largeKiB, long withinKiB, long underKiB)
{
  const long difference = std::labs(largeKiB - smallKiB);
  const bool met = difference <= withinKiB && smallKiB < underKiB && largeKiB < underKiB;
  std::printf("peak memory of a child running only the %s: %s %ld KiB, %s %ld KiB, "
              "difference %ld KiB (goal: within %ld KiB, each under %ld KiB: %s)\n",
              job.c_str(), small.c_str(), smallKiB, large.c_str(), largeKiB, difference, withinKiB, underKiB,
              met ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace bench
