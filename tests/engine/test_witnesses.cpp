// One set against every harm, with every mix of witnesses: Parvex's recovery
// files and par2cmdline's, the checksum file there or not. For each case the
// file join and the stream join (checked first as the front ends check
// them), the check and the repair run on a fresh copy.
// Whatever the case, a success gives the bytes that the witnesses vouch
// for, a refusal leaves the folder as it was (and a stream without a byte),
// and a repair leaves alone every volume that matches its checksum file.
#include "Scratch.h"

#include "engine/set/Join.h"
#include "engine/digest/Md5.h"
#include "engine/recovery/Create.h"
#include "engine/recovery/Rebuild.h"
#include "engine/set/SetCheck.h"
#include "engine/set/Split.h"
#include "engine/files/Volumes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using engine::Outcome;
using engine::VolumeCondition;
namespace par2 = engine::par2;

namespace {

// Five volumes, the last shorter and its last slice padded; recovery data
// for two volumes.
constexpr int64_t kVolumeSize = 4096;
// The source holds 4 * 4096 + 3000 = 19384 bytes, so volumes 1 to 4 are full and volume 5 has 3000
// bytes. The tables below spell this count out, as five letters in each condition and as lists of
// volume numbers, so they change with it.
constexpr int kVolumes = 5;
// A full volume has 4 slices. Volume 5 has 3: two whole ones and one with 952 bytes of data and 72
// of padding.
constexpr uint64_t kSliceSize = 1024;
// One recovery slice replaces one lost slice, so 8 mend two full volumes at most. The cases on
// either side of that limit count on it.
constexpr uint32_t kRecoverySlices = 8;
const std::string kName = "f.bin";

// The bare name, with n counted from 1. Callers put the folder in front where they need a path;
// the par2 arguments and the checksum file use the name as it is.
std::string VolumeName(int n)
{
  return kName + engine::VolumeExtension(n);
}

// The source, and another version of it: one byte of volume 2 differs.
std::string Source(bool other = false)
{
  // The tests call this again and again and compare the result with files written earlier, so
  // equal arguments must give equal bytes.
  std::string bytes = Pattern(4 * kVolumeSize + 3000, 32);
  // The byte lies 1500 bytes into volume 2, in its second slice (1024 to 2047). The harms that
  // flip byte 10 of volume 2 hit its first slice, so the two changes never fall on the same slice.
  if (other) bytes[size_t(kVolumeSize + 1500)] ^= 0x5a;
  return bytes;
}

// substr stops at the end of the source: volume 5 starts at 16384 and gets the 3000 bytes that are
// left.
std::string VolumeOf(const std::string& source, int n)
{
  return source.substr(size_t((n - 1) * kVolumeSize), size_t(kVolumeSize));
}

// A folder's files and their bytes.
using Snapshot = std::map<std::string, std::string>;

// Names map to whole contents, so comparing two snapshots shows a file added, lost or changed. The
// folder is taken to be flat.
Snapshot Snap(const fs::path& folder)
{
  Snapshot files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = ReadAll(e.path());
  return files;
}

// copy_file without options throws when the name exists already, so the target must not hold files
// of the same names.
void Copy(const fs::path& from, const fs::path& to)
{
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

// Only the last extension counts, so this takes NAME.par2 and the files with recovery slices
// alike, and no volume.
bool IsRecoveryFile(const fs::path& p)
{
  return p.extension() == ".par2";
}

void RemoveRecoveryFiles(const fs::path& folder)
{
  for (const auto& e : fs::directory_iterator(folder))
    if (IsRecoveryFile(e.path())) fs::remove(e.path());
}

// The sets share a base name, so their recovery files can have the same names, on which copy_file
// throws. Callers run RemoveRecoveryFiles on the target first.
void CopyRecoveryFiles(const fs::path& from, const fs::path& to)
{
  for (const auto& e : fs::directory_iterator(from))
    if (IsRecoveryFile(e.path())) fs::copy_file(e.path(), to / e.path().filename());
}

// A failed ASSERT leaves only this function and the caller runs on. RunTable therefore asks for
// fatal failures once its sets are made.
void WriteFile(const fs::path& file, const std::string& bytes)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

// Changes one bit and keeps the length, so the volume counts as damaged, not as shorter or longer.
// The offset must lie inside the file.
void FlipByte(const fs::path& file, size_t at)
{
  std::string bytes = ReadAll(file);
  bytes[at] ^= 1;
  WriteFile(file, bytes);
}

// Gives the 32 digits in the form in which Repair cuts them out of the checksum file, so that the
// two compare as text.
std::string HexMd5(const std::string& bytes)
{
  const engine::Md5Hex hex = engine::HexDigest(engine::Md5::Hash(bytes.data(), bytes.size()));
  return std::string(hex.data(), 32);
}

// Parvex stands for the engine's own writer, Par2cmdline for the par2 program. The expectations
// are the same for both, so the sets they make must have equal slices and equal recovery data.
enum class Maker { Parvex, Par2cmdline };

// Recovery files over the volumes numbered, as maker makes them.
void MakeRecovery(Maker maker, const fs::path& folder, const std::vector<int>& volumes)
{
  if (maker == Maker::Parvex) {
    std::vector<par2::SetFile> files;
    for (const int n : volumes) files.push_back({folder / VolumeName(n), VolumeName(n)});
    par2::CreateOptions options;
    options.sliceSize = kSliceSize;
    options.recoverySlices = kRecoverySlices;
    auto outputs = par2::CreateRecoveryFiles(files, folder / kName, options);
    // The pointer is followed on the next line, so an empty result has to end the function here.
    ASSERT_TRUE(outputs);
    for (auto& out : *outputs) out->Publish();
    return;
  }
  // For the constants above this gives -s1024 -c8, the same slice size and number of recovery
  // slices as in the branch for Parvex. With other figures the two makers could not share one
  // table of cases.
  std::string arguments = "create -q -q -s" + std::to_string(kSliceSize) + " -c" + std::to_string(kRecoverySlices) +
                          " " + kName + ".par2";
  for (const int n : volumes) {
    arguments += ' ';
    arguments += VolumeName(n);
  }
  ASSERT_EQ(Par2(folder, arguments), 0) << arguments;
}

// The set of source in folder: its volumes and checksum file as a split
// writes them, and maker's recovery files over all of them.
void MakeSet(Maker maker, const fs::path& folder, const std::string& source)
{
  const fs::path file = folder / kName;
  WriteFile(file, source);
  engine::SplitSettings settings;
  settings.volumeBytes = kVolumeSize;
  // Parvex's recovery files come from the split itself, two volumes' worth. For par2cmdline the
  // split writes none, so that no file of Parvex's gets among those made below.
  settings.recovery = maker == Maker::Parvex ? 2 : 0;
  settings.sliceSize = int64_t(kSliceSize);
  ASSERT_EQ(engine::RunSplit(engine::PlanSplit(file, {}, settings), {}, {}), Outcome::Done);
  // The set has to stand without its source: the joins and the repair must get every byte from the
  // volumes and the recovery files, and the copies made of this folder must not carry the answer
  // along.
  fs::remove(file);
  // This has to follow the split, since par2 reads the volumes that the split wrote.
  if (maker == Maker::Par2cmdline) MakeRecovery(maker, folder, {1, 2, 3, 4, 5});
  // Some harms delete this file, and fs::remove does not complain when there is nothing to delete.
  // Without this check such a case could pass without having done any harm.
  ASSERT_TRUE(fs::exists(folder / (kName + ".par2")));
}

// What the joins give of a case that they join.
enum class Gives {
  Nothing,   // they refuse
  Original,  // the source
  Other,     // the other version, the only one that a witness speaks for
  AsFound,   // the volumes as they are, which no witness speaks for
};

// A case's outcome for one state of the checksum file.
struct Expect {
  // Decides two things: whether the joins must throw, and which bytes they must give when they do
  // not.
  Gives gives = Gives::Nothing;
  // The check: a letter a volume (w whole, d damaged, m missing, l longer,
  // s shorter) and whether the recovery files can mend it. The repair mends
  // exactly when they can, nothing when the set is whole, and refuses
  // otherwise.
  std::string condition;
  bool repairable = false;
  // What the join tells: in a refusal, or among the warnings.
  std::string said;
};

// The files that the harms of a maker take from elsewhere.
struct Sources {
  fs::path other;  // the other version's recovery files
  fs::path cover;  // recovery files over volumes 1, 2, 4 and 5 only
};

// Each row runs once with the checksum file and once without it, unless its unlisted condition is
// empty.
struct Case {
  const char* what;
  // The recovery files describe another version of volume 2 than the
  // checksum file lists.
  bool otherVersion;
  // Works on a fresh copy of the intact set, after the checksum file was taken away for an
  // unlisted run. A harm that edits that file therefore cannot have an unlisted run.
  std::function<void(const fs::path& folder, const Sources& from)> harm;
  Expect listed;    // with the checksum file
  Expect unlisted;  // without it; no condition: the case needs one
};

// The harms outlive this call and use the helper lambdas declared here, so they capture by value;
// a capture by reference would dangle once the function returns.
std::vector<Case> Cases()
{
  const auto volume = [](const fs::path& folder, int n) { return folder / VolumeName(n); };
  // Leaves volumes and checksum file as they were, with recovery files that differ from them in
  // one slice of volume 2. The old files go first because the new ones may bear their names.
  const auto otherVersion = [](const fs::path& folder, const Sources& from) {
    RemoveRecoveryFiles(folder);
    CopyRecoveryFiles(from.other, folder);
  };
  // Afterwards the recovery files describe volumes 1, 2, 4 and 5, and volume 3 has at most the
  // checksum file to speak for it.
  const auto outsideCover = [](const fs::path& folder, const Sources& from) {
    RemoveRecoveryFiles(folder);
    CopyRecoveryFiles(from.cover, folder);
  };
  // Ends at the opening quotation mark, because the path that follows changes with every scratch
  // folder.
  const std::string notDescribed = "describe another version of \u201c";
  return {
      {"intact", false, [](const fs::path&, const Sources&) {},
       {Gives::Original, "wwwww", false, ""},
       {Gives::Original, "wwwww", false, ""}},
      {"one missing", false, [=](const fs::path& f, const Sources&) { fs::remove(volume(f, 2)); },
       {Gives::Original, "wmwww", true, "Volume 2 was missing"},
       {Gives::Original, "wmwww", true, "Volume 2 was missing"}},
      {"the first missing", false, [=](const fs::path& f, const Sources&) { fs::remove(volume(f, 1)); },
       {Gives::Original, "mwwww", true, "Volume 1 was missing"},
       {Gives::Original, "mwwww", true, "Volume 1 was missing"}},
      {"one damaged", false, [=](const fs::path& f, const Sources&) { FlipByte(volume(f, 2), 10); },
       {Gives::Original, "wdwww", true, "Volume 2 was damaged"},
       {Gives::Original, "wdwww", true, "Volume 2 was damaged"}},
      {"bytes appended", false,
       [=](const fs::path& f, const Sources&) { WriteFile(volume(f, 2), VolumeOf(Source(), 2) + "tail"); },
       {Gives::Original, "wlwww", true, "the 4 bytes after its end were left out"},
       {Gives::Original, "wlwww", true, "the 4 bytes after its end were left out"}},
      {"bytes appended to the last", false,
       [=](const fs::path& f, const Sources&) { WriteFile(volume(f, 5), VolumeOf(Source(), 5) + "tail"); },
       {Gives::Original, "wwwwl", true, "the 4 bytes after its end were left out"},
       {Gives::Original, "wwwwl", true, "the 4 bytes after its end were left out"}},
      {"shortened", false, [=](const fs::path& f, const Sources&) { fs::resize_file(volume(f, 2), kVolumeSize - 100); },
       {Gives::Original, "wswww", true, "Volume 2 was cut short"},
       {Gives::Original, "wswww", true, "Volume 2 was cut short"}},
      {"the last shortened into its padded slice", false,
       [=](const fs::path& f, const Sources&) { fs::resize_file(volume(f, 5), 2900); },
       {Gives::Original, "wwwws", true, "Volume 5 was cut short"},
       {Gives::Original, "wwwws", true, "Volume 5 was cut short"}},
      {"emptied", false, [=](const fs::path& f, const Sources&) { fs::resize_file(volume(f, 3), 0); },
       {Gives::Original, "wwsww", true, "Volume 3 was cut short"},
       {Gives::Original, "wwsww", true, "Volume 3 was cut short"}},
      {"as much damage as recovery", false,
       [=](const fs::path& f, const Sources&) {
         // Two full volumes are 4 + 4 = 8 slices, exactly the recovery data there is.
         fs::remove(volume(f, 2));
         fs::remove(volume(f, 4));
       },
       {Gives::Original, "wmwmw", true, "Volume 2 was missing and volume 4 was missing"},
       {Gives::Original, "wmwmw", true, "Volume 2 was missing and volume 4 was missing"}},
      {"more damage than recovery", false,
       [=](const fs::path& f, const Sources&) {
         // Two missing volumes and one damaged slice need 4 + 4 + 1 = 9 slices, one more than the
         // 8 there are.
         fs::remove(volume(f, 2));
         fs::remove(volume(f, 3));
         FlipByte(volume(f, 4), 5);
       },
       {Gives::Nothing, "wmmdw", false, "more recovery slice"},
       {Gives::Nothing, "wmmdw", false, "more recovery slice"}},
      // Without the checksum file nothing tells another version from damage.
      {"recovery files of another version", true, otherVersion,
       {Gives::Original, "wwwww", false, notDescribed},
       {Gives::Other, "wdwww", true, "Volume 2 was damaged"}},
      {"recovery files of another version, and one damaged", true,
       [=](const fs::path& f, const Sources& from) {
         // Byte 3000 lies in the third slice of volume 4. With the checksum file that slice is all
         // there is to mend, as volume 2 is known to be right. Without it volume 2 counts as
         // damaged too, and both are mended, which gives the other version.
         otherVersion(f, from);
         FlipByte(volume(f, 4), 3000);
       },
       {Gives::Original, "wwwdw", true, "Volume 4 was damaged"},
       {Gives::Other, "wdwdw", true, "volume 4 was damaged"}},
      {"recovery files of another version, and its volume damaged", true,
       [=](const fs::path& f, const Sources& from) {
         // Volume 2 now matches neither witness. The recovery files could rebuild only the other
         // version, which the checksum file contradicts; when that file is gone, nothing
         // contradicts them and the other version is the right answer.
         otherVersion(f, from);
         FlipByte(volume(f, 2), 10);
       },
       {Gives::Nothing, "wdwww", false, "does not match the checksum file"},
       {Gives::Other, "wdwww", true, "Volume 2 was damaged"}},
      {"recovery files of another version, and its volume missing", true,
       [=](const fs::path& f, const Sources& from) {
         // There are slices enough to rebuild volume 2, but only as the other version. The listed
         // run must refuse all the same.
         otherVersion(f, from);
         fs::remove(volume(f, 2));
       },
       {Gives::Nothing, "wmwww", false, "describe another version of it than the checksum file lists"},
       {Gives::Other, "wmwww", true, "Volume 2 was missing"}},
      // Nothing speaks for volume 3 but the checksum file.
      {"a volume outside the cover damaged", false,
       [=](const fs::path& f, const Sources& from) {
         // Without the checksum file no witness can see this flip: the check reports five whole
         // volumes and the joins pass the flipped byte on, with a warning.
         outsideCover(f, from);
         FlipByte(volume(f, 3), 10);
       },
       {Gives::Nothing, "wwdww", false, "does not match the checksum file"},
       {Gives::AsFound, "wwwww", false, "Nothing checked \u201c"}},
      {"a volume outside the cover missing", false,
       [=](const fs::path& f, const Sources& from) {
         // Unlike damage, a gap in the numbers shows without any witness, so both runs refuse.
         outsideCover(f, from);
         fs::remove(volume(f, 3));
       },
       {Gives::Nothing, "wwmww", false, "do not describe it"},
       {Gives::Nothing, "wwmww", false, "do not describe it"}},
      {"a volume inside the cover damaged", false,
       [=](const fs::path& f, const Sources& from) {
         // That volume 3 is not described must not stand in the way of mending a volume that is.
         outsideCover(f, from);
         FlipByte(volume(f, 2), 10);
       },
       {Gives::Original, "wdwww", true, "Volume 2 was damaged"},
       {Gives::Original, "wdwww", true, "Volume 2 was damaged"}},
      {"NAME.par2 lost", false, [](const fs::path& f, const Sources&) { fs::remove(f / (kName + ".par2")); },
       {Gives::Original, "wwwww", false, ""}, {Gives::Original, "wwwww", false, ""}},
      {"NAME.par2 lost, and one damaged", false,
       [=](const fs::path& f, const Sources&) {
         // The remaining recovery files must be enough to find the set's description as well as
         // the slices for the repair.
         fs::remove(f / (kName + ".par2"));
         FlipByte(volume(f, 4), 10);
       },
       {Gives::Original, "wwwdw", true, "Volume 4 was damaged"},
       {Gives::Original, "wwwdw", true, "Volume 4 was damaged"}},
      // The checksum file lists another volume 2 than the one there, which
      // the recovery files describe: two witnesses against one.
      {"the checksum file disagreeing", true,
       [](const fs::path& f, const Sources&) {
         const fs::path sums = engine::ChecksumFileName(f / kName);
         std::string text = ReadAll(sums);
         // A line has 32 digits, two more characters and then the name, so 34 back from the name
         // is the first digit of volume 2's digest.
         const size_t line = text.find(VolumeName(2)) - 34;
         // The result is another digit in every case and still a hexadecimal one, so the line
         // stays well formed and only its digest is wrong.
         text[line] = text[line] == '0' ? '1' : '0';
         WriteFile(sums, text);
       },
       {Gives::Nothing, "wdwww", false, "does not match the checksum file"},
       {Gives::Nothing, "", false, ""}},
  };
}

// A condition that has no case here adds no letter, so the text comes out too short and the
// comparison in Check fails.
std::string Condition(const engine::SetCheck& check)
{
  std::string letters;
  for (const engine::VolumeFinding& v : check.volumes) switch (v.condition) {
    case VolumeCondition::Whole: letters += 'w'; break;
    case VolumeCondition::Damaged: letters += 'd'; break;
    case VolumeCondition::Missing: letters += 'm'; break;
    case VolumeCondition::Longer: letters += 'l'; break;
    case VolumeCondition::Shorter: letters += 's'; break;
    }
  return letters;
}

// An empty text is found in any warning but not in an empty list, so the joins ask only when they
// expect some words.
bool Mentions(const engine::Warnings& warnings, const std::string& text)
{
  for (const std::string& w : warnings)
    if (w.find(text) != std::string::npos) return true;
  return false;
}

// No file of the set lost or changed, no temporary file left.
void ExpectAsItWas(const fs::path& folder, const Snapshot& before)
{
  const Snapshot after = Snap(folder);
  EXPECT_EQ(after, before);
  // Equal snapshots alone would let a temporary file pass that was there before the operation as
  // well.
  for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".parvex-"), std::string::npos) << name;
}

