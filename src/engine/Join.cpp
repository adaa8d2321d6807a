#include "engine/Join.h"

#include "engine/ChecksumFile.h"
#include "engine/HashedCopy.h"
#include "engine/Output.h"
#include "engine/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>

namespace engine {

namespace {

// The volumes of given's set numbered above `above` that exist, in the order
// of their numbers. Found by listing the folder once, however far the
// numbers go.
std::vector<std::filesystem::path> VolumesAbove(const std::filesystem::path& given, int64_t above)
{
  const std::filesystem::path stem = plat::ChangeExtension(given, "");
  const plat::PathString stemName = plat::NameOf(stem);
  const std::filesystem::path folder = plat::FolderPart(stem);
  std::vector<int64_t> numbers;
  for (const plat::PathString& name : plat::ListFolder(folder)) {
    if (name.compare(0, stemName.size(), stemName) != 0) continue;
    // The rest of the name must be a volume extension and nothing more.
    const std::filesystem::path rest = name.substr(stemName.size());
    if (plat::FileExtension(rest) != rest.native()) continue;
    const std::optional<int64_t> n = VolumeNumber(rest);
    if (n && *n > above && plat::FileExists(JoinVolumeName(given, *n))) numbers.push_back(*n);
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::filesystem::path> volumes;
  for (const int64_t n : numbers) volumes.push_back(JoinVolumeName(given, n));
  return volumes;
}

// Names joined for a message: “a”, “b” and “c”.
std::string QuotedList(const std::vector<std::filesystem::path>& paths)
{
  std::string text;
  for (size_t i = 0; i < paths.size(); ++i)
    text += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + Quoted(paths[i]);
  return text;
}

const std::string kWithoutChecking = " Remove it to join the volumes without checking them.";

// A checksum file that does not say what the set is.
plat::FileError BadChecksumFile(const std::filesystem::path& sums, const std::string& why)
{
  return Refusal(sums, Refused::BadChecksumFile,
                 "The checksum file " + Quoted(sums) + " " + why + "." + kWithoutChecking);
}

// The list is read whole before the join starts; a list of 65535 volumes
// is far smaller than this.
constexpr int64_t kMaxChecksumFile = int64_t(64) << 20;

std::string ReadChecksumFile(const std::filesystem::path& sums)
{
  try {
    plat::FileStream in(sums, plat::FileAccess::ReadDenyWrite);
    const int64_t size = in.Size();
    if (size > kMaxChecksumFile) throw BadChecksumFile(sums, "is too large to be a list of volumes");
    std::string text(size_t(size), '\0');
    size_t got = 0;
    for (size_t k; got < text.size() && (k = in.Read(text.data() + got, text.size() - got)) > 0;) got += k;
    text.resize(got);
    return text;
  } catch (const plat::FileError& e) {
    if (IsRefusal(e)) throw;
    throw BadChecksumFile(sums, "cannot be read: " + plat::Reason(e.Code()));
  }
}

// The volumes that the checksum file lists, as set.files and set.digests:
// the names of volumes 1 to N of given's set, in any order, each once.
void ReadListedSet(JoinSet& set, const std::filesystem::path& given)
{
  const std::filesystem::path& sums = set.checksumFile;
  const ChecksumListing listing = ParseChecksums(ReadChecksumFile(sums));
  if (!listing.badLines.empty())
    throw BadChecksumFile(sums, "is damaged: its line " + std::to_string(listing.badLines.front()) +
                                    " is no checksum line");
  if (listing.entries.empty()) throw BadChecksumFile(sums, "lists no volume");
  const size_t count = listing.entries.size();
  std::vector<std::optional<TDigest>> listed(count);
  for (const ChecksumEntry& entry : listing.entries) {
    std::string name = entry.name;
    if (name.starts_with("./")) name.erase(0, 2);
    const std::optional<int64_t> n = VolumeNumber(name);
    const bool ofTheSet = n && *n >= 1 && size_t(*n) <= count &&
                          plat::DisplayPath(plat::NameOf(JoinVolumeName(given, *n))) == name;
    if (!ofTheSet || listed[size_t(*n - 1)])
      throw BadChecksumFile(sums, "lists " + Quoted(entry.name) + (ofTheSet ? " twice" : ", which is no volume of the set"));
    listed[size_t(*n - 1)] = entry.digest;
  }
  std::vector<std::filesystem::path> missing;
  for (size_t n = 1; n <= count; ++n) {
    const std::filesystem::path volume = n == 1 ? given : JoinVolumeName(given, int64_t(n));
    if (n > 1) set.files.push_back(volume);
    set.digests.push_back(*listed[n - 1]);
    if (!plat::FileExists(volume)) missing.push_back(volume);
  }
  if (!missing.empty())
    throw Refusal(missing.front(), Refused::MissingVolume,
                  (missing.size() == 1 ? "The volume " + QuotedList(missing) + " is missing"
                                       : "The volumes " + QuotedList(missing) + " are missing") +
                      ", although the checksum file " + Quoted(sums) + " lists " +
                      (missing.size() == 1 ? "it" : "them") + ". Put " + (missing.size() == 1 ? "it" : "them") +
                      " back before joining.");
  set.beyond = VolumesAbove(given, int64_t(count));
  set.next = JoinVolumeName(given, int64_t(count) + 1);
  set.progressFiles = int64_t(count) + 1;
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

// Ends a failed join: the temporary file goes, and the failure is thrown
// with a removal that failed beside it.
[[noreturn]] void Fail(const plat::FileError& failure, PendingOutput& out)
{
  try {
    out.Discard();
  } catch (const plat::FileError& removal) {
    throw failure.WithCleanup(removal);
  }
  throw failure;
}

}  // namespace

int64_t JoinSet::TotalBytes() const
{
  return std::accumulate(sizes.begin(), sizes.end(), int64_t(0));
}

void CheckJoinInput(const std::filesystem::path& given, const std::filesystem::path& dest)
{
  CheckSource(given);
  if (!plat::PathIsValid(dest))
    throw Refusal(dest, Refused::InvalidDestination, "The destination file has invalid path.");
}

JoinSet FindJoinSet(const std::filesystem::path& given, JoinCheck check)
{
  // A later volume given first would be joined ahead of the volumes before it.
  if (HasVolumeExtension(given) && !IsFirstVolume(given))
    throw Refusal(given, Refused::NotFirstVolume,
                  Quoted(given) + " is not the first volume of a set. To join the set, choose its first volume, " +
                      Quoted(JoinVolumeName(given, 1)) + ".");

  JoinSet set;
  set.files.push_back(given);
  if (check == JoinCheck::IfListed && IsFirstVolume(given) &&
      plat::KindOf(ChecksumFileName(plat::ChangeExtension(given, ""))) != plat::FileKind::Missing) {
    set.checksumFile = ChecksumFileName(plat::ChangeExtension(given, ""));
    ReadListedSet(set, given);
  } else {
    int64_t next = 2;
    while (plat::FileExists(JoinVolumeName(given, next))) set.files.push_back(JoinVolumeName(given, next++));
    set.next = JoinVolumeName(given, next);

    // A gap would end the join early, with a shortened file.
    if (const auto later = VolumesAbove(given, next); !later.empty())
      throw Refusal(set.next, Refused::MissingVolume,
                    "The volume " + Quoted(set.next) + " is missing, although the set goes on with " +
                        Quoted(later.front()) + ". Put the missing volume back before joining.");

    // The names [given file, volume 1, volume 2, ...] that exist in a row;
    // the given first volume is counted twice, so progress of M volumes
    // counts to M + 1.
    set.progressFiles = 1;
    for (std::filesystem::path name = given; plat::FileExists(name); ++set.progressFiles)
      name = JoinVolumeName(given, set.progressFiles);
    --set.progressFiles;
  }

  for (const std::filesystem::path& file : set.files) {
    const plat::FileKind kind = plat::KindOf(file);
    if (kind == plat::FileKind::Missing) throw plat::FileError("open", file, std::make_error_code(std::errc::no_such_file_or_directory));
    if (kind != plat::FileKind::Regular) throw plat::FileError("open", file, plat::FileErrc::NotRegularFile);
    set.sizes.push_back(plat::FileSize(file));
    set.ids.push_back(plat::IdentityOf(file).value_or(plat::FileId{}));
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
  std::string note = n == 1 ? "Its volume matched the checksum file " + Quoted(set.checksumFile) + "."
                            : "All " + std::to_string(n) + " volumes matched the checksum file " +
                                  Quoted(set.checksumFile) + ".";
  if (!set.beyond.empty())
    note += (set.beyond.size() == 1 ? " The numbered file " + QuotedList(set.beyond) + ", which it does not list, was"
                                    : " The numbered files " + QuotedList(set.beyond) + ", which it does not list, were") +
            " not joined.";
  return note;
}

Outcome RunJoin(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                const CancelCheck& cancelled, [[maybe_unused]] Warnings* warnings)
{
  CheckJoinDestination(set, dest);
  PendingOutput out(dest);
  const auto cancel = [&out] {
    out.Discard();
    return Outcome::Cancelled;
  };
  const int64_t total = set.TotalBytes();
  // The volume of the set at k, as it was found: one that changed since is
  // a failure, not a shorter or longer file, nor another file of the same
  // size put in its place.
  const auto openVolume = [&](size_t k) {
    auto volume = std::make_unique<plat::FileStream>(set.files[k], plat::FileAccess::ReadDenyWrite);
    if (volume->Identity() != set.ids[k] || volume->Size() != set.sizes[k])
      throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
    if (k == 0) out.Stream().SetPermissions(volume->GetPermissions());
    volume->AdviseSequential();
    return volume;
  };
  const auto unchanged = [&](const plat::FileStream& volume, size_t k) {
    if (volume.Size() != set.sizes[k]) throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
  };
  try {
    // A checked set goes through memory, as many volumes at once as the
    // hashing has lanes, each into its place in the file; an unchecked one a
    // volume at a time by the system's fastest copy.
    std::optional<HashedCopy> hashed;
    if (set.Checked()) hashed.emplace();
    const size_t batch = hashed ? hashed->Width() : 1;
    std::vector<std::filesystem::path> differing;
    int64_t offset = 0;  // where the batch goes in the file
    int64_t joined = 0;
    for (size_t first = 0; first < set.files.size(); first += batch) {
      const size_t last = std::min(set.files.size(), first + batch);
      std::vector<std::unique_ptr<plat::FileStream>> volumes;
      for (size_t k = first; k < last; ++k) {
        volumes.push_back(openVolume(k));
        if (CancelRequested(cancelled)) return cancel();
      }
      if (hashed) {
        std::vector<CopyPiece> pieces;
        for (size_t k = first; k < last; ++k) {
          pieces.push_back({volumes[k - first].get(), 0, &out.Stream(), offset, set.sizes[k]});
          offset += set.sizes[k];
        }
        const std::vector<TDigest> digests = hashed->Copy(pieces, {}, cancelled);
        for (size_t k = first; k < last; ++k)
          if (digests[k - first] != set.digests[k]) differing.push_back(set.files[k]);
      } else {
        out.Stream().CopyFrom(*volumes.front(), set.sizes[first], cancelled);
        offset += set.sizes[first];
      }
      for (size_t k = first; k < last; ++k) {
        unchanged(*volumes[k - first], k);
        joined += set.sizes[k];
        if (progress) progress({int64_t(k + 1), set.progressFiles, joined, total});
      }
    }
    if (CancelRequested(cancelled)) return cancel();
    if (!differing.empty())
      throw Refusal(differing.front(), Refused::VolumeDiffers,
                    (differing.size() == 1 ? "The volume " + QuotedList(differing) + " does not match the checksum file " +
                                                 Quoted(set.checksumFile) + ": its content is not what was split."
                                           : "The volumes " + QuotedList(differing) + " do not match the checksum file " +
                                                 Quoted(set.checksumFile) + ": their content is not what was split.") +
                        " Nothing was joined.");
    out.Complete();
    // Checked again by identity just before the rename: a destination name
    // that meanwhile came to lead to a volume must not replace it.
    CheckJoinDestination(set, dest);
    out.Publish();
  } catch (const plat::CopyStopped&) {
    return cancel();
  } catch (const plat::FileError& e) {
    if (CancelRequested(cancelled)) return cancel();
    Fail(out.NamedForUser(e), out);
  }
  // Some file systems cannot sync a folder; the file's data is on the disk
  // either way.
  (void)plat::SyncFolder(plat::FolderPart(dest));
  return Outcome::Done;
}

}  // namespace engine
