#include "engine/Join.h"

#include "engine/BatchCopy.h"
#include "engine/ChecksumFile.h"
#include "engine/Journal.h"
#include "engine/Output.h"
#include "engine/Recovery.h"
#include "engine/Volumes.h"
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

// The names of the run numbered above `above` that exist, in the order of
// the run. Found by listing the folder once, however far the names go; a
// folder that cannot be listed throws, since a gap could hide in it.
std::vector<std::filesystem::path> NamesAbove(const VolumeRun& run, int64_t above)
{
  std::vector<int64_t> indexes;
  for (const plat::PathString& name : plat::ListFolder(plat::FolderPart(run.Name(0)))) {
    const std::optional<int64_t> k = run.IndexOf(name);
    if (k && *k > above && plat::FileExists(run.Name(*k))) indexes.push_back(*k);
  }
  std::sort(indexes.begin(), indexes.end());
  std::vector<std::filesystem::path> names;
  for (const int64_t k : indexes) names.push_back(run.Name(k));
  return names;
}

const std::string kWithoutChecking = " Remove it to join the volumes without checking them.";

// A checksum file that does not say what the set is.
plat::FileError BadChecksumFile(const std::filesystem::path& sums, const std::string& why)
{
  return Refusal(sums, Refused::BadChecksumFile,
                 "The checksum file " + Quoted(sums) + " " + why + "." + kWithoutChecking);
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
    throw BadChecksumFile(sums, "cannot be read: " + plat::Reason(e.Code()));
  }
  if (firstBadLine > 0)
    throw BadChecksumFile(sums, "is damaged: its line " + std::to_string(firstBadLine) + " is no checksum line");
  if (entries.size() > size_t(kMaxVolumes))
    throw BadChecksumFile(sums, "lists more volumes than a set can have (" + std::to_string(kMaxVolumes) + ")");
  if (entries.empty()) throw BadChecksumFile(sums, "lists no volume");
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
      throw BadChecksumFile(sums, "lists " + Quoted(entry.name) + (ofTheSet ? " twice" : ", which is no volume of the set"));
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
  // Recovery files can bring missing volumes back; the join decides.
  if (const std::filesystem::path par2 = plat::Append(*run.Origin(), ".par2"); plat::FileExists(par2)) {
    set.recoveryFile = par2;
    set.missing = std::move(missing);
  } else if (!missing.empty()) {
    std::vector<std::filesystem::path> lost;
    for (const size_t k : missing) lost.push_back(set.files[k]);
    throw Refusal(lost.front(), Refused::MissingVolume,
                  (lost.size() == 1 ? "The volume " + QuotedList(lost) + " is missing"
                                     : "The volumes " + QuotedList(lost) + " are missing") +
                      ", although the checksum file " + Quoted(sums) + " lists " +
                      (lost.size() == 1 ? "it" : "them") + ". Put " + (lost.size() == 1 ? "it" : "them") +
                      " back before joining.");
  }
  set.beyond = NamesAbove(run, int64_t(count) - 1);
  set.next = run.Name(int64_t(count));
  set.progressFiles = run.Own() ? int64_t(count) + 1 : int64_t(count);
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
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) break;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : plat::FolderPart(path) / target;
  }
  const std::filesystem::path folder = plat::FolderPart(path);
  return {plat::IdentityOf(folder.empty() ? std::filesystem::path(".") : folder), plat::NameOf(path)};
}

// Volumes whose digests are not those that the checksum file lists; what
// became of the join, and what to do.
plat::FileError VolumesDiffer(const JoinSet& set, const std::vector<std::filesystem::path>& differing,
                              const std::string& joined)
{
  const bool one = differing.size() == 1;
  return Refusal(differing.front(), Refused::VolumeDiffers,
                 (one ? "The volume " + QuotedList(differing) + " does not match the checksum file " +
                            Quoted(set.checksumFile) + ": its content is not what was split."
                      : "The volumes " + QuotedList(differing) + " do not match the checksum file " +
                            Quoted(set.checksumFile) + ": their content is not what was split.") +
                     joined + " Copy " + (one ? "it" : "them") +
                     " again from the source, or remove the checksum file to join without checking.");
}

