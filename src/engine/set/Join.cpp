#include "engine/set/Join.h"

#include "engine/files/BatchCopy.h"
#include "engine/digest/ChecksumFile.h"
#include "engine/digest/FileDigests.h"
#include "engine/digest/FileHash.h"
#include "engine/files/Journal.h"
#include "engine/files/Output.h"
#include "engine/recovery/Names.h"
#include "engine/recovery/Rebuild.h"
#include "engine/files/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>

namespace engine {

namespace {

// What the system reads ahead of a file unasked.
constexpr int64_t kReadAhead = int64_t(128) << 10;

// A checksum file that does not say what the set is: why, a translated
// sentence with %1 for the file and %2 for detail.
plat::FileError BadChecksumFile(const std::filesystem::path& sums, const char* why, const std::string& detail = "")
{
  return Refusal(sums, Refused::BadChecksumFile,
                 Format(why, {Quoted(sums), detail}) + " " + Tr("Remove it to join the volumes without checking them."));
}

// The entries of the checksum file, read as a stream: its first bad line, or
// more entries than a set can have, end the reading.
std::vector<ChecksumEntry> ReadChecksumFile(const std::filesystem::path& sums)
{
  std::vector<ChecksumEntry> entries;
  size_t firstBadLine = 0;
  try {
    plat::FileStream in(sums, plat::FileAccess::ReadDenyWrite);
    ChecksumReader reader([&](char* buffer, size_t size) { return in.Read(buffer, size); },
                          ChecksumReader::OnBadLine::Stop);
    for (std::optional<ChecksumEntry> entry; entries.size() <= size_t(kMaxVolumes) && (entry = reader.Next());)
      entries.push_back(std::move(*entry));
    firstBadLine = reader.FirstBadLine();
  } catch (const plat::FileError& e) {
    throw BadChecksumFile(sums, Tr("The checksum file %1 cannot be read: %2."), plat::Reason(e.Code()));
  }
  if (firstBadLine > 0)
    throw BadChecksumFile(sums, Tr("The checksum file %1 is damaged: its line %2 is no checksum line."),
                          std::to_string(firstBadLine));
  if (entries.size() > size_t(kMaxVolumes))
    throw BadChecksumFile(sums, Tr("The checksum file %1 lists more volumes than a set can have (%2)."),
                          std::to_string(kMaxVolumes));
  if (entries.empty()) throw BadChecksumFile(sums, Tr("The checksum file %1 lists no volume."));
  return entries;
}

// The state of what a name leads to; kind Missing when nothing.
plat::FileState StateOrNone(const std::filesystem::path& name)
{
  return plat::StateOf(name).value_or(plat::FileState{});
}

// Whether a file's state tells of a file that a join could take: a folder
// is no volume.
bool Found(const plat::FileState& state)
{
  return state.kind != plat::FileKind::Missing && state.kind != plat::FileKind::Folder;
}

// The volumes that the checksum file lists, as set.files and set.digests,
// with their states as found: the first names of the run, in any order,
// each once.
void ReadListedSet(JoinSet& set, const VolumeRun& run)
{
  const std::filesystem::path& sums = set.checksumFile;
  const std::vector<ChecksumEntry> entries = ReadChecksumFile(sums);
  const size_t count = entries.size();
  // The first `count` names of the run, as a list names them.
  std::vector<std::filesystem::path> names;
  std::unordered_map<std::string, size_t> indexOf;
  for (size_t k = 0; k < count; ++k) {
    names.push_back(run.Name(int64_t(k)));
    if (!names.back().empty()) indexOf.emplace(plat::DisplayPath(plat::NameOf(names.back())), k);
  }
  std::vector<std::optional<Md5Digest>> listed(count);
  for (const ChecksumEntry& entry : entries) {
    const auto found = indexOf.find(entry.name.starts_with("./") ? entry.name.substr(2) : entry.name);
    const bool ofTheSet = found != indexOf.end();
    if (!ofTheSet || listed[found->second])
      throw BadChecksumFile(sums, ofTheSet ? Tr("The checksum file %1 lists %2 twice.")
                                           : Tr("The checksum file %1 lists %2, which is no volume of the set."),
                            Quoted(entry.name));
    listed[found->second] = entry.digest;
  }
  std::vector<size_t> missing;
  set.files.reserve(count);
  set.states.reserve(count);
  set.digests.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    set.states.push_back(StateOrNone(k == 0 ? set.files.front() : names[k]));
    if (k > 0) set.files.push_back(std::move(names[k]));
    set.digests.push_back(*listed[k]);
    if (!Found(set.states.back())) missing.push_back(k);
  }
  set.missing = std::move(missing);
  set.beyond = run.NamesAbove(int64_t(count) - 1);
  set.next = run.Name(int64_t(count));
  set.progressFiles = run.Own() ? int64_t(count) + 1 : int64_t(count);
}

// A file's name as the recovery files record it.
std::string RecordedName(const std::filesystem::path& file)
{
  return plat::DisplayPath(plat::NameOf(file));
}

// What the recovery files beside a set cut from origin say of it; null when
// there are none. Files that describe no set are told of and not used.
std::shared_ptr<const par2::SetReport> ReadRecovery(const std::filesystem::path& origin, Warnings& notes)
{
  const std::vector<std::filesystem::path> files = par2::RecoveryFilesBeside(origin);
  if (files.empty()) return nullptr;
  try {
    return std::make_shared<const par2::SetReport>(std::move(*par2::ReadRecoveryFiles(files)));
  } catch (const plat::FileError& e) {
    // The set may well be whole; what checks it besides still does.
    notes.push_back(std::string(e.what()) + " " +
                    (IsRefusal(e) ? Tr("They were not used.") : Tr("The recovery files were not used.")));
    return nullptr;
  }
}

// Extends an unlisted set past the names found to the last volume that the
// recovery files describe, then on while names exist; the names not there,
// the given first volume's too, go into set.missing.
void ExtendByDescription(JoinSet& set, const VolumeRun& run)
{
  if (!Found(set.states.front())) set.missing.push_back(0);
  int64_t end = int64_t(set.files.size());
  for (const par2::VolumeReport& v : set.recovery->volumes)
    if (const std::optional<int64_t> k = run.IndexOf(plat::NameOf(v.path)); k && *k >= end) end = *k + 1;
  for (int64_t k = int64_t(set.files.size());; ++k) {
    std::filesystem::path name = run.Name(k);
    const plat::FileState state = name.empty() ? plat::FileState{} : StateOrNone(name);
    if (k >= end && !Found(state)) {
      set.next = std::move(name);
      return;
    }
    if (!Found(state)) set.missing.push_back(size_t(k));
    set.files.push_back(std::move(name));
    set.states.push_back(state);
  }
}

// Which description each volume has, and where the checksum file and the
// recovery files disagree: a volume that the checksum file vouches for
// keeps its bytes, and recovery files that describe it otherwise are
// another version's and mend nothing of it. Decided before a byte is
// written: a volume of the wrong length for the recovery files is read
// here to learn which witness it follows. Without a checksum file, the
// volumes that nothing checks are named.
void MatchDescriptions(JoinSet& set)
{
  set.described.assign(set.files.size(), std::nullopt);
  if (!set.recovery) return;
  const auto& described = set.recovery->volumes;
  for (size_t k = 0; k < set.files.size(); ++k) {
    const std::string name = RecordedName(set.files[k]);
    const auto v = std::find_if(described.begin(), described.end(), [&](const par2::VolumeReport& d) { return d.name == name; });
    if (v == described.end()) continue;
    bool otherVersion = false;
    if (set.Checked()) {
      if (v->md5 != set.digests[k]) {
        otherVersion = true;
      } else if (Found(set.states[k]) && uint64_t(set.states[k].size) != v->length) {
        Md5 md5;
        HashFile(set.files[k], md5);
        otherVersion = md5.Final() == set.digests[k];
      }
    }
    if (otherVersion)
      set.notes.push_back(Format(Tr("The recovery files describe another version of %1 than the checksum file lists; "
                                    "they were not used for it."),
                                 {Quoted(set.files[k])}));
    else
      set.described[k] = size_t(v - described.begin());
  }
  // Without a checksum file such a volume is taken as it is: "whole" or
  // "matched" would claim a check that no witness made.
  if (set.Checked()) return;
  std::vector<std::filesystem::path> unchecked;
  for (size_t k = 0; k < set.files.size(); ++k)
    if (!set.described[k] && Found(set.states[k])) unchecked.push_back(set.files[k]);
  if (!unchecked.empty())
    set.notes.push_back(Format(TrN("Nothing checked %1: the recovery files do not describe it, and no checksum file "
                                   "stands beside the set.",
                                   "Nothing checked %1: the recovery files do not describe them, and no checksum file "
                                   "stands beside the set.",
                                   unchecked.size()),
                               {QuotedList(unchecked)}));
}

// Where a path puts its file: the folder's identity and the name in it,
// after following symbolic links, so that a file that does not exist yet
// compares equal under any spelling of its folder and through a link to it.
struct Place {
  std::optional<plat::FileId> folder;
  plat::PathString name;
  bool SameAs(const Place& other) const { return folder && folder == other.folder && name == other.name; }
};

Place PlaceOf(std::filesystem::path path)
{
  constexpr int kMaxLinks = 40;  // as many as the system follows
  for (int n = 0; n < kMaxLinks; ++n) {
    const std::optional<std::filesystem::path> target = plat::LinkTarget(path);
    if (!target) break;
    path = target->is_absolute() ? *target : plat::FolderPart(path) / *target;
  }
  const std::filesystem::path folder = plat::FolderPart(path);
  return {plat::IdentityOf(folder.empty() ? std::filesystem::path(".") : folder), plat::NameOf(path)};
}

// Volumes whose digests are not those that the checksum file lists; what
// became of the join, and what to do.
plat::FileError VolumesDiffer(const JoinSet& set, const std::vector<std::filesystem::path>& differing,
                              const std::string& joined)
{
  const size_t n = differing.size();
  return Refusal(differing.front(), Refused::VolumeDiffers,
                 Format(TrN("The volume %1 does not match the checksum file %2: its content is not what was split.",
                            "The volumes %1 do not match the checksum file %2: their content is not what was split.", n),
                        {QuotedList(differing), Quoted(set.checksumFile)}) +
                     " " + joined + " " +
                     TrN("Copy it again from the source, or remove the checksum file to join without checking.",
                         "Copy them again from the source, or remove the checksum file to join without checking.", n));
}

// Whether the recovery files describe every volume of the set.
bool DescribedWhole(const JoinSet& set)
{
  return set.recovery && std::all_of(set.described.begin(), set.described.end(), [](const auto& d) { return d.has_value(); });
}

// What a join that succeeded has to tell beside its success.
Warnings WarningsOf(const JoinSet& set)
{
  Warnings warnings = set.notes;
  if (!set.beyond.empty())
    warnings.push_back(Format(TrN("The numbered file %1, which the checksum file does not list, was not joined.",
                                  "The numbered files %1, which the checksum file does not list, were not joined.",
                                  set.beyond.size()),
                              {QuotedList(set.beyond)}));
  // The bytes joined are those of the files read; a name that leads
  // elsewhere now no longer holds them.
  for (size_t k = 0; k < set.files.size(); ++k)
    if (std::find(set.missing.begin(), set.missing.end(), k) == set.missing.end() &&
        plat::StateOf(set.files[k]) != set.states[k])
      warnings.push_back(Format(Tr("%1 was changed or replaced after it was joined: the joined file holds it as it "
                                   "was read."),
                                {Quoted(set.files[k])}));
  // Without a list, a missing last volume would give a short file in silence;
  // recovery files that describe every volume say where the set ends.
  if (set.unlisted && !DescribedWhole(set))
    warnings.push_back(Format(TrN("No checksum file beside the set: its end was taken from the names found; %1 "
                                  "volume joined.",
                                  "No checksum file beside the set: its end was taken from the names found; %1 "
                                  "volumes joined.",
                                  set.files.size()),
                              {std::to_string(set.files.size())}));
  return warnings;
}

}  // namespace

