#include "engine/set/Split.h"

#include "engine/files/BatchCopy.h"
#include "engine/digest/ChecksumFile.h"
#include "engine/digest/DigestKind.h"
#include "engine/files/Journal.h"
#include "engine/digest/Md5.h"
#include "engine/files/HashedCopy.h"
#include "engine/files/Output.h"
#include "engine/recovery/Gf16.h"
#include "engine/recovery/Create.h"
#include "engine/recovery/Names.h"
#include "engine/recovery/Rebuild.h"
#include "engine/files/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <thread>
#include <mutex>
#include <deque>
#include <condition_variable>
#include <clocale>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

namespace {

// Translated where they are thrown.
const char* const kTooBig = plat::TrNoop("The split volume size is too big.");
const char* const kBadSizeNumber = plat::TrNoop("The volume size must be a whole number greater than 0.");
const char* const kBadPartCount = plat::TrNoop("The number of parts must be a whole number greater than 0.");
const char* const kTooManyVolumes =
    plat::TrNoop("This split would need more than 65535 volumes. Choose a larger volume size or fewer parts.");

// Progress within a batch of volumes, at most this often.
constexpr int64_t kProgressStep = int64_t(32) << 20;

// S / p to the nearest integer, an exact half to the even neighbour; S >= 0,
// p >= 1. The remainder is compared without doubling it, which could overflow.
int64_t DivideRoundingHalfEven(int64_t S, int64_t p)
{
  const int64_t q = S / p;
  const int64_t r = S % p;
  if (r > p - r) return q + 1;
  if (r < p - r) return q;
  return q % 2 == 0 ? q : q + 1;
}

int64_t VolumeCount(int64_t S, int64_t V)
{
  return S == 0 ? 0 : (S - 1) / V + 1;
}

// The source's name in the folder that receives the volumes.
std::filesystem::path Stem(const SplitPlan& plan)
{
  return plan.folder.empty() ? plan.source : plan.folder / plat::NameOf(plan.source);
}

// The folder that receives the volumes, as the user would name it.
std::filesystem::path DestinationFolder(const SplitPlan& plan)
{
  if (!plan.folder.empty()) return plan.folder;
  // The source's folder without its last separator, which a root keeps.
  const std::filesystem::path folder = plat::FolderPart(plan.source).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

plat::FileError SourceGone(const std::filesystem::path& source)
{
  return Refusal(source, Refused::SourceGone,
                 Format(Tr("Cannot read the size of %1: it no longer exists as a file or cannot be examined."),
                        {Quoted(source)}));
}

int64_t SourceSize(const std::filesystem::path& source)
{
  try {
    return plat::FileSize(source);
  } catch (const plat::FileError&) {
    throw SourceGone(source);
  }
}

// Throws when a published name would replace something that is no file, or
// lead to the source: then nothing is written at all.
void CheckVolumeNames(const SplitPlan& plan, const plat::FileId& sourceId)
{
  for (int64_t n = 1; n <= plan.volumes + (plan.checksums ? 1 : 0); ++n) {
    const std::filesystem::path name = n <= plan.volumes ? plan.VolumeName(n) : plan.ChecksumName();
    const std::optional<plat::FileState> state = plat::StateOf(name);
    if (!state) continue;
    if (state->kind != plat::FileKind::Regular) throw plat::FileError("create", name, plat::FileErrc::NotRegularFile);
    if (state->id == sourceId)
      throw Refusal(name, Refused::NameLeadsToSource,
                    Format(Tr("Cannot create %1: the name leads to the file being split."), {Quoted(name)}));
  }
}

// The checksum file: what the set is, in comment lines that md5sum -c passes
// over, then md5sum's line for each volume, named as it stands beside it.
std::string ChecksumText(const SplitPlan& plan, const std::vector<Md5Digest>& digests)
{
  const std::string name = EscapedName(plat::DisplayPath(plat::NameOf(plan.source)));
  std::string text = "# The volumes of " + name + ", split by Parvex " PARVEX_VERSION ".\n" +
                     "# " + std::string(kMd5Kind.tool) + " -c checks them in this folder.\n# file: " + name + "\n# size: " + std::to_string(plan.sourceSize) +
                     "\n# volume size: " + std::to_string(plan.volumeSize) +
                     "\n# volumes: " + std::to_string(plan.volumes) + "\n";
  if (plan.recoverySlices > 0)
    text += "# recovery: " + std::to_string(plan.recoverySlices) + " slices of " + std::to_string(plan.sliceSize) +
            " bytes in " + EscapedName(plat::DisplayPath(plat::NameOf(plan.RecoveryName()))) +
            " and the .vol files beside it (par2 repair mends the set)\n";
  for (int64_t n = 1; n <= plan.volumes; ++n)
    text += ChecksumLine(HexDigest(digests[size_t(n - 1)]), plat::DisplayPath(plat::NameOf(plan.VolumeName(n))));
  return text;
}

// A publish of the set that a kill interrupted is rolled back or forward
// before the split looks at what the folder holds; what that did is told
// with the split's warnings.
void RecoverSet(const SplitPlan& plan, Warnings* warnings)
{
  Warnings done = RecoverInterrupted(Stem(plan));
  if (warnings) warnings->insert(warnings->end(), done.begin(), done.end());
}

// What an older set of the plan's names may hold, which the publish sets
// aside.
OlderSet OlderSetOf(const SplitPlan& plan)
{
  OlderSet older;
  older.volumeName = [plan](int64_t n) { return n <= kMaxVolumes ? plan.VolumeName(n) : std::filesystem::path(); };
  older.sideFiles.push_back(plan.ChecksumName());
  for (const std::filesystem::path& file : par2::RecoveryFilesOf(plan.RecoveryName()))
    if (par2::IsRecoveryFileName(plat::NameOf(file), plat::NameOf(Stem(plan)))) older.sideFiles.push_back(file);
  return older;
}

}  // namespace

SizeRefusal::SizeRefusal(const std::filesystem::path& path, Refused why, const std::string& reason,
                         const std::string& advice, int64_t asked, int64_t possible, int64_t limit)
  : plat::FileError(path, why, advice.empty() ? reason : reason + " " + advice),
    reason(reason),
    asked(asked),
    possible(possible),
    limit(limit)
{
}

plat::FileError BadVolumeSize(const std::filesystem::path& source)
{
  return Refusal(source, Refused::BadSizeNumber, Tr(kBadSizeNumber));
}

plat::FileError BadPartCount(const std::filesystem::path& source)
{
  return Refusal(source, Refused::BadPartCount, Tr(kBadPartCount));
}

std::string SizeText(int64_t bytes)
{
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t u = 0;
  while (u + 1 < std::size(units) && bytes >> (10 * (u + 1)) > 0) ++u;
  const int64_t unit = int64_t(1) << (10 * u);
  const int64_t whole = bytes / unit, rest = bytes % unit;
  std::string text = std::to_string(whole);
  // rest < 2^60, so that ten of it fit in 64 bits without a sign.
  if (rest != 0) {
    text += *std::localeconv()->decimal_point;  // a size for people
    text += std::to_string(uint64_t(rest) * 10 / uint64_t(unit));
  }
  return text + " " + (u == 0 ? Tr("bytes") : units[u]);
}

namespace {

void CheckFolder(const std::filesystem::path& folder)
{
  if (!folder.empty() && !plat::IsFolder(folder))
    throw Refusal(folder, Refused::NoFolder,
                  Format(Tr("The destination folder %1 does not exist or is not a folder."), {Quoted(folder)}));
}

// What the destination must take: volumes of `largest` bytes, and a name
// for the checksum file.
void CheckDestination(SplitPlan& plan, int64_t largest)
{
  // A stick's file system refuses a file too large part way through the
  // split: better before anything is written.
  if (const auto limit = plat::FileSizeLimitOf(DestinationFolder(plan)); limit && largest > limit->largestFile) {
    const std::filesystem::path destination = DestinationFolder(plan);
    throw SizeRefusal(destination, Refused::TooLargeForFileSystem,
                      Format(Tr("Volumes of %1 do not fit on %2: its file system (%3) holds files of at most %4 − 1 "
                                "byte."),
                             {SizeText(largest), Quoted(destination), limit->fileSystem, SizeText(limit->largestFile + 1)}),
                      Format(Tr("Use a size of at most %1M."), {std::to_string(limit->largestFile >> 20)}), largest,
                      limit->largestFile, limit->largestFile + 1);
  }
  // A name that leaves room for the volumes' numbers but not for the
  // checksum file's ending splits without one, as before there were any.
  if (plat::IsInvalidComponent(plat::NameOf(plan.ChecksumName()))) plan.checksums = false;
}

plat::FileError BadRecovery(const SplitPlan& plan, const std::string& text)
{
  return Refusal(plan.source, Refused::BadRecovery, text);
}

// The recovery slices and their size for what the plan asks, over its
// volumes; refuses what no set can carry.
void PlanRecovery(SplitPlan& plan)
{
  plan.recoverySlices = 0;
  const int64_t V = plan.volumeSize;
  const int64_t last = plan.volumes == 0 ? 0 : plan.sourceSize - (plan.volumes - 1) * V;
  const par2::RecoverySizing sizing = par2::SizeRecovery(
      uint64_t(V), uint64_t(plan.volumes), uint64_t(last), {plan.recovery, plan.recoveryPercent, plan.sliceSizeAsked});
  using Problem = par2::RecoverySizing::Problem;
  switch (sizing.problem) {
  case Problem::None: break;
  case Problem::SliceSizeDoesNotDivide: {
    const std::vector<uint64_t> near = par2::NearestSliceSizes(uint64_t(V), uint64_t(plan.sliceSizeAsked));
    std::string nearest;
    if (near.size() == 1) nearest.append(" ").append(Format(Tr("The nearest that does is %1."), {std::to_string(near[0])}));
    if (near.size() == 2)
      nearest.append(" ").append(
          Format(Tr("The nearest that do are %1 and %2."), {std::to_string(near[0]), std::to_string(near[1])}));
    throw BadRecovery(plan, Format(Tr("The slice size must be a multiple of 4 that divides the volume size (%1 "
                                      "bytes); %2 is not."),
                                   {std::to_string(V), std::to_string(plan.sliceSizeAsked)}) +
                                nearest);
  }
  case Problem::TooManyInputSlices:
    throw BadRecovery(plan, Format(Tr("Recovery data covers at most %1 slices, and this set would have %2. Choose a "
                                      "larger slice size, or larger volumes."),
                                   {std::to_string(gf16::kMaxInputSlices), std::to_string(sizing.slices)}));
  case Problem::TooManyRecoverySlices:
    throw BadRecovery(plan, Format(Tr("A set can carry at most %1 recovery slices, and %2 were asked for. Ask for "
                                      "less recovery data."),
                                   {std::to_string(gf16::kOrder), std::to_string(sizing.slices)}));
  }
  plan.sliceSize = int64_t(sizing.sliceSize);
  plan.recoverySlices = sizing.recoverySlices;
}

// Adds the checksum file of the digests to the outputs, readable by whoever
// may read the volumes.
void WriteChecksumFile(const SplitPlan& plan, const std::vector<Md5Digest>& digests, plat::Permissions perms,
                       OutputSet& outputs)
{
  PendingOutput& sums = outputs.Add(plan.ChecksumName());
  sums.Stream().SetPermissions(perms);
  const std::string text = ChecksumText(plan, digests);
  sums.Stream().Write(text.data(), text.size());
  sums.Complete();
}

}  // namespace

std::filesystem::path SplitPlan::VolumeName(int64_t n) const
{
  return SplitVolumeName(Stem(*this), n);
}

std::filesystem::path SplitPlan::RecoveryName() const
{
  return par2::IndexFileName(Stem(*this));
}

std::filesystem::path SplitPlan::ChecksumName() const
{
  return ChecksumFileName(Stem(*this));
}

namespace {

SplitPlan PlanOf(const std::filesystem::path& source, const std::filesystem::path& folder, const SplitSettings& settings)
{
  SplitPlan plan;
  plan.source = source;
  plan.folder = folder;
  plan.checksums = settings.checksums;
  plan.recovery = settings.recovery;
  plan.recoveryPercent = settings.recoveryPercent;
  plan.sliceSizeAsked = settings.sliceSize;
  return plan;
}

}  // namespace

SplitPlan PlanSplit(const std::filesystem::path& source, const std::filesystem::path& folder,
                    const SplitSettings& settings)
{
  SplitPlan plan = PlanOf(source, folder, settings);
  // What the source is comes first: a pipe or a pseudo file has no size to
  // judge the settings by.
  const plat::FileKind kind = plat::KindOf(source);
  if (kind == plat::FileKind::Missing) throw SourceGone(source);
  if (kind != plat::FileKind::Regular) throw plat::FileError("open", source, plat::FileErrc::NotRegularFile);
  CheckFolder(folder);
  if (!settings.partCount) {
    if (settings.volumeBytes < 1) throw BadVolumeSize(source);
    plan.sourceSize = SourceSize(source);
    if (settings.volumeBytes > plan.sourceSize)
      throw SizeRefusal(source, Refused::TooBig, Tr(kTooBig), "", settings.volumeBytes, plan.sourceSize,
                        plan.sourceSize);
    plan.volumeSize = settings.volumeBytes;
  } else {
    if (*settings.partCount < 1) throw BadPartCount(source);
    plan.sourceSize = SourceSize(source);
    plan.volumeSize = DivideRoundingHalfEven(plan.sourceSize, *settings.partCount) + 1;
  }
  plan.volumes = VolumeCount(plan.sourceSize, plan.volumeSize);
  if (plan.volumes > kMaxVolumes) throw Refusal(source, Refused::TooManyVolumes, Tr(kTooManyVolumes));
  CheckDestination(plan, std::min(plan.volumeSize, plan.sourceSize));
  PlanRecovery(plan);
  return plan;
}

namespace {

// The recovery stage of a split's progress, after the copy of the source's
// bytes and up to the job's total, which its last step reaches.
ProgressFn RecoveryProgress(const ProgressFn& progress, const SplitPlan& plan, int64_t total)
{
  if (!progress) return {};
  return [progress, volumes = plan.volumes, copied = plan.sourceSize, total](const Progress& p) {
    const double share = p.bytesTotal > 0 ? double(std::min(p.bytesDone, p.bytesTotal)) / double(p.bytesTotal) : 0;
    progress({volumes, volumes, copied + int64_t(double(total - copied) * share), total, Stage::Recovery});
  };
}

par2::CreateOptions RecoveryOptions(const SplitPlan& plan, plat::Permissions perms)
{
  par2::CreateOptions options;
  options.sliceSize = uint64_t(plan.sliceSize);
  options.recoverySlices = plan.recoverySlices;
  options.permissions = perms;
  return options;
}

// The volumes as the recovery files will know them, from their first bytes
// in the source, so that their recovery data is made as they are copied.
std::vector<par2::FileToCome> VolumesToCome(const SplitPlan& plan, plat::FileStream& source)
{
  std::vector<par2::FileToCome> volumes;
  std::vector<uint8_t> first(size_t(par2::kFirstBytes));
  for (int64_t k = 0; k < plan.volumes; ++k) {
    const int64_t start = k * plan.volumeSize, length = std::min(plan.volumeSize, plan.sourceSize - start);
    const size_t n = size_t(std::min<int64_t>(length, int64_t(first.size())));
    source.Seek(start);
    source.ReadFully(first.data(), n);
    volumes.push_back({plat::DisplayPath(plat::NameOf(plan.VolumeName(k + 1))), uint64_t(length),
                       Md5::Hash(first.data(), n)});
  }
  return volumes;
}

// The recovery files of the volumes written under their temporary names,
// read back from them (the page cache still holds them): for a stream,
// whose volumes' order in the recovery set is known only at its end, and
// for recovery slices past the memory cap.
std::optional<PendingOutputs> RecoveryFromVolumes(const SplitPlan& plan, OutputSet& outputs,
                                                  const std::vector<Md5Digest>& digests, plat::Permissions perms,
                                                  const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::vector<par2::SetFile> files;
  for (int64_t n = 1; n <= plan.volumes; ++n)
    files.push_back({outputs[size_t(n - 1)].TempName(), plat::DisplayPath(plat::NameOf(plan.VolumeName(n))),
                     digests.empty() ? std::nullopt : std::optional<Md5Digest>(digests[size_t(n - 1)])});
  return par2::CreateRecoveryFiles(files, Stem(plan), RecoveryOptions(plan, perms), progress, cancelled);
}

}  // namespace

Outcome RunSplit(const SplitPlan& planned, const ProgressFn& progress, const CancelCheck& cancelled,
                 Warnings* warnings)
{
  plat::FileStream source(planned.source, plat::FileAccess::ReadDenyWrite);
  // The size may have changed since the plan was made; the open stream's
  // size is the one the volumes are cut from.
  SplitPlan plan = planned;
  plan.sourceSize = source.Size();
  plan.volumes = VolumeCount(plan.sourceSize, plan.volumeSize);
  if (plan.volumes > kMaxVolumes) throw Refusal(plan.source, Refused::TooManyVolumes, Tr(kTooManyVolumes));
  PlanRecovery(plan);
  RecoverSet(plan, warnings);
  CheckVolumeNames(plan, source.Identity());
  const plat::Permissions perms = source.GetPermissions();
  const auto volumeEnd = [&plan](int64_t n) { return std::min(n * plan.volumeSize, plan.sourceSize); };
  // Recovery data is made from the bytes as they are copied when its slices
  // fit in memory; else from the volumes, read again once written.
  const bool recovering = plan.recoverySlices > 0 && plan.volumes > 0;
  std::optional<par2::OnePassRecovery> onePass;
  if (const par2::CreateOptions options = RecoveryOptions(plan, perms);
      recovering && par2::OnePassRecovery::Fits(options))
    onePass.emplace(VolumesToCome(plan, source), options);
  source.AdviseSequential();
  // The bar counts the copy, then what the recovery stage does: the
  // recovery files written, or one more read of the source's bytes, to
  // which a read in passes past the memory cap is scaled.
  const int64_t total = !recovering ? plan.sourceSize
                        : onePass   ? plan.sourceSize + int64_t(onePass->BytesToWrite())
                                    : 2 * plan.sourceSize;

  // The volumes in order, then the side files.
  OutputSet outputs;
  const Outcome written = outputs.Write(
      [&] {
        // With checksums or recovery data the volumes go through memory, as
        // many at once as the hashing has lanes; without, one at a time by
        // the system's fastest copy.
        BatchCopy copy(plan.checksums || recovering);
        std::vector<Md5Digest> digests;
        int64_t batch = 0, done = 0, told = 0;  // the batch's first volume, from 0
        const auto ready = [&](size_t first, size_t last) {
          batch = int64_t(first);
          done = told = volumeEnd(batch);
          std::vector<CopyPiece> pieces;
          for (int64_t k = int64_t(first); k < int64_t(last); ++k) {
            PendingOutput& out = outputs.Add(plan.VolumeName(k + 1));
            out.Stream().SetPermissions(perms);
            pieces.push_back({&source, volumeEnd(k), &out.Stream(), 0, volumeEnd(k + 1) - volumeEnd(k)});
          }
          return pieces;
        };
        const auto finished = [&](size_t k, const Md5Digest* digest) {
          if (digest) digests.push_back(*digest);
          outputs[k].Complete();
          if (progress) progress({int64_t(k) + 1, plan.volumes, volumeEnd(int64_t(k) + 1), total});
        };
        const auto moved = [&](int64_t bytes) {
          done += bytes;
          if (progress && done - told >= kProgressStep) progress({batch, plan.volumes, told = done, total});
        };
        const CopyTap tap =
            onePass ? CopyTap([&](std::span<const PassingBytes> round) { onePass->Add(round); }) : CopyTap();
        if (!copy.Run(size_t(plan.volumes), ready, finished, moved, cancelled, tap)) return outputs.Cancel();
        // A source that grew while it was read would be cut silently at the
        // size it had (one that shrank has failed already).
        if (source.Size() != plan.sourceSize) throw plat::FileError("read", plan.source, plat::FileErrc::Changed);
        std::optional<PendingOutputs> recovery;
        if (onePass) {
          recovery = onePass->Write(digests, Stem(plan), RecoveryProgress(progress, plan, total), cancelled);
          onePass.reset();
        } else if (recovering) {
          recovery = RecoveryFromVolumes(plan, outputs, digests, perms, RecoveryProgress(progress, plan, total), cancelled);
        }
        if (recovering && !recovery) return outputs.Cancel();
        if (plan.checksums && plan.volumes > 0) WriteChecksumFile(plan, digests, perms, outputs);
        if (recovery)
          for (auto& file : *recovery) outputs.Add(std::move(file));
        return Outcome::Done;
      },
      cancelled);
  if (written != Outcome::Done) return written;
  return PublishSet(outputs, size_t(plan.volumes), OlderSetOf(plan), Stem(plan), DestinationFolder(plan),
                    warnings);
}

SplitPlan PlanStreamSplit(const std::filesystem::path& name, const std::filesystem::path& folder,
                          const SplitSettings& settings)
{
  SplitPlan plan = PlanOf(name, folder, settings);
  plan.sourceSize = -1;
  CheckFolder(folder);
  if (settings.volumeBytes < 1) throw BadVolumeSize(name);
  plan.volumeSize = settings.volumeBytes;
  CheckDestination(plan, plan.volumeSize);
  // The slice size asked for is judged now, against one volume; the count
  // of slices as the volumes come.
  SplitPlan one = plan;
  one.sourceSize = one.volumeSize;
  one.volumes = 1;
  PlanRecovery(one);
  return plan;
}

namespace {

// Hashes a stream's volumes on a thread apart while the stream's thread
// reads and writes the next chunks: a stream gives one volume at a time, so
// its digests cannot share the lanes, and one core's MD5 is the bound.
class StreamHasher {
public:
  static constexpr size_t kChunk = size_t(1) << 20;