// Success and refusal are both legal ends, and e.gives says which one is due; the other fails the
// test. The path of volume 1 names the set even in the case where that volume is missing.
void FileJoin(const fs::path& first, const Expect& e, const std::string& expected, const Snapshot& before)
{
  SCOPED_TRACE("file join");
  // The output goes into a folder of its own, so that the set's folder can be compared file by
  // file afterwards.
  Scratch out;
  const fs::path dest = out.Path("joined");
  try {
    engine::CheckJoinInput(first, dest);
    engine::Warnings warnings;
    ASSERT_EQ(engine::RunJoin(engine::FindJoinSet(first), dest, {}, {}, &warnings), Outcome::Done);
    EXPECT_NE(e.gives, Gives::Nothing);
    // EXPECT_EQ would print both strings on a failure, some 19 KB of raw bytes each.
    EXPECT_TRUE(ReadAll(dest) == expected) << "the joined bytes differ";
    if (!e.said.empty()) {
      EXPECT_TRUE(Mentions(warnings, e.said)) << testing::PrintToString(warnings);
    }
  } catch (const plat::FileError& failure) {
    EXPECT_EQ(e.gives, Gives::Nothing) << failure.what();
    EXPECT_NE(std::string(failure.what()).find(e.said), std::string::npos) << failure.what();
    EXPECT_NE(std::string(failure.what()).find(kName), std::string::npos) << failure.what();
    // A refused join must not leave a partial or empty file under the destination's name.
    EXPECT_FALSE(fs::exists(dest));
  }
  ExpectAsItWas(first.parent_path(), before);
}