bool JoinSet::Missing(size_t k) const
{
  return std::find(missing.begin(), missing.end(), k) != missing.end();
}

int64_t JoinSet::Length(size_t k) const
{
  return k < described.size() && described[k] ? int64_t(recovery->volumes[*described[k]].length) : states[k].size;
}

int64_t JoinSet::TotalBytes() const
{
  int64_t total = 0;
  for (size_t k = 0; k < files.size(); ++k) total += Length(k);
  return total;
}

void CheckJoinSource(const std::filesystem::path& given)
{
  const std::vector<std::filesystem::path> origins = OriginsByName(given);
  const bool gone = plat::KindOf(given) == plat::FileKind::Missing;
  const auto forTheSet = [&](const std::filesystem::path& o) {
    return plat::FileExists(JournalName(o)) || (gone && !par2::RecoveryFilesBeside(o).empty());
  };
  if (std::none_of(origins.begin(), origins.end(), forTheSet)) CheckSource(given);
}

void CheckJoinInput(const std::filesystem::path& given, const std::filesystem::path& dest)
{
  CheckJoinSource(given);
  if (!plat::PathIsValid(dest))
    throw Refusal(dest, Refused::InvalidDestination, Tr("The destination file has invalid path."));
}

plat::FileError LaterVolumeRefusal(const std::filesystem::path& given, const std::filesystem::path& first)
{
  return Refusal(given, Refused::NotFirstVolume,
                 Format(Tr("%1 is not the first volume of a set: join it from %2."), {Quoted(given), Quoted(first)}));
}