  // Without hashing it only hands the buffers round.
  explicit StreamHasher(bool hashing) : hashing_(hashing)
  {
    for (auto& buffer : buffers_) {
      buffer.reset(new char[kChunk]);
      free_.push_back(buffer.get());
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~StreamHasher()
  {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;

  // A buffer of kChunk bytes to fill, once one is free.
  char* Free()
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty(); });
    char* buffer = free_.front();
    free_.pop_front();
    return buffer;
  }
  // The next n bytes of the volume under way; the buffer comes back to Free
  // once hashed.
  void Add(char* buffer, size_t n) { Push({buffer, n}); }
  // Ends the volume under way.
  void EndVolume() { Push({nullptr, 0}); }
  // The digests of the volumes ended, in order, once all are hashed.
  std::vector<Md5Digest> Digests()
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return digests_;
  }

private:
  struct Piece {
    char* buffer;  // null: the end of a volume
    size_t n;
  };

  void Push(Piece piece)
  {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(piece);
    }
    changed_.notify_all();
  }

  void Run()
  {
    Md5 md5;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      const Piece piece = queue_.front();
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      if (piece.buffer && hashing_) md5.Update(piece.buffer, piece.n);
      // Final starts the next volume's message.
      const std::optional<Md5Digest> ended = piece.buffer ? std::nullopt : std::optional<Md5Digest>(md5.Final());
      lock.lock();
      busy_ = false;
      if (piece.buffer) free_.push_back(piece.buffer);
      if (ended) digests_.push_back(*ended);
      changed_.notify_all();
    }
  }

  const bool hashing_;
  std::unique_ptr<char[]> buffers_[4];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<char*> free_;
  std::deque<Piece> queue_;
  std::vector<Md5Digest> digests_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