// Runs the same expectations as FileJoin with a sink in place of a destination. On a refusal it
// looks for the set's name only; the wording is checked in FileJoin.
void StreamJoin(const fs::path& first, const Expect& e, const std::string& expected, const Snapshot& before)
{
  SCOPED_TRACE("stream join");
  std::string streamed;
  try {
    engine::CheckJoinSource(first);
    const engine::JoinSet set = engine::FindJoinSet(first);
    const auto sink = [&](const char* data, size_t n) { streamed.append(data, n); };
    engine::Warnings warnings;
    ASSERT_EQ(engine::StreamJoin(set, sink, {}, {}, &warnings), Outcome::Done);
    EXPECT_NE(e.gives, Gives::Nothing);
    EXPECT_TRUE(streamed == expected) << "the streamed bytes differ";
    if (!e.said.empty()) {
      EXPECT_TRUE(Mentions(warnings, e.said)) << testing::PrintToString(warnings);
    }
  } catch (const plat::FileError& failure) {
    EXPECT_EQ(e.gives, Gives::Nothing) << failure.what();
    // Bytes handed to a sink cannot be taken back, so a refusal has to come before the first of
    // them.
    EXPECT_EQ(streamed.size(), 0u) << failure.what();
    EXPECT_NE(std::string(failure.what()).find(kName), std::string::npos) << failure.what();
  }
  ExpectAsItWas(first.parent_path(), before);
}