namespace {

// The set as the names on disk give it, without a checksum file: the run
// of names from the given file, then what the recovery files describe;
// refused when a gap or a change of width would join it short.
void ReadUnlistedSet(JoinSet& set, const VolumeRun& run, const std::filesystem::path& given)
{
  set.states.push_back(StateOrNone(given));
  int64_t next = 1;
  for (;; ++next) {
    std::filesystem::path name = run.Name(next);
    const plat::FileState state = name.empty() ? plat::FileState{} : StateOrNone(name);
    if (!Found(state)) {
      set.next = std::move(name);
      break;
    }
    set.files.push_back(std::move(name));
    set.states.push_back(state);
  }
  if (set.recovery) ExtendByDescription(set, run);

  // A gap would end the join early, with a shortened file.
  if (const auto later = run.NamesAbove(int64_t(set.files.size())); !later.empty())
    throw Refusal(set.next, Refused::MissingVolume,
                  Format(Tr("The volume %1 is missing, although the set goes on with %2. Put the missing volume "
                            "back before joining."),
                         {Quoted(set.next), Quoted(later.front())}));
  // Where the names widen, more of a fixed width would be left out.
  if (const auto past = run.FixedWidthAfter(int64_t(set.files.size()) - 1); !past.empty())
    throw Refusal(past.front(), Refused::NamesGoOn,
                  Format(past.size() == 1
                             ? Tr("%1 follows %3 at its width, where the names of a widening split go on with %4: "
                                  "the set would be joined short. Join the volumes with cat, in the order of their "
                                  "names.")
                             : TrN("%1 and %2 more names of its width follow %3, where the names of a widening split "
                                   "go on with %4: the set would be joined short. Join the volumes with cat, in the "
                                   "order of their names.",
                                   "%1 and %2 more names of its width follow %3, where the names of a widening split "
                                   "go on with %4: the set would be joined short. Join the volumes with cat, in the "
                                   "order of their names.",
                                   past.size() - 1),
                         {Quoted(past.front()), std::to_string(past.size() - 1), Quoted(set.files.back()),
                          Quoted(set.next)}));

  // Parvex's names [given file, volume 1, volume 2, ...] that exist (or
  // are to be rebuilt) in a row: the given file, and when volume 1 exists,
  // it and the run's later volumes; a given first volume is so counted
  // twice, and progress of M volumes counts to M + 1.
  set.progressFiles = int64_t(set.files.size());
  if (run.Own()) {
    const std::filesystem::path first = JoinVolumeName(given, 1);
    const bool firstFound =
        first == given ? Found(set.states.front()) || set.Missing(0) : plat::FileExists(first);
    set.progressFiles = firstFound ? set.progressFiles + 1 : 1;
  }
}

// A missing volume that nothing can bring back is refused now, before
// anything is written; one that the recovery files describe is for the join
// to rebuild, and for a survey to report.
void RefuseLosses(const JoinSet& set, JoinCheck check)
{
  std::vector<std::filesystem::path> lost;
  for (const size_t k : set.missing)
    if (!set.described[k]) lost.push_back(set.files[k]);
  if (!lost.empty() && check != JoinCheck::Survey) {
    const size_t n = lost.size();
    std::string text =
        set.Checked()
            ? Format(TrN("The volume %1 is missing, although the checksum file %2 lists it.",
                         "The volumes %1 are missing, although the checksum file %2 lists them.", n),
                     {QuotedList(lost), Quoted(set.checksumFile)})
            : Format(TrN("The volume %1 is missing.", "The volumes %1 are missing.", n), {QuotedList(lost)});
    // Those that the recovery files describe in another version are named
    // so: other recovery files would not bring them back, the source would.
    std::vector<std::filesystem::path> otherwise;
    for (const std::filesystem::path& file : lost)
      if (set.recovery && set.recovery->Described(RecordedName(file))) otherwise.push_back(file);
    if (set.recovery && otherwise.empty()) {
      text += std::string(" ") + TrN("The recovery files beside the set do not describe it, so they cannot rebuild it.",
                                     "The recovery files beside the set do not describe them, so they cannot rebuild "
                                     "them.",
                                     n);
    } else if (set.recovery && otherwise.size() == n) {
      text += std::string(" ") + TrN("The recovery files beside the set describe another version of it than the "
                                     "checksum file lists, so they cannot rebuild it.",
                                     "The recovery files beside the set describe another version of them than the "
                                     "checksum file lists, so they cannot rebuild them.",
                                     n);
    } else if (set.recovery) {
      text += std::string(" ") + Format(Tr("The recovery files beside the set describe another version of %1 than the checksum "
                              "file lists and do not describe the rest, so they cannot rebuild them."),
                           {QuotedList(otherwise)});
    }
    throw Refusal(lost.front(), Refused::MissingVolume,
                  text + " " + TrN("Put it back before joining.", "Put them back before joining.", n));
  }
}

// Every volume there is a regular file; a missing one has no state.
void CheckVolumeKinds(JoinSet& set)
{
  for (size_t k = 0; k < set.files.size(); ++k) {
    if (std::find(set.missing.begin(), set.missing.end(), k) != set.missing.end()) {
      set.states[k] = {};
      continue;
    }
    const std::filesystem::path& file = set.files[k];
    switch (set.states[k].kind) {
    case plat::FileKind::Regular: break;
    case plat::FileKind::Missing:
      // What the system says of a name that has no state.
      if (plat::KindOf(file) == plat::FileKind::Missing)
        throw plat::FileError("open", file, std::make_error_code(std::errc::no_such_file_or_directory));
      [[fallthrough]];
    default: throw plat::FileError("open", file, plat::FileErrc::NotRegularFile);
    }
  }
}

}  // namespace

