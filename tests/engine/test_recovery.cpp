// PAR 2.0 recovery files over the volumes of a set: their slices against the
// defining sums, their bytes against par2cmdline's, verification and rebuild
// of damaged sets, and both ways of interoperation with `par2` when it is
// installed.
#include "Scratch.h"

#include "engine/recovery/Gf16.h"
#include "engine/recovery/Par2Format.h"
#include "engine/recovery/Create.h"
#include "engine/recovery/Names.h"
#include "engine/recovery/Rebuild.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace par2 = engine::par2;
namespace gf16 = engine::gf16;
using par2::VolumeState;

namespace {

// The seed alone decides the content, so a test that fails does so again with the same bytes. The
// narrowing to char keeps the low 8 bits of each number drawn.
std::string RandomBytes(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

// Volumes NAME.00001... of the bytes, volumeSize each (the last shorter).
std::vector<par2::SetFile> WriteVolumes(const Scratch& scratch, const std::string& name, const std::string& bytes,
                                        size_t volumeSize)
{
  std::vector<par2::SetFile> files;
  // Volumes are numbered from 1 while the vectors count from 0. Empty input gives no volume at
  // all, and substr cuts the last one short.
  for (size_t at = 0, n = 1; at < bytes.size(); at += volumeSize, ++n) {
    std::string number = std::to_string(n);
    // Zeros fill the number up to five digits, as 12 becomes 00012. A number must not have more
    // than five digits, as the subtraction is unsigned.
    number.insert(0, 5 - number.size(), '0');
    const std::string volume = name + "." + number;
    // The first member is where the bytes are read from, the second the name that the recovery
    // files record. The two may differ, which the refusal test uses.
    files.push_back({scratch.Write(volume, bytes.substr(at, volumeSize)), volume});
  }
  return files;
}

// Makes the recovery files and publishes them at once, for tests that need the finished set on the
// disk. The result is empty only for a cancelled run, and no stop function is passed here. The
// names come back in the order of the outputs.
std::vector<fs::path> Create(const std::vector<par2::SetFile>& files, const fs::path& base, uint64_t sliceSize,
                             uint32_t recovery, uint64_t memoryCap = par2::kDefaultMemoryCap)
{
  par2::CreateOptions options;
  options.sliceSize = sliceSize;
  options.recoverySlices = recovery;
  options.memoryCap = memoryCap;
  auto outputs = par2::CreateRecoveryFiles(files, base, options);
  EXPECT_TRUE(outputs);
  std::vector<fs::path> names;
  for (auto& out : *outputs) {
    out->Publish();
    names.push_back(out->FinalName());
  }
  return names;
}

// One packet with its header included, so its body begins at kHeaderSize within bytes.
struct Packet {
  par2::PacketType type;
  std::string bytes;
};

// The packets of a file as they lie, none damaged.
std::vector<Packet> Packets(const fs::path& file)
{
  const std::string all = ReadAll(file);
  std::vector<Packet> packets;
  for (size_t at = 0; at + par2::kHeaderSize <= all.size();) {
    EXPECT_EQ(all.substr(at, 8), std::string(par2::kMagic)) << file << " at " << at;
    // The length field counts the header too, which is why adding it to the offset lands on the
    // next packet. Fewer bytes than a header at the end of the file finish the loop.
    const uint64_t length = par2::Get64(reinterpret_cast<const uint8_t*>(all.data() + at + par2::kLengthAt));
    packets.push_back({par2::TypeOf(reinterpret_cast<const uint8_t*>(all.data() + at + par2::kTypeAt)),
                       all.substr(at, length)});
    at += length;
  }
  return packets;
}

// The recovery slices of the files, by exponent.
std::map<uint32_t, std::string> RecoverySlices(const std::vector<fs::path>& files)
{
  std::map<uint32_t, std::string> slices;
  for (const fs::path& f : files)
    for (const Packet& p : Packets(f))
      if (p.type == par2::PacketType::RecoverySlice) {
        // The body of a recovery slice packet is a 4-byte exponent followed by the slice data.
        // Slices are keyed by that exponent, so one found in two files would be held once.
        const auto* e = reinterpret_cast<const uint8_t*>(p.bytes.data() + par2::kHeaderSize);
        slices[par2::Get32(e)] = p.bytes.substr(par2::kHeaderSize + 4);
      }
  return slices;
}

// Computes each recovery slice a second time, word by word from the definition, and compares it
// with what was written. A cap of 1 byte must change only the number of passes and not a byte of
// the result.
TEST(Recovery, SlicesEqualTheDefiningSums)
{
  // Slices of several files in file-ID order, the last of each padded; in one
  // pass, and in passes of parts of slices under a small memory cap.
  for (const uint64_t cap : {par2::kDefaultMemoryCap, uint64_t(1)}) {
    SCOPED_TRACE(cap);
    Scratch scratch;
    const uint64_t sliceSize = 1028;
    // 12346 bytes in volumes of 4116 make three volumes of 4116, 4116 and 4114 bytes. Each has
    // four full slices of 1028 and a fifth that holds only 4, 4 or 2 bytes, so there are 15 input
    // slices and padding in every volume.
    const std::string bytes = RandomBytes(3 * 4 * sliceSize + 10, 5);
    const auto files = WriteVolumes(scratch, "random", bytes, 4 * sliceSize + 4);
    const auto written = Create(files, scratch.Path("random"), sliceSize, 5, cap);

    // The input slices in the main packet's order, as the format numbers them.
    const std::vector<Packet> index = Packets(scratch.Path("random.par2"));
    ASSERT_EQ(index.front().type, par2::PacketType::Main);
    // The parser takes the body alone, so the header is cut off first.
    const auto main = par2::ParseMain(std::vector<uint8_t>(index.front().bytes.begin() + par2::kHeaderSize,
                                                           index.front().bytes.end()));
    ASSERT_TRUE(main);
    ASSERT_EQ(main->files.size(), files.size());
    std::map<engine::Md5Digest, std::string> byId;
    for (const auto& f : files) {
      const std::string content = ReadAll(f.read);
      // A file ID is made from the MD5 of the first 16384 bytes, the length and the name. The main
      // packet lists only these IDs, so they are computed again here to find out which volume each
      // one stands for.
      byId[par2::FileId(engine::Md5::Hash(content.data(), std::min<size_t>(content.size(), 16384)), content.size(),
                        f.name)] = content;
    }
    std::vector<std::string> inputs;
    for (const engine::Md5Digest& id : main->files) {
      ASSERT_TRUE(byId.contains(id));
      const std::string& content = byId[id];
      for (size_t at = 0; at < content.size(); at += sliceSize) {
        std::string slice = content.substr(at, sliceSize);
        // The sums run over whole slices, so a short one counts as if zeros followed it.
        slice.resize(sliceSize, '\0');
        inputs.push_back(slice);
      }
    }
    const auto slices = RecoverySlices(written);
    ASSERT_EQ(slices.size(), 5u);
    for (const auto& [e, data] : slices) {
      std::string expected(sliceSize, '\0');
      for (size_t i = 0; i < inputs.size(); ++i) {
        // Input slice i enters recovery slice e with its constant raised to the power e. For e = 0
        // every factor is 1, and the recovery slice is the plain XOR of all inputs.
        const uint16_t c = gf16::Power(gf16::InputConstant(i), e);
        for (size_t w = 0; w < sliceSize; w += 2) {
          // The field's elements are 16-bit words with the low byte first. The casts to uint8_t
          // keep a negative char from spreading its sign into the high byte.
          const uint16_t in = uint16_t(uint8_t(inputs[i][w]) | uint8_t(inputs[i][w + 1]) << 8);
          const uint16_t p = gf16::Multiply(c, in);
          // Addition in this field is XOR, so the products are gathered without any carry, and the
          // order of the inputs matters only through their constants.
          expected[w] = char(uint8_t(expected[w]) ^ uint8_t(p));
          expected[w + 1] = char(uint8_t(expected[w + 1]) ^ uint8_t(p >> 8));
        }
      }
      ASSERT_EQ(data, expected) << "exponent " << e;
    }
  }
}

// A caller that already knows a volume's MD5 may hand it over. The files must then be equal to the
// last byte to those made without it, whatever base name they are written under.
TEST(Recovery, GivenDigestsMakeTheSameFiles)
{
  Scratch scratch;
  auto files = WriteVolumes(scratch, "given", RandomBytes(30000, 6), 12000);
  const auto read = Create(files, scratch.Path("read"), 4000, 3);
  for (auto& f : files) {
    const std::string content = ReadAll(f.read);
    // The digest covers the whole volume, unlike the one in the file ID, which stops at 16384
    // bytes.
    f.md5 = engine::Md5::Hash(content.data(), content.size());
  }
  const auto given = Create(files, scratch.Path("given"), 4000, 3);
  ASSERT_EQ(read.size(), given.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(ReadAll(read[i]), ReadAll(given[i])) << given[i];
}

// Each file holds twice as many slices as the one before, and the last takes what is left: 26
// slices make 1, 2, 4 and 8, which is 15, and then 11. The index comes last with no slices.
TEST(Recovery, FilesAreNamedAndFilledAsPar2cmdlineDoes)
{
  const auto names = [](uint32_t slices) {
    std::string list;
    for (const auto& p : par2::PlanRecoveryFiles("dir/set", slices))
      list += p.name.string() + " " + std::to_string(p.firstExponent) + "+" + std::to_string(p.count) + "\n";
    return list;
  };
  EXPECT_EQ(names(0), "dir/set.par2 0+0\n");
  EXPECT_EQ(names(1), "dir/set.vol0+1.par2 0+1\ndir/set.par2 1+0\n");
  EXPECT_EQ(names(5), "dir/set.vol0+1.par2 0+1\ndir/set.vol1+2.par2 1+2\ndir/set.vol3+2.par2 3+2\ndir/set.par2 5+0\n");
  // Both numbers in a name are padded to the same width, here two digits, so that the names sort
  // in order of their exponents.
  EXPECT_EQ(names(26), "dir/set.vol00+01.par2 0+1\ndir/set.vol01+02.par2 1+2\ndir/set.vol03+04.par2 3+4\n"
                       "dir/set.vol07+08.par2 7+8\ndir/set.vol15+11.par2 15+11\ndir/set.par2 26+0\n");
}

TEST(Recovery, DefaultSliceIsAQuarterOfAVolumeWhereItCanBe)
{
  EXPECT_EQ(par2::DefaultSliceSize(100 << 20, 21), uint64_t(25) << 20);
  EXPECT_EQ(par2::DefaultSliceSize(24, 1), 8u);         // quarters of 24 are no multiple of 4: thirds
  // A slice size must be a multiple of 4, and a quarter of 24 would be 6.
  EXPECT_EQ(par2::DefaultSliceSize(1000001, 2), 250004u);  // no part fits: padded
  // Quarters would make 40000 slices, over the limit. Thirds do not divide 2^20 evenly, so halves
  // are taken, which make 20000.
  EXPECT_EQ(par2::DefaultSliceSize(1 << 20, 10000), uint64_t(1) << 19);  // at most 32768 slices
  // Two volumes' worth of recovery at four slices a volume.
  EXPECT_EQ(par2::RecoverySlicesFor(2, 100 << 20, 25 << 20), 8u);
}

TEST(Recovery, OptionsThatMakeNoSetAreRefused)
{
  Scratch scratch;
  const auto files = WriteVolumes(scratch, "refused", RandomBytes(100, 1), 40);
  par2::CreateOptions options;
  options.recoverySlices = 1;
  // Zero is no size, and 6 is no multiple of 4.
  for (const uint64_t bad : {uint64_t(0), uint64_t(6)}) {
    options.sliceSize = bad;
    EXPECT_THROW(par2::CreateRecoveryFiles(files, scratch.Path("refused"), options), std::invalid_argument);
  }
  // The size is made valid again, so that the name alone can be the cause of the next refusal.
  options.sliceSize = 8;
  auto named = files;
  // A recorded name is where a repair would later write, so one that leads out of the folder is
  // refused when the set is made.
  named[0].name = "../escape";
  EXPECT_THROW(par2::CreateRecoveryFiles(named, scratch.Path("refused"), options), std::invalid_argument);
  EXPECT_EQ(Listing(scratch.Dir()), "refused.00001 refused.00002 refused.00003");
}

// Inverts n bytes in place, so each of them surely changes while the length stays. The range must
// lie within the file: a read that hits the end puts the stream in a failed state, and nothing is
// written. The same call made twice restores the file.
void Damage(const fs::path& file, uint64_t at, size_t n = 3)
{
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(std::streamoff(at));
  std::string bytes(n, '\0');
  f.read(bytes.data(), std::streamsize(n));
  for (auto& c : bytes) c = char(~c);
  // The seek back is needed for the place, and also because a file stream needs one between a read
  // and a write.
  f.seekp(std::streamoff(at));
  f.write(bytes.data(), std::streamsize(n));
}

TEST(Recovery, CancelLeavesNothing)
{
  Scratch scratch;
  const auto files = WriteVolumes(scratch, "cancel", RandomBytes(50000, 2), 20000);
  par2::CreateOptions options;
  options.sliceSize = 5000;
  options.recoverySlices = 3;
  int calls = 0;
  // Answers false six times and true from the seventh call on, so the work has begun when it is
  // stopped. The counter is shared, so it is set back before the rebuild.
  const auto stopLate = [&] { return ++calls > 6; };
  EXPECT_FALSE(par2::CreateRecoveryFiles(files, scratch.Path("cancel"), options, {}, stopLate));
  EXPECT_EQ(Listing(scratch.Dir()), "cancel.00001 cancel.00002 cancel.00003");

  // A rebuild too: neither its output nor the damaged volume changes.
  Create(files, scratch.Path("cancel"), 5000, 3);
  Damage(files[1].read, 10);
  const std::string damaged = ReadAll(files[1].read);
  auto report = par2::VerifySet(scratch.Path("cancel.par2"));
  ASSERT_TRUE(report);
  // The report is ordered by file ID, so the damaged volume has to be searched for by its state.
  // The loop relies on there being one.
  size_t volume = 0;
  while (report->volumes[volume].state == VolumeState::Whole) ++volume;
  calls = 0;
  // The target is the damaged volume's own path, so this shows that nothing is written over it
  // before a publish.
  EXPECT_FALSE(par2::RebuildVolumes(*report, {{volume, report->volumes[volume].path}}, {}, stopLate));
  EXPECT_EQ(Listing(scratch.Dir()),
            "cancel.00001 cancel.00002 cancel.00003 cancel.par2 cancel.vol0+1.par2 cancel.vol1+2.par2");
  EXPECT_EQ(ReadAll(files[1].read), damaged);
}

// A set of volumes and its recovery files, kept to compare with.
struct Fixture {
  Scratch scratch;
  std::string bytes;
  std::vector<par2::SetFile> files;
  std::vector<fs::path> par2Files;

  Fixture(size_t volumes, size_t volumeSize, uint64_t sliceSize, uint32_t recovery)
  {
    // A third of a volume is left off so that the last one is shorter: six volumes of 10000 make
    // 56667 bytes, the last holding 6667.
    bytes = RandomBytes(volumes * volumeSize - volumeSize / 3, 9);
    files = WriteVolumes(scratch, "archive", bytes, volumeSize);
    par2Files = Create(files, scratch.Path("archive"), sliceSize, recovery);
  }
  // Counts from 0, so Volume(2) is archive.00003.
  fs::path Volume(size_t n) const { return files[n].read; }
  std::string Original(size_t n) const { return bytes.substr(n * VolumeSize(), VolumeSize()); }
  // Read from the first volume on the disk, so Original may be called only while that volume has
  // its full length. It throws when the volume is missing.
  size_t VolumeSize() const { return fs::file_size(files[0].read); }
};

// Rebuilds every volume that is not whole in place and publishes it.
void RepairAll(par2::SetReport& report)
{
  // A target names a volume by its place in the report, not by its number, together with the path
  // to write.
  std::vector<par2::RebuildTarget> targets;
  for (size_t i = 0; i < report.volumes.size(); ++i)
    if (report.volumes[i].state != VolumeState::Whole) targets.push_back({i, report.volumes[i].path});
  auto outputs = par2::RebuildVolumes(report, targets);
  ASSERT_TRUE(outputs);
  // Publishing waits until all outputs are complete, since the good slices of a damaged volume
  // serve as input for the rebuild.
  for (auto& out : *outputs) out->Publish();
}

TEST(Recovery, RepairTable)
{
  // 6 volumes of 4 slices, 6 recovery slices: in volumes.vol0+1, vol1+2,
  // vol3+3 and the index.
  struct Case {
    const char* what;
    std::function<void(Fixture&)> harm;
    // In the order of the volumes' numbers, not of the report.
    std::vector<VolumeState> states;
    // Counts input slices to be rebuilt. A missing volume counts with all of its slices, a damaged
    // one only with those that are bad.
    uint64_t badSlices;
    size_t usableRecovery;
    // True as long as the bad slices do not outnumber the usable recovery slices; equal counts are
    // enough.
    bool repairable;
  };
  using S = VolumeState;
  const std::vector<Case> cases{
      {"nothing harmed", [](Fixture&) {}, {S::Whole, S::Whole, S::Whole, S::Whole, S::Whole, S::Whole}, 0, 6, true},
      {"one volume missing", [](Fixture& f) { fs::remove(f.Volume(2)); },
       {S::Whole, S::Whole, S::Missing, S::Whole, S::Whole, S::Whole}, 4, 6, true},
      {"one volume damaged", [](Fixture& f) { Damage(f.Volume(0), 5000); },
       {S::Damaged, S::Whole, S::Whole, S::Whole, S::Whole, S::Whole}, 1, 6, true},
      {"several with small damage, one cut short, one longer",
       [](Fixture& f) {
         Damage(f.Volume(1), 0);
         // Byte 2499 ends the first slice of 2500 and byte 2500 begins the second, so two bytes
         // cost two slices.
         Damage(f.Volume(3), 2499, 2);  // across two slices
         // The cut at 9000 falls within the fourth slice, which begins at 7500, so one slice is
         // lost.
         fs::resize_file(f.Volume(4), 9000);
         // Extra bytes at the end make the volume damaged but cost no slice, which is why the sum
         // below has three terms for four volumes.
         std::ofstream(f.Volume(5), std::ios::app) << "tail";
       },
       {S::Whole, S::Damaged, S::Whole, S::Damaged, S::Damaged, S::Damaged}, 1 + 2 + 1, 6, true},
      {"more damage than the recovery covers",
       [](Fixture& f) {
         // Four slices go with this volume, two with the hits at 10 and 5010 in the next, and one
         // with the last: 7 against 6 recovery slices.
         fs::remove(f.Volume(0));
         Damage(f.Volume(1), 10, 1);
         Damage(f.Volume(1), 5010, 1);
         Damage(f.Volume(5), 0, 1);
       },
       {S::Missing, S::Damaged, S::Whole, S::Whole, S::Whole, S::Damaged}, 7, 6, false},
      {"a recovery file missing and one damaged",
       [](Fixture& f) {
         // One slice is lost with this file and one by the damage to the next, whose second slice
         // still counts. The 4 left are just enough for the volume of 4 slices.
         fs::remove(f.scratch.Path("archive.vol0+1.par2"));
         Damage(f.scratch.Path("archive.vol1+2.par2"), 100);  // its first slice
         fs::remove(f.Volume(2));
       },
       {S::Whole, S::Whole, S::Missing, S::Whole, S::Whole, S::Whole}, 4, 4, true},
      {"the index lost, and a recovery file of another set in its place",
       [](Fixture& f) {
         Fixture other(2, 400, 100, 2);
         // The name fits the set, so the file is a candidate, but its packets belong to another
         // one. The usable count must stay at 6.
         fs::copy_file(other.scratch.Path("archive.vol1+1.par2"), f.scratch.Path("archive.vol9+1.par2"));
         fs::remove(f.scratch.Path("archive.par2"));
         Damage(f.Volume(3), 7000);
       },
       {S::Whole, S::Whole, S::Whole, S::Damaged, S::Whole, S::Whole}, 1, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(6, 10000, 2500, 6);
    c.harm(f);
    // Any file of the set can be the starting point, so a case that removes the index begins at a
    // recovery file instead.
    const fs::path given = fs::exists(f.scratch.Path("archive.par2")) ? f.scratch.Path("archive.par2")
                                                                       : f.scratch.Path("archive.vol3+3.par2");
    auto report = par2::VerifySet(given);
    ASSERT_TRUE(report);
    std::vector<VolumeState> states;
    for (const auto& v : report->volumes) states.push_back(v.state);
    // The set's order is by file ID: states by the volumes' own order.
    std::vector<VolumeState> byVolume(states.size());
    for (size_t i = 0; i < report->volumes.size(); ++i)
      byVolume[size_t(std::stoi(report->volumes[i].name.substr(8))) - 1] = states[i];
    EXPECT_EQ(byVolume, c.states);
    EXPECT_EQ(report->BadSlices(), c.badSlices);
    EXPECT_EQ(report->recovery.size(), c.usableRecovery);
    if (!c.repairable) {
      EXPECT_EQ(report->SlicesShort(), c.badSlices - c.usableRecovery);
      try {
        // The refusal must come even with no targets, as it depends on the state of the set alone.
        par2::RebuildVolumes(*report, {});
        ADD_FAILURE() << "rebuilt with too few recovery slices";
      } catch (const plat::FileError& refusal) {
        EXPECT_EQ(refusal.Code(), engine::Refused::CannotRecover);
        const std::string text = refusal.what();
        EXPECT_NE(text.find("1 more recovery slice is needed"), std::string::npos) << text;
        EXPECT_NE(text.find("archive.00001"), std::string::npos) << text;
        EXPECT_NE(text.find("archive.00006"), std::string::npos) << text;
      }
      continue;
    }
    RepairAll(*report);
    // The volumes that were whole are compared as well, to show that a repair leaves them as they
    // were.
    for (size_t n = 0; n < f.files.size(); ++n) EXPECT_EQ(ReadAll(f.Volume(n)), f.Original(n)) << n;
    const auto after = par2::VerifySet(given);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->Whole());
  }
}

TEST(Recovery, PacketsAreReadInAnyOrderRepeatedAndAmongGarbage)
{
  Fixture f(3, 8000, 2000, 4);
  // Every packet of every file, last first, each twice, with bytes of no
  // packet between: all in one file of the set's name.
  std::vector<Packet> all;
  for (const fs::path& p : f.par2Files)
    for (const Packet& packet : Packets(p)) all.push_back(packet);
  std::string mixed;
  // The junk starts with the same four letters as a packet's magic, so a reader that stops at a
  // partial match would go wrong. Its nine bytes also move the packets that follow off their usual
  // alignment.
  for (auto it = all.rbegin(); it != all.rend(); ++it) mixed += it->bytes + "PAR2 junk" + it->bytes;
  // Removed only now that their packets are in memory, so that the mixed file is the one source
  // left.
  for (const fs::path& p : f.par2Files) fs::remove(p);
  f.scratch.Write("archive.par2", mixed);
  fs::remove(f.Volume(1));
  auto report = par2::VerifySet(f.scratch.Path("archive.par2"));
  ASSERT_TRUE(report);
  // Each slice is there twice but counts once. All 4 are needed, as the missing volume has 4
  // slices of 2000.
  EXPECT_EQ(report->recovery.size(), 4u);
  EXPECT_EQ(report->BadSlices(), 4u);
  RepairAll(*report);
  EXPECT_EQ(ReadAll(f.Volume(1)), f.Original(1));
}

TEST(Recovery, RebuildUnderASmallMemoryCapTakesPasses)
{
  // Slices a little over 1 MiB: each taken in pieces, one output a pass.
  Fixture f(4, 3 << 20, (1 << 20) + 512, 4);
  fs::remove(f.Volume(1));
  Damage(f.Volume(2), (2 << 20) + 17);
  engine::Progress last;
  auto report = par2::VerifySet(f.scratch.Path("archive.par2"), [&](const engine::Progress& p) { last = p; });
  ASSERT_TRUE(report);
  EXPECT_EQ(last.bytesDone, last.bytesTotal);
  // The paths are new names, so a rebuild can also write beside the set. The volume numbers are
  // placeholders until the loop below fills in the two that are not whole.
  std::vector<par2::RebuildTarget> targets{{0, f.scratch.Path("rebuilt-a")}, {0, f.scratch.Path("rebuilt-b")}};
  size_t found = 0;
  for (size_t i = 0; i < report->volumes.size(); ++i)
    if (report->volumes[i].state != VolumeState::Whole) targets[found++].volume = i;
  ASSERT_EQ(found, 2u);
  // Reset so that the checks after the rebuild cannot pass on what the verification reported.
  last = {};
  // The last argument is the memory cap. A single byte forces the smallest pieces the rebuild can
  // work with.
  auto outputs = par2::RebuildVolumes(*report, targets, [&](const engine::Progress& p) { last = p; }, {}, 1);
  ASSERT_TRUE(outputs);
  EXPECT_GT(last.bytesDone, 0);
  EXPECT_EQ(last.bytesDone, last.bytesTotal);
  for (size_t t = 0; t < 2; ++t) {
    const std::string& name = report->volumes[targets[t].volume].name;
    // Outputs come in the order of the targets. They are read under their temporary names because
    // nothing has been published.
    EXPECT_EQ(ReadAll((*outputs)[t]->TempName()), f.Original(size_t(std::stoi(name.substr(8))) - 1)) << name;
  }
  // Not published: the set on the disk is as it was.
  EXPECT_FALSE(fs::exists(f.Volume(1)));
}

// Each name gets a space before it, so the list can be appended directly to a command.
std::string Names(const std::vector<par2::SetFile>& files)
{
  std::string list;
  for (const auto& f : files) {
    list += ' ';
    list += ShellWord(f.name);
  }
  return list;
}

TEST(Par2Interop, FilesEqualPar2cmdlinesButTheCreator)
{
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed";
  Fixture f(5, 6000, 1500, 9);
  Scratch theirs;
  // The volumes keep their names, since a file's ID depends on its name and other IDs would change
  // the order of the slices.
  for (const auto& v : f.files) fs::copy_file(v.read, theirs.Path(v.name));
  ASSERT_EQ(Par2(theirs.Dir(), "create -q -s1500 -c9 archive.par2" + Names(f.files)), 0);
  for (const fs::path& ours : f.par2Files) {
    SCOPED_TRACE(ours.filename().string());
    ASSERT_TRUE(fs::exists(theirs.Path(ours.filename().string())));
    // Only the creator packet may differ, as it names the program that wrote the file. The rest
    // must agree in content, order and repetition.
    const auto strip = [](const fs::path& file) {
      std::vector<std::string> packets;
      for (const Packet& p : Packets(file))
        if (p.type != par2::PacketType::Creator) packets.push_back(p.bytes);
      return packets;
    };
    EXPECT_EQ(strip(ours), strip(theirs.Path(ours.filename().string())));
  }
}

TEST(Par2Interop, Par2VerifiesAndRepairsAParvexSet)
{
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed";
  Fixture f(7, 40000, 10000, 8);
  EXPECT_EQ(Par2(f.scratch.Dir(), "verify -q archive.par2"), 0);
  fs::remove(f.Volume(3));
  Damage(f.Volume(5), 12345, 40);
  // The check before the damage shows that par2 accepts the set as made; this one shows that it
  // sees the damage, so the repair has something to do.
  EXPECT_NE(Par2(f.scratch.Dir(), "verify -q archive.par2"), 0);
  EXPECT_EQ(Par2(f.scratch.Dir(), "repair -q archive.par2"), 0);
  for (size_t n = 0; n < f.files.size(); ++n) EXPECT_EQ(ReadAll(f.Volume(n)), f.Original(n)) << n;
}

TEST(Par2Interop, ParvexRepairsSetsThatPar2Made)
{
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed";
  // Parvex's volumes with par2's own slice size, and a GNU split set with
  // par2's defaults.
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* options;
  };
  const std::vector<Case> cases{
      {"Parvex volumes", {"movie.00001", "movie.00002", "movie.00003", "movie.00004"}, "-s4096 -r30"},
      {"GNU split", {"movie.aa", "movie.ab", "movie.ac", "movie.ad"}, "-r30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    // With slices of 4096 each volume has 8, the shorter last one too. Losing one volume and one
    // slice of another takes 9 of 32, about 28 percent and within the 30 that par2 is asked for.
    const std::string bytes = RandomBytes(4 * 32768 - 1000, 4);
    std::vector<par2::SetFile> files;
    for (size_t i = 0; i < c.names.size(); ++i)
      files.push_back({scratch.Write(c.names[i], bytes.substr(i * 32768, 32768)), c.names[i]});
    ASSERT_EQ(Par2(scratch.Dir(), std::string("create -q ") + c.options + " movie.par2" + Names(files)), 0);
    fs::remove(files[1].read);
    Damage(files[3].read, 300, 5);
    auto report = par2::VerifySet(scratch.Path("movie.par2"));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->Whole());
    RepairAll(*report);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadAll(files[i].read), bytes.substr(i * 32768, 32768)) << i;
    // Par2 has the last word on the repaired set, apart from the comparison with the original
    // bytes.
    EXPECT_EQ(Par2(scratch.Dir(), "verify -q movie.par2"), 0);
  }
}

}  // namespace