// What a join that succeeded has to tell beside its success.
Warnings WarningsOf(const JoinSet& set)
{
  Warnings warnings = set.notes;
  if (!set.beyond.empty())
    warnings.push_back((set.beyond.size() == 1 ? "The numbered file " + QuotedList(set.beyond) + ", which the checksum file does not list, was"
                                               : "The numbered files " + QuotedList(set.beyond) + ", which the checksum file does not list, were") +
                       " not joined.");
  // The bytes joined are those of the files read; a name that leads
  // elsewhere now no longer holds them.
  for (size_t k = 0; k < set.files.size(); ++k)
    if (plat::StateOf(set.files[k]) != set.states[k])
      warnings.push_back(Quoted(set.files[k]) + " was changed or replaced after it was joined: the joined file holds it as it was read.");
  // Without a list, a missing last volume would give a short file in silence.
  if (set.unlisted)
    warnings.push_back("No checksum file beside the set: its end was taken from the names found; " +
                       std::to_string(set.files.size()) + (set.files.size() == 1 ? " volume" : " volumes") + " joined.");
  return warnings;
}

}  // namespace

int64_t JoinSet::TotalBytes() const
{
  int64_t total = 0;
  for (const plat::FileState& state : states) total += state.size;
  return total;
}

void CheckJoinInput(const std::filesystem::path& given, const std::filesystem::path& dest)
{
  CheckSource(given);
  if (!plat::PathIsValid(dest))
    throw Refusal(dest, Refused::InvalidDestination, "The destination file has invalid path.");
}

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
  if (run.Own()) {
    std::optional<std::filesystem::path> first = firstOfOther;
    if (!first && HasVolumeExtension(given) && !IsFirstVolume(given)) first = JoinVolumeName(given, 1);
    if (first)
      throw Refusal(given, Refused::NotFirstVolume,
                    Quoted(given) + " is not the first volume of a set. To join the set, choose its first volume, " +
                        Quoted(*first) + ".");
  }

  // Each file's state is found once: whether it is there, what it is and
  // the state that the join holds it to.
  JoinSet set;
  set.notes = std::move(notes);
  set.files.push_back(given);
  const std::optional<std::filesystem::path> origin = run.Origin();
  const std::filesystem::path sums = origin ? ChecksumFileName(*origin) : std::filesystem::path();
  // A checksum file's name that leads nowhere is refused, not passed over:
  // the set would go unchecked.
  std::error_code ec;
  const bool listed = origin && std::filesystem::symlink_status(sums, ec).type() != std::filesystem::file_type::not_found;
  set.unlisted = !listed;
  if (check == JoinCheck::IfListed && listed) {
    set.checksumFile = sums;
    ReadListedSet(set, run);
  } else {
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

    // A gap would end the join early, with a shortened file.
    if (const auto later = NamesAbove(run, next); !later.empty())
      throw Refusal(set.next, Refused::MissingVolume,
                    "The volume " + Quoted(set.next) + " is missing, although the set goes on with " +
                        Quoted(later.front()) + ". Put the missing volume back before joining.");
    // Where the names widen, more of a fixed width would be left out.
    if (const auto past = run.FixedWidthAfter(next - 1); !past.empty())
      throw Refusal(past.front(), Refused::NamesGoOn,
                    Quoted(past.front()) +
                        (past.size() == 1 ? " follows " + Quoted(set.files.back()) + " at its width"
                                          : " and " + std::to_string(past.size() - 1) + " more names of its width follow " +
                                                Quoted(set.files.back())) +
                        ", where the names of a widening split go on with " + Quoted(set.next) +
                        ": the set would be joined short. Join the volumes with cat, in the order of their names.");

    // Parvex's names [given file, volume 1, volume 2, ...] that exist in a
    // row: the given file, and when volume 1 exists, it and the run's later
    // volumes; a given first volume is so counted twice, and progress of M
    // volumes counts to M + 1.
    set.progressFiles = int64_t(set.files.size());
    if (run.Own()) {
      const std::filesystem::path first = JoinVolumeName(given, 1);
      const bool firstFound = first == given ? Found(set.states.front()) : plat::FileExists(first);
      set.progressFiles = firstFound ? set.progressFiles + 1 : 1;
    }
  }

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
        throw Refusal(dest, Refused::DestinationIsRead, "The destination " + Quoted(dest) + " is " + Quoted(file) +
                      ", a file that the join reads. Please choose another destination file.");
    }
  }
  if (PlaceOf(dest).SameAs(PlaceOf(set.next)))
    throw Refusal(dest, Refused::DestinationIsNextVolume,
                  "The destination " + Quoted(dest) + " would become " + Quoted(set.next) +
                      ", the next volume of the set, and be joined into itself. Please choose another destination file.");
}

