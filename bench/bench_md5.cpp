// MD5 throughput: the engine against OpenSSL on memory, and a file's digest
// against `openssl dgst -md5` and `md5sum` on a file in the page cache.
// Prints the median of alternating runs, so that a slow phase of the machine
// hits every contender alike.
//
//   bench_md5 [folder for the 1 GiB file, default /dev/shm] [runs, default 7]
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Update is the reference to beat
#include <openssl/md5.h>

#include "Fast_MD5.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kMiB = size_t(1) << 20;
constexpr TDigestLongWord kInitial{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

std::vector<uint8_t> MakeData(size_t n)
{
  std::vector<uint8_t> data(n);
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&data[i], &x, std::min<size_t>(8, n - i));
  }
  return data;
}

// This VM hands memory that sat idle for a moment back to its host, and the
// next touch of it is slow: every run first writes a scratch area and reads
// its data, so that no contender pays for that.
void Wake(const std::vector<uint8_t>& data)
{
  static std::vector<uint8_t> scratch(512 * kMiB);
  std::memset(scratch.data(), 1, scratch.size());
  uint64_t sum = scratch[12345];
  for (size_t i = 0; i < data.size(); i += 4096) sum += data[i];
  asm volatile("" : : "r"(sum));
}

struct Contender {
  std::string name;
  std::function<void()> run;
  std::vector<double> seconds;

  double Median() const
  {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

void RunAlternately(std::vector<Contender>& contenders, const std::vector<uint8_t>& data, int runs)
{
  for (int r = 0; r < runs; ++r)
    for (Contender& c : contenders) {
      Wake(data);
      const auto t0 = std::chrono::steady_clock::now();
      c.run();
      c.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

void Report(const std::vector<Contender>& contenders, size_t bytes)
{
  for (const Contender& c : contenders) {
    std::printf("  %-40s %8.1f MB/s  %7.3f s", c.name.c_str(), double(bytes) / c.Median() / 1e6, c.Median());
    std::printf("   runs:");
    for (double s : c.seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
}

double Ratio(const std::vector<Contender>& contenders, size_t faster, size_t slower)
{
  return contenders[slower].Median() / contenders[faster].Median();
}

std::string Run(const std::string& command)
{
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

void BenchMemory(int runs)
{
  const std::vector<uint8_t> data = MakeData(256 * kMiB);
  TDigestLongWord bulk{}, perBlock{}, ossl{};
  std::vector<Contender> c = {
      {"OpenSSL MD5_Update",
       [&] {
         MD5_CTX ctx;
         MD5_Init(&ctx);
         MD5_Update(&ctx, data.data(), data.size());
         ossl = {ctx.A, ctx.B, ctx.C, ctx.D};  // whole blocks: nothing waits in its buffer
       }, {}},
      {"TransformBlocks (what AddBuffer runs)",
       [&] {
         bulk = kInitial;
         TransformBlocks(data.data(), data.size() / 64, bulk);
       }, {}},
      {"TransformBlock, a call per block",
       [&] {
         perBlock = kInitial;
         for (size_t i = 0; i < data.size(); i += 64) TransformBlock(data.data() + i, perBlock);
       }, {}},
  };
  RunAlternately(c, data, runs);
  std::printf("Memory, 256 MiB, median of %d:\n", runs);
  Report(c, data.size());
  std::printf("  TransformBlocks / OpenSSL = %.3f, TransformBlock / OpenSSL = %.3f\n", Ratio(c, 1, 0),
              Ratio(c, 2, 0));
  if (bulk != ossl || perBlock != ossl) std::printf("  STATES DIFFER\n");
}

struct RemoveAtEnd {
  std::string path;
  ~RemoveAtEnd() { unlink(path.c_str()); }
};

void BenchFile(const std::string& folder, int runs)
{
  const std::vector<uint8_t> data = MakeData(1024 * kMiB);
  const std::string path = folder + "/bench_md5." + std::to_string(getpid());
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) {
      std::perror(path.c_str());
      std::exit(1);
    }
    close(fd);
  }
  const RemoveAtEnd removeAtEnd{path};
  Run("cat '" + path + "' > /dev/null");  // into the page cache, where it stays

  const QString qpath = QString::fromStdString(path);
  TDigestStr fromFile{};
  std::vector<Contender> c = {
      {"AddFile (FileDigestStr)", [&] { fromFile = FileDigestStr(qpath); }, {}},
      {"openssl dgst -md5", [&] { Run("openssl dgst -md5 '" + path + "'"); }, {}},
      {"md5sum", [&] { Run("md5sum '" + path + "'"); }, {}},
      {"TransformBlocks on the bytes in memory",
       [&] {
         TDigestLongWord state = kInitial;
         TransformBlocks(data.data(), data.size() / 64, state);
       }, {}},
  };
  RunAlternately(c, data, runs);
  std::printf("File of 1 GiB in %s, in the page cache, median of %d:\n", folder.c_str(), runs);
  Report(c, data.size());
  std::printf("  AddFile / openssl dgst = %.3f, AddFile / md5sum = %.3f, views cost %.1f %% over memory\n",
              Ratio(c, 0, 1), Ratio(c, 0, 2), (Ratio(c, 3, 0) - 1) * 100);

  if (Run("md5sum '" + path + "'").substr(0, 32) != fromFile.data()) std::printf("  DIGESTS DIFFER\n");
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string folder = argc > 1 ? argv[1] : "/dev/shm";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  BenchMemory(runs);
  BenchFile(folder, runs);
}