JoinSet FindJoinSet(const std::filesystem::path& given, JoinCheck check)
{
  // A publish that a kill interrupted is rolled back or forward first: its
  // first volume may stand aside.
  Warnings notes;
  for (const std::filesystem::path& origin : OriginsByName(given))
    for (std::string& note : RecoverInterrupted(origin)) notes.push_back(std::move(note));
  const std::optional<std::filesystem::path> firstOfOther = FirstOfOtherRun(given);
  const VolumeRun run = RunOf(given, firstOfOther);
  // A later volume given first would be joined ahead of the volumes before it.
  if (const std::optional<std::filesystem::path> first = FirstVolumeBefore(given, run, firstOfOther))
    throw LaterVolumeRefusal(given, *first);

  // Each file's state is found once: whether it is there, what it is and
  // the state that the join holds it to.
  JoinSet set;
  set.notes = std::move(notes);
  set.files.push_back(given);
  const std::optional<std::filesystem::path> origin = run.Origin();
  if (origin) set.origin = *origin;
  const std::filesystem::path sums = origin ? ChecksumFileName(*origin) : std::filesystem::path();
  // A checksum file's name that leads nowhere is refused, not passed over:
  // the set would go unchecked.
  const bool listed = origin && !plat::NameIsFree(sums);
  set.unlisted = !listed;
  const bool checks = check != JoinCheck::Never;
  if (checks && origin) set.recovery = ReadRecovery(*origin, set.notes);
  if (checks && listed) {
    set.checksumFile = sums;
    ReadListedSet(set, run);
  } else {
    ReadUnlistedSet(set, run, given);
  }
  MatchDescriptions(set);

  RefuseLosses(set, check);

  CheckVolumeKinds(set);
  return set;
}

void CheckJoinDestination(const JoinSet& set, const std::filesystem::path& dest)
{
  const plat::FileKind kind = plat::KindOf(dest);
  if (kind != plat::FileKind::Missing && kind != plat::FileKind::Regular)
    throw plat::FileError("create", dest, plat::FileErrc::NotRegularFile);
  // The destination must be none of the files read, under any name, nor the
  // name that ends the run, which would then be taken for a volume.
  if (const std::optional<plat::FileId> destId = plat::IdentityOf(dest)) {
    std::vector<std::filesystem::path> read = set.files;
    if (set.Checked()) read.push_back(set.checksumFile);
    for (const std::filesystem::path& file : read) {
      if (plat::IdentityOf(file) == destId)
        throw Refusal(dest, Refused::DestinationIsRead,
                      Format(Tr("The destination %1 is %2, a file that the join reads. Please choose another "
                                "destination file."),
                             {Quoted(dest), Quoted(file)}));
    }
  }
  if (PlaceOf(dest).SameAs(PlaceOf(set.next)))
    throw Refusal(dest, Refused::DestinationIsNextVolume,
                  Format(Tr("The destination %1 would become %2, the next volume of the set, and be joined into "
                            "itself. Please choose another destination file."),
                         {Quoted(dest), Quoted(set.next)}));
}

std::string JoinNote(const JoinSet& set, size_t rebuilt)
{
  const size_t n = set.files.size();
  // "N volume(s) as they were read, M volume(s) rebuilt": each count with
  // its own plural.
  const auto split = [&](const char* rebuiltFrom) {
    return Format(TrN("%1 volume as they were read, %2", "%1 volumes as they were read, %2", n - rebuilt),
                  {std::to_string(n - rebuilt), Format(rebuiltFrom, {std::to_string(rebuilt)})});
  };
  if (!set.Checked()) {
    if (!DescribedWhole(set)) return "";
    const std::string files = Quoted(set.recovery->recoveryFiles.front());
    if (rebuilt == 0)
      return Format(TrN("The bytes joined from its volume matched the recovery files %2.",
                        "The bytes joined from all %1 volumes matched the recovery files %2.", n),
                    {std::to_string(n), files});
    return Format(Tr("The bytes joined matched the recovery files %1: %2"),
                  {files, split(TrN("%1 volume rebuilt from them.", "%1 volumes rebuilt from them.", rebuilt))});
  }
  if (rebuilt == 0)
    return Format(TrN("The bytes joined from its volume matched the checksum file %2.",
                      "The bytes joined from all %1 volumes matched the checksum file %2.", n),
                  {std::to_string(n), Quoted(set.checksumFile)});
  return Format(Tr("The bytes joined matched the checksum file %1: %2"),
                {Quoted(set.checksumFile), split(TrN("%1 volume rebuilt from the recovery files.",
                                                     "%1 volumes rebuilt from the recovery files.", rebuilt))});
}