void Check(const fs::path& first, const Expect& e, const Snapshot& before, bool otherVersion)
{
  SCOPED_TRACE("check");
  const std::optional<engine::SetCheck> check = engine::CheckSet(first);
  ASSERT_TRUE(check);
  EXPECT_EQ(Condition(*check), e.condition) << engine::CheckSummary(*check);
  EXPECT_EQ(check->Repairable(), e.repairable) << engine::CheckSummary(*check);
  // When the set is not whole, cannot be mended and has no uncovered volume, the reason left is a
  // lack of slices, and the check must put a number on it: nine lost against eight there, for
  // example.
  if (!check->Whole() && !e.repairable && check->Uncovered().empty()) {
    EXPECT_GT(check->SlicesShort(), 0u);
  }
  if (e.gives == Gives::AsFound) {
    EXPECT_TRUE(Mentions(check->notes, "Nothing checked \u201c")) << testing::PrintToString(check->notes);
    // Its own line says so too, not "whole".
    const auto unchecked = std::find_if(check->volumes.begin(), check->volumes.end(),
                                        [](const engine::VolumeFinding& v) { return v.unchecked; });
    // The iterator is followed below, so a missing entry must end the function here.
    ASSERT_NE(unchecked, check->volumes.end());
    EXPECT_EQ(engine::ConditionText(*unchecked), "not checked: nothing describes it");
  }
  if (otherVersion) {
    const std::string note = "describe another version of \u201c" + (first.parent_path() / VolumeName(2)).string();
    EXPECT_TRUE(Mentions(check->notes, note)) << testing::PrintToString(check->notes);
    // Index 1 is volume 2. While that volume is whole the note is enough; once it is not, the
    // summary must also say why the recovery files cannot help.
    if (check->volumes[1].condition != VolumeCondition::Whole) {
      EXPECT_NE(engine::CheckSummary(*check).find("they describe another version of it"), std::string::npos)
          << engine::CheckSummary(*check);
    }
  }
  ExpectAsItWas(first.parent_path(), before);
}

