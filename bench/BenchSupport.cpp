/*
 * Runs external programs for the benchmarks, measures them and prints the figures, and supplies
 * the scratch files, cache control and command-line parsing they share. Main forks a small
 * launcher process before the body runs. Run and Capture go through Spawn, which sends the
 * arguments over a socket, blocks until the program has ended and adds its peak memory and CPU
 * time to two global counters. Race and PeakKiB reset and read those counters around the code they
 * measure, so programs must be started from one thread and only while Main's body runs. Failures
 * are thrown as exceptions, which unwinds scratch folders and descriptors before Main prints the
 * message.
 */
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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

std::string Reason(int code)
{
  return std::generic_category().message(code);
}

// The largest peak memory, in KiB, and the sum of the CPU time (user and
// system) of the programs waited for since the last reset: what Race records
// for a run.
long childPeakKiB = 0;
double childCpuSeconds = 0;

// Programs are started by a launcher: a process of our own, forked when the
// benchmark starts and still holds little memory. A child carries the
// resident memory of the process that forked it into its own peak (Linux
// keeps the larger at exec), so a child of the benchmark itself, which holds
// lists of thousands of names, would show that as its floor.
int launcher = -1;  // our end of the socket to it
pid_t launcherPid = -1;

// What the launcher sends back: the start's errno (0 when the program ran),
// its wait status, its peak memory in KiB and its CPU time.
struct Ended {
  int startError;
  int status;
  long peakKiB;
  double cpuSeconds;
};