namespace {

// The volume of the set at k, as it was found: one that changed since is a
// failure, not a shorter or longer file, nor another file put in its place,
// nor one rewritten in place (its times move, as tar notices).
void ExpectUnchanged(const plat::FileStream& volume, const JoinSet& set, size_t k)
{
  if (volume.State() != set.states[k]) throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
}

// The slices that recovery files must rebuild before a byte is read: those
// of the missing volumes, and those past the end of a volume cut short.
uint64_t SlicesKnownLost(const JoinSet& set)
{
  if (!set.recovery) return 0;
  const uint64_t sliceSize = set.recovery->sliceSize;
  uint64_t lost = 0;
  for (size_t k = 0; k < set.files.size(); ++k) {
    if (!set.described[k]) continue;
    const par2::VolumeReport& v = set.recovery->volumes[*set.described[k]];
    const uint64_t there = set.Missing(k) ? 0 : std::min(uint64_t(set.states[k].size), v.length);
    if (there < v.length) lost += v.slices - std::min<uint64_t>(v.slices, there / sliceSize);
  }
  return lost;
}

// Refuses, before anything is written, a set that has lost more slices than
// its recovery files hold.
void CheckRecoverable(const JoinSet& set)
{
  const uint64_t lost = SlicesKnownLost(set), have = set.recovery ? set.recovery->recovery.size() : 0;
  if (lost <= have) return;
  std::vector<std::filesystem::path> gone;
  for (size_t k = 0; k < set.files.size(); ++k)
    if (set.described[k] && (set.Missing(k) || set.states[k].size < set.Length(k))) gone.push_back(set.files[k]);
  const uint64_t more = lost - have;
  throw Refusal(gone.front(), Refused::CannotRecover,
                Format(TrN("The recovery files cannot rebuild %1: %2 more recovery slice is needed.",
                           "The recovery files cannot rebuild %1: %2 more recovery slices are needed.", more),
                       {QuotedList(gone), std::to_string(more)}) +
                    " " + Tr("Put back what is missing, or bring more recovery files."));
}

// The recovery files' view of a set whose only losses are known before a
// byte is read (missing volumes, volumes cut short), for the recovery
// slices to be computed again as the copy passes: none when a file that
// they describe is not a volume of the set (it would have to be read
// besides), or when the sums would not fit the memory cap.
std::optional<par2::SetReport> KnownLosses(const JoinSet& set)
{
  const uint64_t lost = SlicesKnownLost(set);
  if (lost == 0 || lost * set.recovery->sliceSize > par2::kDefaultMemoryCap) return std::nullopt;
  par2::SetReport report = *set.recovery;
  std::vector<bool> inSet(report.volumes.size(), false);
  for (size_t k = 0; k < set.files.size(); ++k) {
    if (!set.described[k]) continue;
    inSet[*set.described[k]] = true;
    par2::VolumeReport& v = report.volumes[*set.described[k]];
    const uint64_t there = set.Missing(k) ? 0 : std::min(uint64_t(set.states[k].size), v.length);
    if (there < v.length)
      for (uint32_t sl = uint32_t(there / report.sliceSize); sl < v.slices; ++sl) v.badSlices.push_back(sl);
  }
  if (std::find(inSet.begin(), inSet.end(), false) != inSet.end()) return std::nullopt;
  return report;
}

// The MD5 of n bytes of stream from at.
Md5Digest DigestOf(plat::FileStream& stream, int64_t at, int64_t n)
{
  constexpr size_t kChunk = size_t(1) << 20;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  Md5 md5;
  stream.Seek(at);
  while (n > 0) {
    const size_t got = stream.Read(buffer.get(), size_t(std::min<int64_t>(n, int64_t(kChunk))));
    if (got == 0) throw plat::FileError("read", stream.Path(), plat::FileErrc::UnexpectedEnd);
    md5.Update(buffer.get(), got);
    n -= int64_t(got);
  }
  return md5.Final();
}

// The recovery files' view of the set's volumes: which slices are lost,
// and where the intact ones are read. A volume of the join is read from
// where its bytes are (`placed`: a stream and where it starts there, none
// for a missing one); a file of the recovery set that the join does not
// take, where it lies. False when cancelled.
struct Placed {
  plat::FileStream* stream = nullptr;  // none: read from the volume's own file
  int64_t at = 0;
  int64_t available = 0;  // of its bytes there
};

bool FindLostSlices(const JoinSet& set, par2::SetReport& report, const std::vector<std::optional<Placed>>& placed,
                    const std::vector<std::optional<Md5Digest>>& digests, std::vector<par2::VolumeSource>& sources,
                    const CancelCheck& cancelled)
{
  std::vector<std::optional<size_t>> inSet(report.volumes.size());
  for (size_t k = 0; k < set.files.size(); ++k)
    if (set.described[k]) inSet[*set.described[k]] = k;
  sources.assign(report.volumes.size(), {});
  for (size_t vi = 0; vi < report.volumes.size(); ++vi) {
    par2::VolumeReport& v = report.volumes[vi];
    v.badSlices.clear();
    const auto allLost = [&] {
      v.state = par2::VolumeState::Missing;
      for (uint32_t sl = 0; sl < v.slices; ++sl) v.badSlices.push_back(sl);
    };
    if (inSet[vi]) {
      const size_t k = *inSet[vi];
      if (!placed[k]) {
        allLost();
        continue;
      }
      const Placed& p = *placed[k];
      sources[vi] = {set.files[k], p.stream, uint64_t(p.at)};
      if (digests[k] && MatchesWitnesses(set, k, *digests[k], set.Length(k)) && p.available == set.Length(k)) continue;
      std::unique_ptr<plat::FileStream> own;
      plat::FileStream* stream = p.stream;
      if (!stream) stream = (own = std::make_unique<plat::FileStream>(set.files[k], plat::FileAccess::ReadDenyWrite)).get();
      if (!par2::FindBadSlices(v, report.sliceSize, *stream, uint64_t(p.at), uint64_t(p.available), {}, cancelled))
        return false;
    } else {
      sources[vi] = {v.path, nullptr, 0};
      const std::optional<plat::FileState> state = plat::StateOf(v.path);
      if (!state || state->kind != plat::FileKind::Regular) {
        allLost();
        continue;
      }
      plat::FileStream stream(v.path, plat::FileAccess::ReadDenyWrite);
      if (!par2::FindBadSlices(v, report.sliceSize, stream, 0, uint64_t(stream.Size()), {}, cancelled)) return false;
    }
    if (!v.badSlices.empty()) v.state = par2::VolumeState::Damaged;
  }
  return true;
}

// A mended volume is checked against every witness before its bytes count.
bool MendedRight(const JoinSet& set, size_t k, const Md5Digest& digest)
{
  const par2::VolumeReport& v = set.recovery->volumes[*set.described[k]];
  return digest == v.md5 && (!set.Checked() || digest == set.digests[k]);
}

void CheckMended(const JoinSet& set, size_t k, const Md5Digest& digest)
{
  if (!MendedRight(set, k, digest))
    throw Refusal(set.files[k], Refused::CannotRecover,
                  Format(Tr("The recovery files rebuilt %1 wrong: they disagree with it."), {Quoted(set.files[k])}) +
                      " " + Tr("Nothing was joined."));
}

// "Volume 2 was missing and volume 4 damaged; both were rebuilt from the
// recovery files.", in volume order.
std::string RebuiltNews(const JoinSet& set, const std::vector<size_t>& rebuilt)
{
  std::vector<std::string> clauses;
  for (const size_t k : rebuilt) {
    const char* what = set.Missing(k)                       ? Tr("volume %1 was missing")
                       : set.states[k].size < set.Length(k) ? Tr("volume %1 was cut short")
                                                            : Tr("volume %1 was damaged");
    clauses.push_back(Format(what, {std::to_string(k + 1)}));
  }
  std::string list = ListOf(clauses);
  // The sentence begins with the list.
  if (!list.empty() && list[0] >= 'a' && list[0] <= 'z') list[0] = char(list[0] - 'a' + 'A');
  return Format(rebuilt.size() == 1   ? Tr("%1; it was rebuilt from the recovery files.")
                : rebuilt.size() == 2 ? Tr("%1; both were rebuilt from the recovery files.")
                                      : Tr("%1; all %2 were rebuilt from the recovery files."),
                {list, std::to_string(rebuilt.size())});
}

// What a join that cut volumes back to their described length tells.
void NoteCutBack(const JoinSet& set, const std::vector<size_t>& rebuilt, Warnings& warnings)
{
  for (size_t k = 0; k < set.files.size(); ++k)
    if (!set.Missing(k) && set.states[k].size > set.Length(k) &&
        std::find(rebuilt.begin(), rebuilt.end(), k) == rebuilt.end()) {
      const int64_t extra = set.states[k].size - set.Length(k);
      warnings.push_back(Format(TrN("%1 is longer than the recovery files describe: the %2 byte after its end were "
                                    "left out.",
                                    "%1 is longer than the recovery files describe: the %2 bytes after its end were "
                                    "left out.",
                                    uint64_t(extra)),
                                {Quoted(set.files[k]), std::to_string(extra)}));
    }
}

// What a join that succeeded tells: what was put right before it, what it
// rebuilt or cut back, then what WarningsOf adds.
Warnings JoinWarnings(const JoinSet& set, const std::vector<size_t>& rebuilt)
{
  Warnings mended;
  if (!rebuilt.empty()) mended.push_back(RebuiltNews(set, rebuilt));
  NoteCutBack(set, rebuilt, mended);
  Warnings all = WarningsOf(set);
  all.insert(all.begin() + ptrdiff_t(set.notes.size()), mended.begin(), mended.end());
  return all;
}

// A job's progress over its stages: the copy of the set's bytes, then, when
// volumes are rebuilt, the reading that it takes, counted as the set's size
// once more.
class JoinProgress {
public:
  JoinProgress(const JoinSet& set, const ProgressFn& progress, bool rebuildAhead)
      : progress_(progress), bytes_(set.TotalBytes())
  {
    state_.files = set.progressFiles;
    state_.bytesTotal = bytes_ * (rebuildAhead ? 2 : 1);
  }
  void Copied(size_t k, int64_t bytes)
  {
    state_.file = int64_t(k + 1);
    state_.bytesDone += bytes;
    Send();
  }
  // Stage s of the rebuild's own progress, which takes the second share.
  ProgressFn Rebuilding(Stage stage)
  {
    if (state_.bytesTotal < bytes_ * 2) state_.bytesTotal = bytes_ * 2;
    const int64_t from = state_.bytesDone;
    return [this, stage, from](const Progress& p) {
      state_.stage = stage;
      state_.bytesDone = WithinShare(p, from, bytes_ * 2, state_.bytesDone);
      Send();
    };
  }
  // After a rebuild, the end of its share.
  void Finish()
  {
    if (state_.stage == Stage::Copying) return;
    state_.bytesDone = state_.bytesTotal;
    Send();
  }

private:
  void Send()
  {
    if (progress_) progress_(state_);
  }
  const ProgressFn& progress_;
  int64_t bytes_;
  Progress state_;
};

// The steps of the join into dest (see RunJoin): the set copied in one
// pass, each volume hashed as its bytes go where the recovery files or the
// checksum file can check them; then, when some are missing or damaged,
// their slices rebuilt into the file from the slices already in it and the
// recovery slices.
class FileJoin {
public:
  FileJoin(const JoinSet& set, PendingOutput& out, const ProgressFn& progress, const CancelCheck& cancelled)
      : set_(set), out_(out), cancelled_(cancelled), offsets_(set.files.size(), 0), digests_(set.files.size()),
        steps_(set, progress, SlicesKnownLost(set) > 0)
  {
    for (size_t k = 1; k < offsets_.size(); ++k) offsets_[k] = offsets_[k - 1] + set.Length(k - 1);
    for (size_t k = 0; k < set.files.size(); ++k)
      if (!set.Missing(k)) present_.push_back(k);
    // Losses known ahead are solved from sums taken as the copy passes, with
    // no second read of the set or of the joined file.
    if (set.recovery) known_ = KnownLosses(set);
    if (known_) sums_.emplace(*known_, size_t(SlicesKnownLost(set)));
  }

