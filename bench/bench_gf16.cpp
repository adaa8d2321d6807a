// The GF(2^16) multiply-add of recovery data: each instruction set's kernel
// against its plain lookup-table twin, one core, in the cache (a source and
// a destination of 16 KiB each, added into again and again); goals 15 with
// GFNI and 6 with AVX2. Then, with a folder given, a create of recovery files
// for 2 GiB cut into 21 volumes of 100 MiB against `par2 create -r5 -n1
// -s4194304` over the same volumes (26 recovery slices of 4 MiB), all in the
// page cache.
//
//   bench_gf16 [rounds, default 5] [folder for the create, default none]
#include "BenchSupport.h"

#include "engine/recovery/Gf16.h"
#include "engine/recovery/Create.h"
#include "engine/recovery/Rebuild.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;
using engine::GfIsa;

namespace {

const char* IsaName(GfIsa isa)
{
  switch (isa) {
  case GfIsa::Plain: return "plain tables";
  case GfIsa::Ssse3: return "SSSE3";
  case GfIsa::Avx2: return "AVX2";
  case GfIsa::Avx512: return "AVX-512BW";
  case GfIsa::Gfni: return "GFNI";
  }
  return "?";
}

void BenchKernels(int rounds)
{
  constexpr size_t kBytes = 16 << 10;
  constexpr int64_t kTotal = 1 * kGiB;
  std::vector<uint8_t> src(kBytes), dst(kBytes);
  std::mt19937 rng(1);
  for (auto& b : src) b = uint8_t(rng());
  std::vector<GfIsa> sets;
  for (const GfIsa isa : {GfIsa::Plain, GfIsa::Ssse3, GfIsa::Avx2, GfIsa::Avx512, GfIsa::Gfni})
    if (engine::Supported(isa)) sets.push_back(isa);
  std::vector<Contender> c;
  std::vector<std::vector<uint8_t>> results(sets.size());
  for (size_t s = 0; s < sets.size(); ++s) {
    const GfIsa isa = sets[s];
    c.push_back({IsaName(isa), [&, isa, s] {
                   std::memset(dst.data(), 0, dst.size());
                   // A new constant every pass, as a batch of inputs brings.
                   for (int64_t done = 0, k = 1; done < kTotal; done += kBytes, ++k) {
                     const engine::GfMultiplier m(uint16_t(k * 40503), isa);
                     m.MultiplyAdd(dst.data(), src.data(), kBytes);
                   }
                   results[s] = dst;
                 }, {}});
  }
  Race(c, rounds, [] {});
  Report("Multiply-add, 16 KiB in the cache, 1 GiB in all, " + std::to_string(rounds) + " rounds:", c, kTotal);
  for (size_t s = 1; s < sets.size(); ++s) {
    const char* goal = sets[s] == GfIsa::Gfni ? " (goal 15)" : sets[s] == GfIsa::Avx2 ? " (goal 6)" : "";
    std::printf("  %s / plain = %.2f%s\n", IsaName(sets[s]), Ratio(c, s, 0), goal);
    if (results[s] != results[0]) Fail(std::string(IsaName(sets[s])) + " differs from the plain tables");
  }
}

void BenchCreate(const fs::path& where, int rounds)
{
  const ScratchFolder scratch(where);
  const fs::path volumes = scratch.Path() / "volumes";
  fs::create_directories(volumes);
  std::vector<engine::par2::SetFile> files;
  std::vector<std::string> par2Args{"par2", "create", "-qq", "-r5", "-n1", "-s4194304", "big.par2"};
  const int64_t total = 2 * kGiB, volume = 100 * kMiB;
  for (int64_t at = 0, n = 1; at < total; at += volume, ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "big.%05lld", static_cast<long long>(n));
    WriteDataFile(volumes / name, std::min(volume, total - at), uint64_t(n));
    files.push_back({volumes / name, name});
    par2Args.push_back(name);
  }
  for (const auto& f : files) ReadThrough(f.read);
  const auto clean = [&] {
    for (const fs::path& p : FilesIn(volumes))
      if (p.extension() == ".par2") fs::remove(p);
  };
  engine::par2::CreateOptions options;
  options.sliceSize = 4194304;
  options.recoverySlices = 26;
  std::vector<Contender> c{
      {"Parvex CreateRecoveryFiles", [&] {
         auto outputs = engine::par2::CreateRecoveryFiles(files, volumes / "big", options);
         for (auto& out : *outputs) out->Publish();
       }, {}},
      {"par2 create -r5 -n1 -s4194304", [&] { Run(InFolder(volumes, par2Args)); }, {}},
  };
  Race(c, rounds, [&] {
    clean();
    Settle();
  });
  Report("Recovery files for 2 GiB in 21 volumes, 26 slices of 4 MiB, " + std::to_string(rounds) + " rounds:", c,
         total);
  PrintRatio("create / par2 create", c, 0, 1, 20);
}

}  // namespace

int main(int argc, char** argv)
{
  return Main(argv[0], [&] {
    const int rounds = argc > 1 ? CountArgument(argv[1], "rounds", 1) : 5;
    PrintMachine();
    BenchKernels(rounds);
    if (argc > 2) BenchCreate(argv[2], rounds);
    PrintLoad();
    return 0;
  });
}