Outcome RunStreamSplit(const SplitPlan& planned, const ReadFn& read, const ProgressFn& progress,
                       const CancelCheck& cancelled, Warnings* warnings)
{
  SplitPlan plan = planned;
  plan.sourceSize = 0;
  RecoverSet(plan, warnings);
  // Volumes are what a new file of the user's would be.
  const plat::Permissions perms = plat::DefaultPermissions();
  OutputSet outputs;
  const Outcome written = outputs.Write(
      [&] {
        // The recovery files record each volume's digest.
        const bool recovering = plan.recovery > 0;
        StreamHasher hasher(plan.checksums || recovering);
        // Each volume is filled to its size, or to the end of the stream; a
        // volume that the end leaves empty is none.
        for (bool ended = false; !ended;) {
          if (plan.volumes == kMaxVolumes) {
            char probe;
            if (read(&probe, 1) > 0) throw Refusal(plan.source, Refused::TooManyVolumes, Tr(kTooManyVolumes));
            break;
          }
          PendingOutput* out = nullptr;
          for (int64_t left = plan.volumeSize; left > 0;) {
            if (CancelRequested(cancelled)) return outputs.Cancel();
            char* buffer = hasher.Free();
            const size_t got = read(buffer, size_t(std::min<int64_t>(left, int64_t(StreamHasher::kChunk))));
            if (got == 0) {
              hasher.Add(buffer, 0);
              ended = true;
              break;
            }
            if (!out) {
              if (recovering) {
                // A set whose slices the recovery data cannot cover stops
                // as soon as it has grown that far.
                SplitPlan grown = plan;
                grown.volumes = plan.volumes + 1;
                grown.sourceSize = grown.volumes * plan.volumeSize;
                PlanRecovery(grown);
              }
              const std::filesystem::path name = plan.VolumeName(plan.volumes + 1);
              const plat::FileKind kind = plat::KindOf(name);
              if (kind != plat::FileKind::Missing && kind != plat::FileKind::Regular)
                throw plat::FileError("create", name, plat::FileErrc::NotRegularFile);
              out = &outputs.Add(name);
              out->Stream().SetPermissions(perms);
            }
            out->Stream().Write(buffer, got);
            hasher.Add(buffer, got);
            left -= int64_t(got);
            plan.sourceSize += int64_t(got);
          }
          if (!out) break;
          hasher.EndVolume();
          out->Complete();
          ++plan.volumes;
          if (progress) progress({plan.volumes, 0, plan.sourceSize, -1});
        }
        if (CancelRequested(cancelled)) return outputs.Cancel();
        // The stream's size, and with it the order of the volumes in the
        // recovery set, is known now: the recovery data is made from the
        // volumes as written.
        PlanRecovery(plan);
        const std::vector<Md5Digest> digests = hasher.Digests();
        std::optional<PendingOutputs> recovery;
        if (plan.recoverySlices > 0) {
          recovery = RecoveryFromVolumes(plan, outputs, digests, perms,
                                         RecoveryProgress(progress, plan, 2 * plan.sourceSize), cancelled);
          if (!recovery) return outputs.Cancel();
        }
        if (plan.volumes > 0 && plan.checksums) WriteChecksumFile(plan, digests, perms, outputs);
        if (recovery)
          for (auto& file : *recovery) outputs.Add(std::move(file));
        return Outcome::Done;
      },
      cancelled);
  if (written != Outcome::Done) return written;
  if (plan.volumes == 0) {
    // An empty stream is more likely a failure upstream than a set:
    // whatever the folder holds stays.
    if (warnings) warnings->push_back(Tr("The stream was empty: no volumes were written."));
    return Outcome::Done;
  }
  return PublishSet(outputs, size_t(plan.volumes), OlderSetOf(plan), Stem(plan), DestinationFolder(plan),
                    warnings);
}

}  // namespace engine