  // Every volume that is there into its place; false when cancelled. A
  // checked set goes through memory, as many volumes at once as the hashing
  // has lanes; an unchecked one a volume at a time by the system's fastest
  // copy.
  bool Copy()
  {
    BatchCopy copy(set_.Checked() || set_.recovery);
    std::vector<std::unique_ptr<plat::FileStream>> volumes;  // the batch's
    size_t batch = 0;                                       // its first
    const auto ready = [&](size_t first, size_t last) {
      batch = first;
      volumes.clear();
      std::vector<CopyPiece> pieces;
      for (size_t i = first; i < last; ++i) {
        const size_t k = present_[i];
        volumes.push_back(OpenVolume(k));
        pieces.push_back({volumes.back().get(), 0, &out_.Stream(), offsets_[k], Copied(k)});
      }
      return pieces;
    };
    const auto finished = [&](size_t i, const Md5Digest* digest) {
      const size_t k = present_[i];
      if (digest) digests_[k] = *digest;
      ExpectUnchanged(*volumes[i - batch], set_, k);
      steps_.Copied(k, Copied(k));
    };
    const CopyTap tap = sums_ ? CopyTap([&](std::span<const PassingBytes> round) {
      for (const PassingBytes& b : round)
        if (const std::optional<size_t> v = set_.described[present_[b.piece]]) sums_->Add(*v, uint64_t(b.at), b.data, b.n);
    })
                              : CopyTap();
    return copy.Run(present_.size(), ready, finished, {}, cancelled_, tap);
  }

  // The volumes missing or unlike their witnesses are to be rebuilt; one
  // that the recovery files do not describe refuses the join.
  void FindLosses()
  {
    std::vector<std::filesystem::path> differing;
    for (size_t k = 0; k < set_.files.size(); ++k) {
      if (!set_.Missing(k) && (!digests_[k] || MatchesWitnesses(set_, k, *digests_[k], Copied(k)))) continue;
      if (set_.described[k]) rebuilt_.push_back(k);
      else differing.push_back(set_.files[k]);
    }
    if (!differing.empty()) throw VolumesDiffer(set_, differing, Tr("Nothing was joined."));
    rebuiltAt_.resize(set_.recovery ? set_.recovery->volumes.size() : 0);
    for (const size_t k : rebuilt_) rebuiltAt_[*set_.described[k]] = k;
  }