void Repair(const fs::path& first, const Expect& e, const std::vector<std::string>& vouched, const Snapshot& before,
            bool listed)
{
  SCOPED_TRACE("repair");
  const fs::path folder = first.parent_path();
  // True when every letter is w. An empty condition would pass as whole too, but RunTable skips
  // those cases.
  const bool whole = e.condition.find_first_not_of('w') == std::string::npos;
  // The digests that the checksum file lists, as md5sum -c reads them.
  std::map<std::string, std::string> listedDigest;
  // Without the checksum file the map stays empty, and the loop at the end has nothing to compare.
  if (listed) {
    // Read from the snapshot, not from the folder, so the digests are those from before the repair
    // whatever it does to the file.
    std::istringstream sums(before.at(engine::ChecksumFileName(folder / kName).filename().string()));
    for (std::string line; std::getline(sums, line);)
      if (!line.starts_with('#')) listedDigest[line.substr(34)] = line.substr(0, 32);
    ASSERT_EQ(listedDigest.size(), size_t(kVolumes));
  }
  try {
    const std::optional<engine::RepairResult> result = engine::RepairSet(first);
    ASSERT_TRUE(result);
    // A return without an exception is right for a whole set, where there is nothing to do, and
    // for one that can be mended.
    EXPECT_TRUE(whole || e.repairable);
    // This includes the set with a volume that nothing describes: its letters are all w, and the
    // repair must leave it alone.
    if (whole) {
      EXPECT_TRUE(result->mended.empty());
      ExpectAsItWas(folder, before);
      return;
    }
    Snapshot after = Snap(folder);
    for (int n = 1; n <= kVolumes; ++n) {
      // A volume that is still missing is added here as an empty string, which matches no vouched
      // volume and so fails.
      EXPECT_TRUE(after[VolumeName(n)] == vouched[size_t(n - 1)]) << VolumeName(n) << " is not what was split";
      if (listed) {
        EXPECT_EQ(HexMd5(after[VolumeName(n)]), listedDigest[VolumeName(n)]) << VolumeName(n);
      }
      // Volumes already compared are taken out, so the loop below sees only the other files, which
      // a repair may neither change nor add to.
      after.erase(VolumeName(n));
    }
    for (const auto& [name, bytes] : after) {
      EXPECT_EQ(name.find(".parvex-"), std::string::npos) << name;
      EXPECT_TRUE(before.contains(name) && before.at(name) == bytes) << name << " changed";
    }
  } catch (const plat::FileError& failure) {
    EXPECT_FALSE(whole || e.repairable) << failure.what();
    // The message makes a promise, and the comparison of the folder below holds the repair to it.
    EXPECT_NE(std::string(failure.what()).find("Nothing was changed."), std::string::npos) << failure.what();
    ExpectAsItWas(folder, before);
  }
  // A volume that matches its checksum file keeps its bytes.
  for (const auto& [name, digest] : listedDigest)
    if (before.contains(name) && HexMd5(before.at(name)) == digest) {
      // Reached after a repair and after a refusal. In the case where the checksum file disagrees,
      // volume 2 does not match its altered line and is passed over here.
      EXPECT_TRUE(ReadAll(folder / name) == before.at(name)) << name << " was rewritten";
    }
}