bool SendAll(int fd, const void* data, size_t n)
{
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return. Without it SIGPIPE would kill the
    // benchmark before Spawn could report that the launcher is gone.
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t n)
{
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // End of file before n bytes counts as failure too. Launch relies on this: a pipe that closes
    // empty means that exec succeeded.
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// A request's head, sent with the standard output's descriptor when it has
// one; the arguments follow, each ended by '\0'.
struct Request {
  // The length of the arguments with their closing '\0's: "ls" and "-l" make 6. The receiver needs
  // it because a stream socket keeps no message boundaries.
  uint32_t bytes;
  int32_t hasOutput;
};

// In the launcher: forks, execs and waits, with its standard output on out
// unless that is -1.
Ended Launch(std::vector<char*>& argv, int out)
{
  // The child's reason when it cannot start the program; the pipe closes
  // without a word when exec succeeds.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {errno, 0, 0, 0};
  // Three outcomes meet below: fork fails, exec fails and sends its errno through the pipe, or
  // exec succeeds and O_CLOEXEC closes the child's write end.
  const pid_t pid = fork();
  if (pid == 0) {
    // The copy that dup2 makes does not inherit close-on-exec, so standard output survives the
    // exec while the received descriptor itself is closed.
    if (out >= 0) dup2(out, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    const int code = errno;
    (void)!write(report[1], &code, sizeof code);
    // _exit skips the exit handlers and stdio buffers that this process inherited through fork.
    _exit(127);
  }
  // Saved at once, since the calls below may change errno before the fork's result is examined.
  const int forkError = errno;
  // Our own write end must be closed before the read, or the read would never see the end of the
  // pipe and would hang after a successful exec.
  close(report[1]);
  int code = 0;
  const bool failed = ReadAll(report[0], &code, sizeof code);
  close(report[0]);
  if (pid < 0) return {forkError, 0, 0, 0};
  int status = 0;
  rusage usage{};
  // Also reached when exec failed, so that the child is reaped and leaves no zombie. wait4 gives
  // the usage of this one child, where getrusage would mix in the earlier ones.
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return {errno, 0, 0, 0};
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return {failed ? code : 0, status, long(usage.ru_maxrss), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The launcher's life: a request at a time until the benchmark's end of the
// socket closes.
[[noreturn]] void Serve(int socket)
{
  for (;;) {
    Request head{};
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{&head, sizeof head};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Closing the benchmark's end makes recvmsg return 0, which is the normal way out. The
    // close-on-exec flag keeps the received descriptor from reaching the program as a stray extra
    // one.
    if (recvmsg(socket, &message, MSG_WAITALL | MSG_CMSG_CLOEXEC) != ssize_t(sizeof head)) _exit(0);
    int out = -1;
    if (head.hasOutput) {
      const cmsghdr* c = CMSG_FIRSTHDR(&message);
      if (!c || c->cmsg_type != SCM_RIGHTS) _exit(1);
      std::memcpy(&out, CMSG_DATA(c), sizeof out);
    }
    std::string words(head.bytes, '\0');
    if (!ReadAll(socket, words.data(), words.size())) _exit(0);
    std::vector<char*> argv;
    // Each pointer leads into words, which must therefore outlive Launch. For "ls\0-l\0" at takes
    // the values 0 and 3, then 6, which ends the loop; an empty argument is kept as an empty
    // string.
    for (size_t at = 0; at < words.size(); at = words.find('\0', at) + 1) argv.push_back(words.data() + at);
    argv.push_back(nullptr);
    const Ended ended = Launch(argv, out);
    // The launcher owns the descriptor it received. Left open, one would pile up with each request
    // that has an output.
    if (out >= 0) close(out);
    if (!SendAll(socket, &ended, sizeof ended)) _exit(0);
  }
}

void StartLauncher()
{
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("cannot make a socket: " + Reason(errno));
  std::fflush(nullptr);
  launcherPid = fork();
  if (launcherPid < 0) Fail("cannot start the launcher: " + Reason(errno));
  if (launcherPid == 0) {
    // The launcher must not keep a copy of the benchmark's end: its own copy would hold the socket
    // open, and Serve would never see it close.
    close(ends[0]);
    Serve(ends[1]);
  }
  // With only the launcher holding the other end, its death shows up here as a failed send or an
  // end of file instead of an endless wait.
  close(ends[1]);
  launcher = ends[0];
}

void StopLauncher()
{
  // Nothing to stop when StartLauncher failed; Main calls this in either case.
  if (launcher < 0) return;
  // The close must come before waitpid, because it is what makes the launcher leave its loop.
  close(launcher);
  launcher = -1;
  waitpid(launcherPid, nullptr, 0);
}

// Starts args with its standard output on fd (or ours when fd is -1) and
// waits for its end.
void Spawn(const std::vector<std::string>& args, int fd)
{
  std::string words;
  for (const std::string& a : args) words += a + '\0';
  // The exchange is strictly one request, then one reply. The head and the descriptor travel in
  // one sendmsg, and the arguments follow as plain bytes.
  Request head{uint32_t(words.size()), fd >= 0};
  iovec part{&head, sizeof head};
  char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    // SCM_RIGHTS has the kernel install a duplicate of fd in the launcher. The caller still owns
    // fd, and both share one file offset, which Capture has to allow for.
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fd);
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  // Puts what the benchmark has printed so far ahead of the program's output when both go to the
  // same place.
  std::fflush(stdout);
  Ended ended{};
  if (sendmsg(launcher, &message, MSG_NOSIGNAL) != ssize_t(sizeof head) ||
      !SendAll(launcher, words.data(), words.size()) || !ReadAll(launcher, &ended, sizeof ended))
    Fail("cannot start " + args[0] + ": the launcher is gone");
  if (ended.startError != 0) Fail("cannot start " + args[0] + ": " + Reason(ended.startError));
  // Programs run one after another here, so peaks combine by maximum and CPU times by sum: peaks
  // of 3000 and 5000 KiB count as 5000.
  childPeakKiB = std::max(childPeakKiB, ended.peakKiB);
  childCpuSeconds += ended.cpuSeconds;
  if (!WIFEXITED(ended.status)) Fail(args[0] + " ended by signal " + std::to_string(WTERMSIG(ended.status)));
  if (WEXITSTATUS(ended.status) != 0)
    Fail(args[0] + " exited with status " + std::to_string(WEXITSTATUS(ended.status)));
}

// Owns a descriptor and closes it on scope exit, also when Fail throws; a negative value means
// that it holds none.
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
    // Marks it as closed, so that the destructor does not close the same number again after it may
    // have been reused.
    fd_ = -1;
  }

private:
  int fd_;
};

Fd OpenOrFail(const fs::path& path, int flags)
{
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open " + path.string() + ": " + Reason(errno));
  // Fd can be neither copied nor moved; returning a temporary works because C++17 builds it
  // directly in the caller's variable.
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

// 8 MiB, the unit in which files are written, read and compared.
constexpr size_t kChunk = size_t(8) << 20;

}  // namespace

std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  std::ostringstream text;
  // Streams to the end instead of asking for the size first, since files under /proc report a size
  // of 0.
  text << in.rdbuf();
  return text.str();
}

void Fail(const std::string& what)
{
  throw std::runtime_error(what);
}

int Main(const char* program, const std::function<int()>& body)
{
  // Stays 1 when StartLauncher or body throws.
  int status = 1;
  try {
    StartLauncher();
    status = body();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  }
  StopLauncher();
  return status;
}