  // The lost volumes rebuilt in the file and checked; false when cancelled.
  // The sums serve when what was lost is what was known lost; what they
  // solve is checked as any rebuild is, and the slices go on where it is
  // wrong.
  bool Mend()
  {
    if (rebuilt_.empty()) return true;
    bool mended = false;
    if (sums_) {
      bool asKnown = true;
      for (const size_t k : rebuilt_) asKnown = asKnown && (set_.Missing(k) || set_.states[k].size < set_.Length(k));
      const ProgressFn rebuilding = steps_.Rebuilding(Stage::Rebuilding);
      if (asKnown && sums_->Rebuild(*known_, WriteSlice(), cancelled_)) mended = AllMendedRight();
      if (CancelRequested(cancelled_)) return false;
      if (mended) rebuilding({0, 0, 1, 1, Stage::Rebuilding});
    }
    return mended || MendFromSlices();
  }

  // After the file is published: the end of the progress, and what the join
  // tells.
  void Report(Warnings* warnings, size_t* rebuiltCount)
  {
    steps_.Finish();
    if (warnings) *warnings = JoinWarnings(set_, rebuilt_);
    if (rebuiltCount) *rebuiltCount = rebuilt_.size();
  }

private:
  // What is copied of a volume: no more than its described length.
  int64_t Copied(size_t k) const { return std::min(set_.states[k].size, set_.Length(k)); }

  std::unique_ptr<plat::FileStream> OpenVolume(size_t k)
  {
    auto volume = std::make_unique<plat::FileStream>(set_.files[k], plat::FileAccess::ReadDenyWrite);
    ExpectUnchanged(*volume, set_, k);
    if (k == 0) out_.Stream().SetPermissions(volume->GetPermissions());
    // The system reads a small file whole at once without being told.
    if (set_.states[k].size > kReadAhead) volume->AdviseSequential();
    return volume;
  }

  // Where the rebuilt slices of the lost volumes go: their place in the file.
  par2::RebuiltSink WriteSlice()
  {
    return [this](size_t vi, uint64_t at, const uint8_t* data, size_t n) {
      if (!rebuiltAt_[vi]) return;
      out_.Stream().Seek(offsets_[*rebuiltAt_[vi]] + int64_t(at));
      out_.Stream().Write(data, n);
    };
  }

  bool AllMendedRight()
  {
    for (const size_t k : rebuilt_)
      if (!MendedRight(set_, k, DigestOf(out_.Stream(), offsets_[k], set_.Length(k)))) return false;
    return true;
  }

  // The lost slices found by reading the file and the volumes outside the
  // join, and rebuilt from the recovery slices; these are read for their
  // own checksums only when what they rebuilt is wrong, and then used once
  // more without the damaged.
  bool MendFromSlices()
  {
    par2::SetReport report = *set_.recovery;
    std::vector<std::optional<Placed>> placed(set_.files.size());
    for (const size_t k : present_) placed[k] = Placed{&out_.Stream(), offsets_[k], Copied(k)};
    std::vector<par2::VolumeSource> sources;
    if (!FindLostSlices(set_, report, placed, digests_, sources, cancelled_)) return false;
    const auto rebuild = [&](bool checkRecoveryFirst) {
      return par2::RebuildSlices(report, sources, WriteSlice(), steps_.Rebuilding(Stage::Rebuilding), cancelled_,
                                 par2::kDefaultMemoryCap, checkRecoveryFirst);
    };
    if (!rebuild(false)) return false;
    if (AllMendedRight()) return true;
    const size_t before = report.recovery.size();
    if (!par2::CheckRecoverySlices(report, before, {}, cancelled_)) return false;
    if (report.recovery.size() < before && !rebuild(true)) return false;
    for (const size_t k : rebuilt_) CheckMended(set_, k, DigestOf(out_.Stream(), offsets_[k], set_.Length(k)));
    return true;
  }

  const JoinSet& set_;
  PendingOutput& out_;
  const CancelCheck& cancelled_;
  std::vector<int64_t> offsets_;  // of each volume in the file
  std::vector<size_t> present_;   // the volumes that are there
  std::vector<std::optional<Md5Digest>> digests_;
  JoinProgress steps_;
  std::vector<size_t> rebuilt_;
  std::vector<std::optional<size_t>> rebuiltAt_;  // each recovery-set volume's place in the join, if rebuilt
  std::optional<par2::SetReport> known_;
  std::optional<par2::Syndromes> sums_;
};

// Hands each volume of set to sink, Length(k) bytes of it, checking each
// against its digest first when hashFirst (see StreamJoin).
Outcome StreamVolumes(const JoinSet& set, const JoinSink& sink, const ProgressFn& progress,
                      const CancelCheck& cancelled, bool hashFirst)
{
  constexpr size_t kChunk = size_t(1) << 20;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  const int64_t total = set.TotalBytes();
  int64_t joined = 0;
  // The volume read to its length, each chunk to take; false once cancelled.
  const auto readWhole = [&](plat::FileStream& volume, size_t k, const std::function<void(size_t)>& take) {
    volume.Seek(0);
    for (int64_t left = set.Length(k); left > 0;) {
      if (CancelRequested(cancelled)) return false;
      const size_t got = volume.Read(buffer.get(), size_t(std::min<int64_t>(left, int64_t(kChunk))));
      if (got == 0) throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
      take(got);
      left -= int64_t(got);
    }
    return true;
  };
  for (size_t k = 0; k < set.files.size(); ++k) {
    plat::FileStream volume(set.files[k], plat::FileAccess::ReadDenyWrite);
    ExpectUnchanged(volume, set, k);
    volume.AdviseSequential();
    if (hashFirst) {
      Md5 md5;
      if (!readWhole(volume, k, [&](size_t n) { md5.Update(buffer.get(), n); })) return Outcome::Cancelled;
      if (md5.Final() != set.digests[k])
        throw VolumesDiffer(set, {set.files[k]}, k == 0 ? Tr("Nothing of the set was written out.")
                                                         : Tr("The volumes before it were written out; nothing of it."));
    }
    if (!readWhole(volume, k, [&](size_t n) { sink(buffer.get(), n); })) return Outcome::Cancelled;
    // What went out is what was checked: the volume did not change between.
    ExpectUnchanged(volume, set, k);
    joined += set.Length(k);
    if (progress) progress({int64_t(k + 1), set.progressFiles, joined, total});
  }
  return Outcome::Done;
}

// The stream join of a set with recovery files: every volume checked, what
// is missing or damaged rebuilt beside the set, all before the first byte.
Outcome StreamMended(const JoinSet& set, const JoinSink& sink, const ProgressFn& progress,
                     const CancelCheck& cancelled, Warnings* warnings, size_t* rebuiltCount)
{
  CheckRecoverable(set);
  const size_t count = set.files.size();
  std::optional<std::vector<std::optional<Md5Digest>>> found = DigestVolumes(set, {}, cancelled);
  if (!found) return Outcome::Cancelled;
  std::vector<std::optional<Md5Digest>>& digests = *found;
  // A volume too long goes out cut back, as the file join copies it, not
  // rebuilt: its bytes up to its end are checked as they are.
  for (size_t k = 0; k < count; ++k)
    if (!set.Missing(k) && set.states[k].size > set.Length(k)) {
      plat::FileStream volume(set.files[k], plat::FileAccess::ReadDenyWrite);
      digests[k] = DigestOf(volume, 0, set.Length(k));
    }
  std::vector<size_t> rebuilt;
  std::vector<std::filesystem::path> differing;
  for (size_t k = 0; k < count; ++k) {
    if (digests[k] && MatchesWitnesses(set, k, *digests[k], set.Length(k))) continue;
    if (set.described[k]) rebuilt.push_back(k);
    else differing.push_back(set.files[k]);
  }
  if (!differing.empty()) throw VolumesDiffer(set, differing, Tr("Nothing of the set was written out."));

  JoinSet mended = set;
  std::unique_ptr<Journal> journal;
  PendingOutputs made;
  if (!rebuilt.empty()) {
    std::optional<par2::SetReport> found = LostSlices(set, digests, cancelled);
    if (!found) return Outcome::Cancelled;
    par2::SetReport& report = *found;
    std::vector<par2::RebuildTarget> targets;
    for (const size_t k : rebuilt) {
      report.volumes[*set.described[k]].state = par2::VolumeState::Damaged;
      if (set.Missing(k)) report.volumes[*set.described[k]].state = par2::VolumeState::Missing;
      targets.push_back({*set.described[k], set.files[k]});
    }
    // Its temporary volumes are noted, so that a kill leaves none for long.
    journal = std::make_unique<Journal>(set.origin);
    std::optional<PendingOutputs> outputs =
        par2::RebuildVolumes(report, targets, {}, cancelled, par2::kDefaultMemoryCap, journal.get());
    if (!outputs) return Outcome::Cancelled;
    made = std::move(*outputs);
    for (size_t t = 0; t < rebuilt.size(); ++t) {
      const size_t k = rebuilt[t];
      mended.files[k] = made[t]->TempName();
      mended.states[k] = plat::StateOf(mended.files[k]).value_or(plat::FileState{});
      if (set.Checked()) {
        plat::FileStream check(mended.files[k], plat::FileAccess::ReadDenyWrite);
        CheckMended(set, k, DigestOf(check, 0, set.Length(k)));
      }
    }
    mended.missing.clear();
  }
  const Outcome streamed = StreamVolumes(mended, sink, progress, cancelled, false);
  if (streamed != Outcome::Done) return streamed;
  if (warnings) *warnings = JoinWarnings(set, rebuilt);
  if (rebuiltCount) *rebuiltCount = rebuilt.size();
  return Outcome::Done;
}

}  // namespace

