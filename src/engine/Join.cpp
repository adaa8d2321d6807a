#include "engine/Join.h"

#include "engine/Output.h"
#include "engine/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <numeric>
#include <optional>

namespace engine {

namespace {

// The lowest-numbered volume of given's set above `above` that exists, or
// none. Found by listing the folder once, however far the numbers go.
std::optional<std::filesystem::path> VolumeAbove(const std::filesystem::path& given, int64_t above)
{
  const std::filesystem::path stem = plat::ChangeExtension(given, "");
  const plat::PathString stemName = plat::NameOf(stem);
  const std::filesystem::path folder = plat::FolderPart(stem);
  std::optional<int64_t> lowest;
  for (const plat::PathString& name : plat::ListFolder(folder)) {
    if (name.compare(0, stemName.size(), stemName) != 0) continue;
    // The rest of the name must be a volume extension and nothing more.
    const std::filesystem::path rest = name.substr(stemName.size());
    if (plat::FileExtension(rest) != rest.native()) continue;
    const std::optional<int64_t> n = VolumeNumber(rest);
    if (n && *n > above && (!lowest || *n < *lowest) && plat::FileExists(JoinVolumeName(given, *n))) lowest = n;
  }
  if (!lowest) return std::nullopt;
  return JoinVolumeName(given, *lowest);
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

JoinSet FindJoinSet(const std::filesystem::path& given)
{
  // A later volume given first would be joined ahead of the volumes before it.
  if (HasVolumeExtension(given) && !IsFirstVolume(given))
    throw Refusal(given, Refused::NotFirstVolume,
                  Quoted(given) + " is not the first volume of a set. To join the set, choose its first volume, " +
                      Quoted(JoinVolumeName(given, 1)) + ".");

  JoinSet set;
  int64_t next = 2;
  set.files.push_back(given);
  while (plat::FileExists(JoinVolumeName(given, next))) set.files.push_back(JoinVolumeName(given, next++));
  set.next = JoinVolumeName(given, next);

  // A gap would end the join early, with a shortened file.
  if (const auto later = VolumeAbove(given, next))
    throw Refusal(set.next, Refused::MissingVolume,
                  "The volume " + Quoted(set.next) + " is missing, although the set goes on with " + Quoted(*later) +
                      ". Put the missing volume back before joining.");

  // The names [given file, volume 1, volume 2, ...] that exist in a row; the
  // given first volume is counted twice, so progress of M volumes counts to
  // M + 1.
  set.progressFiles = 1;
  for (std::filesystem::path name = given; plat::FileExists(name); ++set.progressFiles)
    name = JoinVolumeName(given, set.progressFiles);
  --set.progressFiles;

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
    for (const std::filesystem::path& file : set.files) {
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

Outcome RunJoin(const JoinSet& set, const std::filesystem::path& dest, const ProgressFn& progress,
                const CancelCheck& cancelled)
{
  CheckJoinDestination(set, dest);
  PendingOutput out(dest);
  const auto cancel = [&out] {
    out.Discard();
    return Outcome::Cancelled;
  };
  const int64_t total = set.TotalBytes();
  try {
    for (size_t k = 0; k < set.files.size(); ++k) {
      plat::FileStream volume(set.files[k], plat::FileAccess::ReadDenyWrite);
      if (CancelRequested(cancelled)) return cancel();
      if (k == 0) out.Stream().SetPermissions(volume.GetPermissions());
      // The set is joined as it was found: a volume that changed since is a
      // failure, not a shorter or longer file, nor another file of the same
      // size put in its place.
      const int64_t size = set.sizes[k];
      if (volume.Identity() != set.ids[k] || volume.Size() != size)
        throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
      volume.AdviseSequential();
      out.Stream().CopyFrom(volume, size, cancelled);
      if (volume.Size() != size) throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
      if (progress) progress({int64_t(k + 1), set.progressFiles, out.Stream().Position(), total});
    }
    if (CancelRequested(cancelled)) return cancel();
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