std::string JoinNote(const JoinSet& set)
{
  if (!set.Checked()) return "";
  const size_t n = set.files.size();
  return (n == 1 ? "The bytes joined from its volume matched the checksum file "
                 : "The bytes joined from all " + std::to_string(n) + " volumes matched the checksum file ") +
         Quoted(set.checksumFile) + ".";
}

namespace {

// The volume of the set at k, as it was found: one that changed since is a
// failure, not a shorter or longer file, nor another file put in its place,
// nor one rewritten in place (its times move, as tar notices).
void ExpectUnchanged(const plat::FileStream& volume, const JoinSet& set, size_t k)
{
  if (volume.State() != set.states[k]) throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
}

// The set's files joined as they are (see RunJoin), whatever recovery files
// stand beside them.
Outcome JoinFiles(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                  const CancelCheck& cancelled, Warnings* warnings)
{
  CheckJoinDestination(set, dest);
  OutputSet outputs;
  PendingOutput& out = outputs.Add(dest);
  const int64_t total = set.TotalBytes();
  const auto openVolume = [&](size_t k) {
    auto volume = std::make_unique<plat::FileStream>(set.files[k], plat::FileAccess::ReadDenyWrite);
    ExpectUnchanged(*volume, set, k);
    if (k == 0) out.Stream().SetPermissions(volume->GetPermissions());
    // The system reads a small file whole at once without being told.
    if (set.states[k].size > kReadAhead) volume->AdviseSequential();
    return volume;
  };
  const Outcome written = outputs.Write(
      [&] {
        // A checked set goes through memory, as many volumes at once as the
        // hashing has lanes, each into its place in the file; an unchecked
        // one a volume at a time by the system's fastest copy.
        BatchCopy copy(set.Checked());
        std::vector<std::unique_ptr<plat::FileStream>> volumes;  // the batch's
        size_t batch = 0;                                       // its first
        std::vector<std::filesystem::path> differing;
        int64_t offset = 0;  // where the next volume goes in the file
        int64_t joined = 0;
        const auto ready = [&](size_t first, size_t last) {
          batch = first;
          volumes.clear();
          std::vector<CopyPiece> pieces;
          for (size_t k = first; k < last; ++k) {
            volumes.push_back(openVolume(k));
            pieces.push_back({volumes.back().get(), 0, &out.Stream(), offset, set.states[k].size});
            offset += set.states[k].size;
          }
          return pieces;
        };
        const auto finished = [&](size_t k, const Md5Digest* digest) {
          if (digest && *digest != set.digests[k]) differing.push_back(set.files[k]);
          ExpectUnchanged(*volumes[k - batch], set, k);
          joined += set.states[k].size;
          if (progress) progress({int64_t(k + 1), set.progressFiles, joined, total});
        };
        if (!copy.Run(set.files.size(), ready, finished, {}, cancelled)) return outputs.Cancel();
        if (!differing.empty()) throw VolumesDiffer(set, differing, " Nothing was joined.");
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
  if (warnings) *warnings = WarningsOf(set);
  return Outcome::Done;
}

// "volume 7", by its place in the set.
std::string VolumeNumbered(size_t k)
{
  return "volume " + std::to_string(k + 1);
}

// The join of a set whose missing or damaged volumes are rebuilt first from
// its recovery files.
Outcome JoinRepaired(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                     const CancelCheck& cancelled, Warnings* warnings)
{
  const std::optional<par2::SetReport> report = par2::VerifySet(set.recoveryFile, {}, cancelled);
  if (!report) return Outcome::Cancelled;
  // The rebuilt volumes go beside the destination, which is writable, and
  // never over the volumes, which a join does not touch.
  std::vector<par2::RebuildTarget> targets;
  std::vector<size_t> places;  // of each target in the set
  std::vector<bool> wasMissing;
  for (size_t v = 0; v < report->volumes.size(); ++v) {
    const par2::VolumeReport& volume = report->volumes[v];
    if (volume.state == par2::VolumeState::Whole) continue;
    const auto place = std::find_if(set.files.begin(), set.files.end(), [&](const std::filesystem::path& f) {
      return plat::DisplayPath(plat::NameOf(f)) == volume.name;
    });
    if (place == set.files.end()) continue;
    targets.push_back({v, plat::FolderPart(dest) / plat::NameOf(*place)});
    places.push_back(size_t(place - set.files.begin()));
    wasMissing.push_back(volume.state == par2::VolumeState::Missing);
  }
  if (targets.empty())
    throw Refusal(set.recoveryFile, Refused::CannotRecover,
                  "The recovery files " + Quoted(set.recoveryFile) +
                      " find the set whole, although its checksum file does not: one of the two is not of this set.");
  const std::optional<par2::PendingOutputs> rebuilt = par2::RebuildVolumes(*report, targets, {}, cancelled);
  if (!rebuilt) return Outcome::Cancelled;
  JoinSet repaired = set;
  for (size_t t = 0; t < targets.size(); ++t) {
    repaired.files[places[t]] = (*rebuilt)[t]->TempName();
    repaired.states[places[t]] = plat::StateOf((*rebuilt)[t]->TempName()).value_or(plat::FileState{});
  }
  const Outcome outcome = JoinFiles(repaired, dest, progress, cancelled, warnings);
  if (outcome == Outcome::Done && warnings) {
    std::vector<size_t> order(targets.size());
    for (size_t t = 0; t < order.size(); ++t) order[t] = t;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a] < places[b]; });
    std::string text;
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t t = order[i];
      text += (i == 0 ? "" : i + 1 == order.size() ? " and " : ", ") + VolumeNumbered(places[t]) +
              (wasMissing[t] ? " was missing" : " was damaged");
    }
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    text += order.size() == 1 ? "; it was rebuilt from the recovery files."
            : order.size() == 2 ? "; both were rebuilt from the recovery files."
                                : "; all " + std::to_string(order.size()) + " were rebuilt from the recovery files.";
    warnings->insert(warnings->begin(), text);
  }
  return outcome;
}

}  // namespace