int CountArgument(const char* text, const char* what, int min)
{
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // The four ways to be wrong: no digits at all, something after the number as in "3x", a value
  // that long cannot hold (errno, cleared above because strtol never resets it), and a value
  // outside min to INT_MAX.
  if (end == text || *end != '\0' || errno != 0 || n < min || n > INT_MAX)
    Fail(std::string(what) + " must be a whole number of at least " + std::to_string(min) + ", not '" + text + "'");
  return int(n);
}

// Takes a copy, so that sorting leaves the caller's runs in the order in which Report prints them.
// For 1, 2, 4 and 9 the result is (2 + 4) / 2 = 3; without any runs it is 0.
double Median(std::vector<double> seconds)
{
  if (seconds.empty()) return 0;
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  return n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
}

double Seconds(const std::function<void()>& run)
{
  // steady_clock is never set back or forward, so a clock adjustment during a run cannot distort
  // the figure.
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Race(std::vector<Contender>& contenders, int rounds, const std::function<void()>& beforeEach)
{
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < contenders.size(); ++i) {
      // Turns the order so that no contender always follows the same point of a round: three of
      // them run as 0 1 2, then 1 2 0, then 2 0 1.
      Contender& c = contenders[(i + size_t(r)) % contenders.size()];
      beforeEach();
      // Reset after beforeEach and read before check, so that programs started by either do not
      // count toward the contender.
      childPeakKiB = 0;
      childCpuSeconds = 0;
      c.seconds.push_back(Seconds(c.run));
      c.peaksKiB.push_back(childPeakKiB);
      c.cpuSeconds.push_back(childCpuSeconds);
      if (c.check) c.check();
    }
}