std::optional<std::vector<std::optional<Md5Digest>>> DigestVolumes(const JoinSet& set,
                                                                   const std::function<void(size_t k)>& digested,
                                                                   const CancelCheck& cancelled)
{
  std::vector<std::filesystem::path> files;
  std::vector<size_t> index;
  for (size_t k = 0; k < set.files.size(); ++k)
    if (!set.Missing(k) && set.states[k].size == set.Length(k)) {
      files.push_back(set.files[k]);
      index.push_back(k);
    }
  std::vector<std::optional<Md5Digest>> digests(set.files.size());
  std::optional<plat::FileError> failure;
  const Outcome hashed = DigestFiles(
      files,
      [&](size_t i, FileDigest result) {
        if (const auto* digest = std::get_if<Md5Digest>(&result)) digests[index[i]] = *digest;
        else if (!failure) failure = std::get<plat::FileError>(result);
        if (digested) digested(index[i]);
      },
      cancelled);
  if (hashed == Outcome::Cancelled) return std::nullopt;
  if (failure) throw *failure;
  return digests;
}

bool MatchesWitnesses(const JoinSet& set, size_t k, const Md5Digest& digest, int64_t read)
{
  if (set.Checked()) return digest == set.digests[k];
  if (!set.described[k]) return true;
  const par2::VolumeReport& v = set.recovery->volumes[*set.described[k]];
  return uint64_t(read) == v.length && digest == v.md5;
}

std::optional<par2::SetReport> LostSlices(const JoinSet& set, const std::vector<std::optional<Md5Digest>>& digests,
                                          const CancelCheck& cancelled)
{
  par2::SetReport report = *set.recovery;
  std::vector<std::optional<Placed>> placed(set.files.size());
  for (size_t k = 0; k < set.files.size(); ++k)
    if (!set.Missing(k)) placed[k] = Placed{nullptr, 0, std::min(set.states[k].size, set.Length(k))};
  std::vector<par2::VolumeSource> sources;
  if (!FindLostSlices(set, report, placed, digests, sources, cancelled)) return std::nullopt;
  return report;
}

Outcome RunJoin(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                const CancelCheck& cancelled, Warnings* warnings, size_t* rebuilt)
{
  CheckJoinDestination(set, dest);
  if (set.recovery) CheckRecoverable(set);
  OutputSet outputs;
  PendingOutput& out = outputs.Add(dest);
  FileJoin join(set, out, progress, cancelled);
  const Outcome written = outputs.Write(
      [&] {
        if (!join.Copy()) return outputs.Cancel();
        join.FindLosses();
        if (!join.Mend()) return outputs.Cancel();
        out.Complete();
        // Checked again by identity just before the rename: a destination
        // name that meanwhile came to lead to a volume must not replace it.
        CheckJoinDestination(set, dest);
        out.Publish();
        return Outcome::Done;
      },
      cancelled);
  if (written != Outcome::Done) return written;
  // Some file systems cannot sync a folder; the file's data is on the disk
  // either way.
  (void)plat::SyncFolder(plat::FolderPart(dest));
  join.Report(warnings, rebuilt);
  return Outcome::Done;
}

Outcome StreamJoin(const JoinSet& set, const JoinSink& sink, const ProgressFn& progress,
                   const CancelCheck& cancelled, Warnings* warnings, size_t* rebuilt)
{
  if (set.recovery) return StreamMended(set, sink, progress, cancelled, warnings, rebuilt);
  const Outcome streamed = StreamVolumes(set, sink, progress, cancelled, set.Checked());
  if (streamed == Outcome::Done && warnings) *warnings = WarningsOf(set);
  if (rebuilt) *rebuilt = 0;
  return streamed;
}

}  // namespace engine