Outcome RunJoin(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                const CancelCheck& cancelled, Warnings* warnings)
{
  if (set.recoveryFile.empty()) return JoinFiles(set, dest, progress, cancelled, warnings);
  if (!set.missing.empty()) return JoinRepaired(set, dest, progress, cancelled, warnings);
  // An intact set costs nothing more: the recovery files are read only when
  // a volume differs.
  try {
    return JoinFiles(set, dest, progress, cancelled, warnings);
  } catch (const plat::FileError& e) {
    if (e.Code() != Refused::VolumeDiffers) throw;
    return JoinRepaired(set, dest, progress, cancelled, warnings);
  }
}

Outcome StreamJoin(const JoinSet& set, const JoinSink& sink, const ProgressFn& progress,
                   const CancelCheck& cancelled, Warnings* warnings)
{
  constexpr size_t kChunk = size_t(1) << 20;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  const int64_t total = set.TotalBytes();
  int64_t joined = 0;
  // The volume read to its end, each chunk to take; false once cancelled.
  const auto readWhole = [&](plat::FileStream& volume, size_t k, const std::function<void(size_t)>& take) {
    volume.Seek(0);
    for (int64_t left = set.states[k].size; left > 0;) {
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
    if (set.Checked()) {
      Md5 md5;
      if (!readWhole(volume, k, [&](size_t n) { md5.Update(buffer.get(), n); })) return Outcome::Cancelled;
      if (md5.Final() != set.digests[k])
        throw VolumesDiffer(set, {set.files[k]}, k == 0 ? " Nothing of the set was written out."
                                                         : " The volumes before it were written out; nothing of it.");
    }
    if (!readWhole(volume, k, [&](size_t n) { sink(buffer.get(), n); })) return Outcome::Cancelled;
    // What went out is what was checked: the volume did not change between.
    ExpectUnchanged(volume, set, k);
    joined += set.states[k].size;
    if (progress) progress({int64_t(k + 1), set.progressFiles, joined, total});
  }
  if (warnings) *warnings = WarningsOf(set);
  return Outcome::Done;
}

}  // namespace engine
