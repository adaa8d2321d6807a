// MD5 throughput of the engine. On memory: Md5Blocks (what every Update
// runs on whole blocks) against OpenSSL's MD5_Update on 256 MiB; goal 1.08.
// Then Md5Lanes on the same bytes as one message per lane, with every
// instruction set that the processor has; goals 6 (AVX-512) and 3 (AVX2)
// against the one stream of MD5_Update.
// On a file of 1 GiB: HashFile against `openssl dgst -md5` and `md5sum`,
// goals 1.03 and 1.06; warm rounds read the file from the page cache, cold
// rounds empty the page cache before every run, so that it comes from the
// disk (root only). A round runs every contender once, the order turning
// from round to round, so that a slow phase of the machine hits all alike;
// the figures are medians.
//
//   bench_md5 [folder for the file, default /dev/shm] [rounds, default 7]
//             [cold rounds, default 0]
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Update is the reference to beat
#include <openssl/md5.h>

#include "BenchSupport.h"

#include "engine/digest/FileHash.h"
#include "engine/digest/Md5.h"
#include "engine/digest/Md5Lanes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The file's digest as HashFile gives it.
std::string FileMd5(const fs::path& file)
{
  engine::Md5 md5;
  engine::HashFile(file, md5);
  return engine::HexDigest(md5.Final()).data();
}

// Reads a byte of every page of data and gives the VM back the memory that
// it took while the machine sat idle, so that no contender pays for either.
void Wake(const std::vector<uint8_t>& data)
{
  TouchMemory(size_t(512) << 20);
  uint64_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4096) sum += data[i];
  asm volatile("" : : "r"(sum));
}

const char* IsaName(engine::LaneIsa isa)
{
  switch (isa) {
  case engine::LaneIsa::Scalar: return "scalar";
  case engine::LaneIsa::Sse2: return "SSE2";
  case engine::LaneIsa::Avx2: return "AVX2";
  case engine::LaneIsa::Avx512: return "AVX-512";
  }
  return "?";
}

void BenchMemory(int rounds)
{
  std::vector<uint8_t> data(static_cast<size_t>(256 * kMiB));
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (size_t i = 0; i < data.size(); i += 8) {  // xorshift64
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&data[i], &x, 8);
  }
  engine::Md5State bulk{}, perBlock{}, ossl{};
  std::vector<Contender> c = {
      {"OpenSSL MD5_Update",
       [&] {
         MD5_CTX ctx;
         MD5_Init(&ctx);
         MD5_Update(&ctx, data.data(), data.size());
         ossl = {ctx.A, ctx.B, ctx.C, ctx.D};  // whole blocks: nothing waits in its buffer
       }, {}},
      {"Md5Blocks (what Update runs)",
       [&] {
         bulk = engine::kMd5Start;
         engine::Md5Blocks(data.data(), data.size() / 64, bulk);
       }, {}},
      {"Md5Blocks, a call per block",
       [&] {
         perBlock = engine::kMd5Start;
         for (size_t i = 0; i < data.size(); i += 64) engine::Md5Blocks(data.data() + i, 1, perBlock);
       }, {}},
  };
  // The same bytes as one message per lane, every lane full.
  std::vector<engine::LaneIsa> sets;
  for (const engine::LaneIsa isa : {engine::LaneIsa::Sse2, engine::LaneIsa::Avx2, engine::LaneIsa::Avx512})
    if (engine::Supported(isa)) sets.push_back(isa);
  for (const engine::LaneIsa isa : sets) {
    const size_t width = engine::LaneWidth(isa);
    c.push_back({std::string("Md5Lanes, ") + IsaName(isa) + ", " + std::to_string(width) + " messages", [&data, isa, width] {
                   engine::Md5Lanes lanes(isa);
                   const size_t share = data.size() / width;
                   engine::LaneBytes parts[engine::kMaxLanes];
                   for (size_t l = 0; l < width; ++l) parts[l] = {data.data() + l * share, share / 64 * 64, false};
                   engine::Md5Digest digests[engine::kMaxLanes];
                   lanes.Update({parts, width}, digests);
                 }, {}});
  }
  Race(c, rounds, [&] { Wake(data); });
  Report("Memory, 256 MiB, " + std::to_string(rounds) + " rounds:", c, int64_t(data.size()));
  std::printf("  Md5Blocks / OpenSSL = %.3f (goal 1.08), a call per block / OpenSSL = %.3f\n", Ratio(c, 1, 0),
              Ratio(c, 2, 0));
  for (size_t i = 0; i < sets.size(); ++i)
    std::printf("  Md5Lanes %s / OpenSSL = %.3f%s\n", IsaName(sets[i]), Ratio(c, 3 + i, 0),
                sets[i] == engine::LaneIsa::Avx512 ? " (goal 6)" : sets[i] == engine::LaneIsa::Avx2 ? " (goal 3)" : "");
  if (bulk != ossl || perBlock != ossl) Fail("the states differ from OpenSSL's");
}

void BenchFile(const fs::path& where, int rounds, int coldRounds)
{
  const ScratchFolder scratch(where);
  const fs::path file = scratch.Path() / "data.bin";
  WriteDataFile(file, kGiB, 1);
  SyncAll();
  std::vector<uint8_t> data(static_cast<size_t>(kGiB));
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  const std::string expected = Capture({"md5sum", file.string()}).substr(0, 32);
  if (FileMd5(file) != expected) Fail("HashFile and md5sum differ");

  std::vector<Contender> c = {
      {"HashFile", [&] { FileMd5(file); }, {}},
      {"openssl dgst -md5", [&] { Run({"openssl", "dgst", "-md5", file.string()}, "/dev/null"); }, {}},
      {"md5sum", [&] { Run({"md5sum", file.string()}, "/dev/null"); }, {}},
      {"Md5Blocks on the bytes in memory",
       [&] {
         engine::Md5State state = engine::kMd5Start;
         engine::Md5Blocks(data.data(), data.size() / 64, state);
       }, {}},
  };
  const std::string place = "File of 1 GiB in " + where.string() + " (" + FileSystemName(where) + "), ";
  const auto report = [&](const std::string& how, int n) {
    Report(place + how + ", " + std::to_string(n) + " rounds:", c, kGiB);
    std::printf("  HashFile / openssl dgst = %.3f (goal 1.03), HashFile / md5sum = %.3f (goal 1.06), "
                "reads cost %.1f %% over memory\n",
                Ratio(c, 0, 1), Ratio(c, 0, 2), (Ratio(c, 3, 0) - 1) * 100);
    for (Contender& each : c) each.seconds.clear();
  };

  Race(c, rounds, [&] {
    ReadThrough(file);
    Wake(data);
  });
  report("in the page cache", rounds);
  if (coldRounds > 0) {
    Race(c, coldRounds, [&] {
      DropCaches();
      Wake(data);
    });
    report("read from the disk", coldRounds);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  return Main("bench_md5", [&] {
    if (argc > 4) Fail("usage: bench_md5 [folder] [rounds] [cold rounds]");
    const fs::path where = argc > 1 ? argv[1] : "/dev/shm";
    const int rounds = argc > 2 ? CountArgument(argv[2], "rounds", 1) : 7;
    const int coldRounds = argc > 3 ? CountArgument(argv[3], "cold rounds", 0) : 0;
    PrintMachine();
    BenchMemory(rounds);
    BenchFile(where, rounds, coldRounds);
    PrintLoad();
    return 0;
  });
}