void Report(const std::string& title, const std::vector<Contender>& contenders, int64_t bytes)
{
  std::printf("%s (%s)\n", title.c_str(), Load().c_str());
  for (const Contender& c : contenders) {
    const double m = Median(c.seconds);
    // MB here means 10^6 bytes: 2 GiB in 2 s is 2147483648 / 2 / 1e6 = 1073.7 MB/s.
    std::printf("  %-38s %7.3f s %7.1f MB/s", c.name.c_str(), m, double(bytes) / m / 1e6);
    const double cpu = Median(c.cpuSeconds);
    // CPU time and peak are left out when they are 0, as for a contender that runs its work in
    // this process.
    if (cpu > 0) std::printf("  cpu %7.3f s", cpu);
    const long peak = c.peaksKiB.empty() ? 0 : *std::max_element(c.peaksKiB.begin(), c.peaksKiB.end());
    if (peak > 0) std::printf("  peak %6ld KiB", peak);
    std::printf("   runs:");
    for (double s : c.seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  std::fflush(stdout);
}

double Ratio(const std::vector<Contender>& contenders, size_t first, size_t other)
{
  // Medians of 2 s for first and 3 s for other give 1.50. Both indexes must be valid and both
  // contenders must have been raced.
  return Median(contenders[other].seconds) / Median(contenders[first].seconds);
}

void PrintRatio(const std::string& what, const std::vector<Contender>& contenders, size_t first, size_t other,
                double goal)
{
  // The goal is compared with the unrounded ratio, so 4.996 against a goal of 5 prints as 5.00 and
  // MISSED.
  const double ratio = Ratio(contenders, first, other);
  if (goal > 0)
    std::printf("  %s = %.2f (goal at least %.2f: %s)\n", what.c_str(), ratio, goal, ratio >= goal ? "met" : "MISSED");
  else
    std::printf("  %s = %.2f\n", what.c_str(), ratio);
  std::fflush(stdout);
}

void PrintPeak(const Contender& contender, long underKiB)
{
  // The worst round counts, not the median, and a peak equal to underKiB misses the goal.
  const long peak =
      contender.peaksKiB.empty() ? 0 : *std::max_element(contender.peaksKiB.begin(), contender.peaksKiB.end());
  std::printf("  peak memory of %s = %ld KiB (goal under %ld KiB: %s)\n", contender.name.c_str(), peak, underKiB,
              peak < underKiB ? "met" : "MISSED");
  std::fflush(stdout);
}

void PrintMachine()
{
  std::printf("cores %u\n", std::thread::hardware_concurrency());
  PrintLoad();
  // No newline in the format, because /proc/cmdline ends with its own.
  std::printf("/proc/cmdline: %s", ReadText("/proc/cmdline").c_str());
  std::fflush(stdout);
}

void PrintLoad()
{
  std::printf("%s\n", Load().c_str());
  std::fflush(stdout);
}

std::string Load()
{
  std::istringstream averages(ReadText("/proc/loadavg"));
  std::string one, five, fifteen;
  averages >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

std::string FileSystemName(const fs::path& path)
{
  struct statfs info {};
  if (statfs(path.c_str(), &info) != 0) Fail("cannot examine " + path.string() + ": " + Reason(errno));
  // The type of f_type differs between architectures and can be signed; the cast lets values with
  // the top bit of 32 set match their case.
  switch (static_cast<unsigned long>(info.f_type)) {
  case 0x01021994: return "tmpfs";
  case 0xEF53: return "ext2/3/4";
  case 0x58465342: return "xfs";
  case 0x9123683E: return "btrfs";
  case 0x794C7630: return "overlayfs";
  default: {
    // Large enough for the longest result: 14 characters of text, 16 hex digits and the closing
    // '\0' make 31.
    char hex[32];
    std::snprintf(hex, sizeof hex, "file system 0x%lx", static_cast<unsigned long>(info.f_type));
    return hex;
  }
  }
}

ScratchFolder::ScratchFolder(const fs::path& place)
{
  std::string pattern = (place / "parvex-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. If this fails,
  // the constructor throws and the destructor does not run, so nothing is removed.
  if (!mkdtemp(pattern.data())) Fail("cannot make a folder in " + place.string() + ": " + Reason(errno));
  path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
  // The error_code overload keeps the removal from throwing on a file system error. An exception
  // leaving a destructor would end the program, even while a failure is on its way to Main.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteDataFile(const fs::path& path, int64_t bytes, uint64_t seed)
{
  const Fd fd = OpenOrFail(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<uint64_t> block(kChunk / sizeof(uint64_t));
  // Adding 1 gives seed 0 a start of 1. A state of 0 would stay 0 through the shifts and fill the
  // file with zeros.
  uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
  for (int64_t left = bytes; left > 0;) {
    // The state x carries over from block to block, so the blocks differ from each other, and the
    // same seed and length give the same file again.
    for (uint64_t& word : block) {  // xorshift64*
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      word = x * 0x2545F4914F6CDD1Du;
    }
    // The last block may be cut short: 20 MiB is written as 8, 8 and 4 MiB.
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
  // O_TRUNC has already cut the file to 0 bytes, so the whole new length is a hole that reads as
  // zeros.
  if (ftruncate(fd.Get(), bytes) != 0) Fail("cannot size " + path.string() + ": " + Reason(errno));
}

void ReadThrough(const fs::path& path)
{
  const Fd fd = OpenOrFail(path, O_RDONLY);
  std::unique_ptr<char[]> buf(new char[kChunk]);
  // A short read marks the end. A file of exactly 16 MiB takes two full reads and a third that
  // returns 0.
  while (ReadFull(fd.Get(), buf.get(), kChunk, path) == kChunk) {
  }
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path());
  // Directory order is unspecified. The sort compares names as text, so "a10" comes before "a2";
  // subfolders are listed too, but not entered.
  std::sort(files.begin(), files.end());
  return files;
}

void EmptyFolder(const fs::path& folder)
{
  // Keeps folder itself. Unlike ScratchFolder's destructor, this throws when something cannot be
  // removed.
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

bool SameBytes(const fs::path& whole, const std::vector<fs::path>& pieces)
{
  const Fd wholeFd = OpenOrFail(whole, O_RDONLY);
  std::unique_ptr<char[]> a(new char[kChunk]), b(new char[kChunk]);
  for (const fs::path& piece : pieces) {
    const Fd pieceFd = OpenOrFail(piece, O_RDONLY);
    // Asks whole for just as many bytes as the piece gave. Its offset runs on across pieces, so
    // pieces of 4 and 6 bytes are compared with bytes 0 to 3 and 4 to 9.
    for (size_t n; (n = ReadFull(pieceFd.Get(), b.get(), kChunk, piece)) > 0;)
      if (ReadFull(wholeFd.Get(), a.get(), n, whole) != n || std::memcmp(a.get(), b.get(), n) != 0) return false;
  }
  // One more byte must not be there; otherwise whole is longer than the pieces together. Without
  // pieces, only an empty file matches.
  return ReadFull(wholeFd.Get(), a.get(), 1, whole) == 0;
}

void SyncAll()
{
  sync();
}

void DropCaches()
{
  // The kernel drops only clean pages, so dirty ones have to be written back first or they would
  // stay cached.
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

bool CanDropCaches()
{
  // Tests the permission without writing, so asking leaves the cache as it is.
  if (access("/proc/sys/vm/drop_caches", W_OK) == 0) return true;
  std::printf("cold cases skipped: emptying the page cache (/proc/sys/vm/drop_caches) needs root\n");
  std::fflush(stdout);
  return false;
}

void TouchMemory(size_t bytes)
{
  // Forked from the benchmark and not through the launcher, so this child's memory never enters
  // childPeakKiB. Its exit frees the mapping.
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
  // Syncing comes first because it can take a while, and the memory has to be touched right before
  // the timed run.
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
  // Spawn returns only after the program has ended, so out stays open for as long as it is needed.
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
  // The program wrote through the same file offset, which now stands at the end of its output;
  // without the rewind nothing would be read.
  std::rewind(file);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  return text;
}

std::vector<std::string> InFolder(const fs::path& folder, const std::vector<std::string>& args)
{
  // Gives for example: env -C /tmp/set md5sum -c list. env is then what Spawn starts, so a missing
  // program shows up as a nonzero exit status of env, not as a start failure.
  std::vector<std::string> all{"env", "-C", folder.string()};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

Options ParseOptions(int argc, char** argv, const std::string& defaultCli, const std::vector<std::string>& families,
                     size_t maxArgs, const std::string& usage)
{
  Options options;
  options.cli = defaultCli;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Picks the field that the option fills, or null for anything else. An option given twice
    // keeps its last value.
    std::string* value = arg == "--cli" ? &options.cli : arg == "--also" ? &options.also
                                                     : arg == "--only" ? &options.only
                                                                       : nullptr;
    if (value) {
      // Steps over the value, so that it is not read as an argument of its own in the next round
      // of the loop.
      if (++i == argc) Fail(arg + " needs a value; usage: " + usage);
      *value = argv[i];
    } else if (arg.rfind("--", 0) == 0) {
      Fail("unknown option " + arg + "; usage: " + usage);
    } else {
      options.args.push_back(arg);
    }
  }
  if (options.args.size() > maxArgs) Fail("too many arguments; usage: " + usage);
  if (!options.only.empty() && std::find(families.begin(), families.end(), options.only) == families.end()) {
    std::string names;
    for (const std::string& f : families) names += (names.empty() ? "" : "|") + f;
    Fail("--only takes " + names + ", not '" + options.only + "'");
  }
  // An empty also means that there is no second binary. access takes the text as a path and does
  // not search PATH.
  for (const std::string* binary : {&options.cli, &options.also})
    if (!binary->empty() && access(binary->c_str(), X_OK) != 0) Fail("cannot run " + *binary + ": " + Reason(errno));
  return options;
}

VolumeBenchmark ParseVolumeBenchmark(int argc, char** argv, const std::string& program, const std::string& defaultCli)
{
  VolumeBenchmark b;
  b.options = ParseOptions(argc, argv, defaultCli, {"volumes", "big", "cold", "memory"}, 4,
                           program + " [tmpfs folder] [disk folder] [rounds] [cold rounds] "
                                     "[--only volumes|big|cold|memory] [--cli PATH] [--also PATH]");
  b.tmpfs = b.options.Arg(0, "/dev/shm");
  b.disk = b.options.Arg(1, "/var/tmp");
  // At least one warm round is required, while cold rounds may be 0.
  b.rounds = CountArgument(b.options.Arg(2, "3").c_str(), "rounds", 1);
  b.coldRounds = CountArgument(b.options.Arg(3, "3").c_str(), "cold rounds", 0);
  return b;
}

std::vector<Parvex> ParvexBinaries(const Options& options)
{
  // The --cli binary comes first; callers that use front() or index 0 rely on this order.
  std::vector<Parvex> binaries{{"Parvex", options.cli}};
  if (!options.also.empty()) binaries.push_back({"also", options.also});
  for (const Parvex& p : binaries) std::printf("%s: %s\n", p.name.c_str(), p.path.c_str());
  std::fflush(stdout);
  return binaries;
}

long PeakKiB(const std::function<void()>& run)
{
  // Uses the same counter as Race, so a call from inside a timed run would wipe the peak which
  // that run had reached so far.
  childPeakKiB = 0;
  run();
  return childPeakKiB;
}

void PrintPeaks(const std::string& job, const std::string& small, long smallKiB, const std::string& large,
                long largeKiB, long withinKiB, long underKiB)
{
  // Either input may turn out larger. With limits of 4096 and 65536, peaks of 16000 and 19000 KiB
  // differ by 3000 and meet the goal; a difference of exactly withinKiB still passes.
  const long difference = std::labs(largeKiB - smallKiB);
  const bool met = difference <= withinKiB && smallKiB < underKiB && largeKiB < underKiB;
  std::printf("peak memory of %s: %s %ld KiB, %s %ld KiB, "
              "difference %ld KiB (goal: within %ld KiB, each under %ld KiB: %s)\n",
              job.c_str(), small.c_str(), smallKiB, large.c_str(), largeKiB, difference, withinKiB, underKiB,
              met ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace bench