void RunTable(Maker maker)
{
  // The three sets are made once and then only read; every case harms a copy.
  Scratch pristine, other, cover;
  MakeSet(maker, pristine.Dir(), Source());
  MakeSet(maker, other.Dir(), Source(true));
  // The cover set has the very volumes of the intact set. Only its recovery files are made anew,
  // after the old ones are gone, so that none that describes volume 3 is left.
  Copy(pristine.Dir(), cover.Dir());
  RemoveRecoveryFiles(cover.Dir());
  MakeRecovery(maker, cover.Dir(), {1, 2, 4, 5});
  const Sources from{other.Dir(), cover.Dir()};
  // A fatal failure in a helper ends only that helper. With a set half made, each case below would
  // fail for the wrong reason.
  if (testing::Test::HasFatalFailure()) return;

  for (const bool listed : {true, false})
    for (const Case& c : Cases()) {
      const Expect& e = listed ? c.listed : c.unlisted;
      if (e.condition.empty()) continue;
      SCOPED_TRACE(std::string(c.what) + (listed ? ", with the checksum file" : ", without the checksum file"));
      // Only where the joins are to give the other version is that the text to compare with. Where
      // they refuse, the choice does not matter to them.
      const std::string source = e.gives == Gives::Other ? Source(true) : Source();
      std::vector<std::string> vouched;
      for (int n = 1; n <= kVolumes; ++n) vouched.push_back(VolumeOf(source, n));
      // The order matters: the harm comes last, on a folder that already has or lacks its checksum
      // file. The path returned may name a file that the harm removed.
      const auto harmed = [&](const Scratch& copy) {
        Copy(pristine.Dir(), copy.Dir());
        if (!listed) fs::remove(engine::ChecksumFileName(copy.Path(kName)));
        c.harm(copy.Dir(), from);
        return copy.Path(VolumeName(1));
      };
      {
        // Both joins can share this copy because a join must leave the folder as it was, and
        // FileJoin checks that before StreamJoin starts.
        Scratch copy;
        const fs::path first = harmed(copy);
        const Snapshot before = Snap(copy.Dir());
        std::string expected = source;
        if (e.gives == Gives::AsFound) {
          // Here the volumes as they stand are the right answer, flipped byte included, so the
          // expected text is put together from the snapshot.
          expected.clear();
          for (int n = 1; n <= kVolumes; ++n) expected += before.at(VolumeName(n));
        }
        FileJoin(first, e, expected, before);
        StreamJoin(first, e, expected, before);
      }
      {
        Scratch copy;
        const fs::path first = harmed(copy);
        Check(first, e, Snap(copy.Dir()), listed && c.otherVersion);
      }
      {
        // The repair writes into the set's folder, so it gets a copy that no other step uses. The
        // snapshot in the call is an argument and so is taken before the repair begins.
        Scratch copy;
        const fs::path first = harmed(copy);
        Repair(first, e, vouched, Snap(copy.Dir()), listed);
      }
    }
}

TEST(Witnesses, ParvexRecoveryFiles)
{
  RunTable(Maker::Parvex);
}

TEST(Witnesses, Par2cmdlineRecoveryFiles)
{
  // GTEST_SKIP returns from the test, so no set is made on a machine without the program.
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed";
  RunTable(Maker::Par2cmdline);
}

}  // namespace
