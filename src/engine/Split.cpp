#include "engine/Split.h"

#include "engine/Output.h"
#include "engine/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

namespace {

const std::string kTooBig = "The split volume size is too big.";
const std::string kBadSizeNumber = "The volume size must be a whole number greater than 0.";
const std::string kBadPartCount = "The number of parts must be a whole number greater than 0.";
const std::string kTooManyVolumes =
    "This split would need more than 65535 volumes. Choose a larger volume size or fewer parts.";

// A whole number with optional blanks around it and an optional sign.
std::optional<int64_t> WholeNumber(const std::string& text)
{
  size_t i = 0, end = text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == end) return std::nullopt;
  int64_t n = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int digit = text[i] - '0';
    if (n > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return negative ? -n : n;
}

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

plat::FileError SourceGone(const std::filesystem::path& source)
{
  return Refusal(source, Refused::SourceGone,
                 "Cannot read the size of " + Quoted(source) + ": it no longer exists as a file or cannot be examined.");
}

int64_t SourceSize(const std::filesystem::path& source)
{
  const int64_t S = plat::FileSize(source);
  if (S < 0) throw SourceGone(source);
  return S;
}

// Throws when a published name would replace something that is no file, or
// lead to the source: then nothing is written at all.
void CheckVolumeNames(const SplitPlan& plan, const plat::FileId& sourceId)
{
  for (int64_t n = 1; n <= plan.volumes; ++n) {
    const std::filesystem::path name = plan.VolumeName(n);
    const plat::FileKind kind = plat::KindOf(name);
    if (kind == plat::FileKind::Missing) continue;
    if (kind != plat::FileKind::Regular) throw plat::FileError("create", name, plat::FileErrc::NotRegularFile);
    if (plat::IdentityOf(name) == sourceId)
      throw Refusal(name, Refused::NameLeadsToSource,
                    "Cannot create " + Quoted(name) + ": the name leads to the file being split.");
  }
}

// Removes what the split wrote; returns the first removal that failed.
std::optional<plat::FileError> DiscardAll(std::vector<std::unique_ptr<PendingOutput>>& outputs)
{
  std::optional<plat::FileError> failure;
  for (auto& out : outputs) {
    try {
      out->Discard();
    } catch (const plat::FileError& e) {
      if (!failure) failure = e;
    }
  }
  outputs.clear();
  return failure;
}

// Ends a failed split: what it wrote goes, and the failure is thrown with
// a removal that failed beside it. After a cancel request the split ends as
// a cancelled one instead.
[[noreturn]] void Fail(const plat::FileError& failure, std::vector<std::unique_ptr<PendingOutput>>& outputs)
{
  const auto removal = DiscardAll(outputs);
  throw removal ? failure.WithCleanup(*removal) : failure;
}

Outcome Cancel(std::vector<std::unique_ptr<PendingOutput>>& outputs)
{
  if (const auto failure = DiscardAll(outputs)) throw *failure;
  return Outcome::Cancelled;
}

}  // namespace

std::filesystem::path SplitPlan::VolumeName(int64_t n) const
{
  const std::filesystem::path stem = folder.empty() ? source : folder / plat::NameOf(source);
  return SplitVolumeName(stem, n);
}

SplitPlan PlanSplit(const std::filesystem::path& source, const std::filesystem::path& folder,
                    const SplitSettings& settings)
{
  SplitPlan plan;
  plan.source = source;
  plan.folder = folder;
  // What the source is comes first: a pipe or a pseudo file has no size to
  // judge the settings by.
  const plat::FileKind kind = plat::KindOf(source);
  if (kind == plat::FileKind::Missing) throw SourceGone(source);
  if (kind != plat::FileKind::Regular) throw plat::FileError("open", source, plat::FileErrc::NotRegularFile);
  if (!folder.empty() && !plat::IsFolder(folder))
    throw Refusal(folder, Refused::NoFolder,
                  "The destination folder " + Quoted(folder) + " does not exist or is not a folder.");
  if (!settings.equalParts) {
    const std::optional<int64_t> n = settings.volumeBytes ? settings.volumeBytes : WholeNumber(settings.sizeNumber);
    if (!n || *n < 1) throw Refusal(source, Refused::BadSizeNumber, kBadSizeNumber);
    const int64_t unit = settings.volumeBytes ? 1
                         : settings.unit == "MB" ? 1048576
                         : settings.unit == "KB" ? 1024
                                                 : 1073741824;
    plan.sourceSize = SourceSize(source);
    // n × unit > S, asked without forming a product that could overflow.
    if (*n > plan.sourceSize / unit) throw Refusal(source, Refused::TooBig, kTooBig);
    plan.volumeSize = *n * unit;
  } else {
    const std::optional<int64_t> p = WholeNumber(settings.partCount);
    if (!p || *p < 1) throw Refusal(source, Refused::BadPartCount, kBadPartCount);
    plan.sourceSize = SourceSize(source);
    plan.volumeSize = DivideRoundingHalfEven(plan.sourceSize, *p) + 1;
  }
  plan.volumes = VolumeCount(plan.sourceSize, plan.volumeSize);
  if (plan.volumes > kMaxVolumes) throw Refusal(source, Refused::TooManyVolumes, kTooManyVolumes);
  return plan;
}

Outcome RunSplit(const SplitPlan& planned, const ProgressFn& progress, const CancelCheck& cancelled)
{
  plat::FileStream source(planned.source, plat::FileAccess::ReadDenyWrite);
  // The size may have changed since the plan was made; the open stream's
  // size is the one the volumes are cut from.
  SplitPlan plan = planned;
  plan.sourceSize = source.Size();
  plan.volumes = VolumeCount(plan.sourceSize, plan.volumeSize);
  if (plan.volumes > kMaxVolumes) throw Refusal(plan.source, Refused::TooManyVolumes, kTooManyVolumes);
  CheckVolumeNames(plan, source.Identity());
  source.AdviseSequential();
  const plat::Permissions perms = source.GetPermissions();

  std::vector<std::unique_ptr<PendingOutput>> outputs;
  try {
    for (int64_t n = 1; n <= plan.volumes; ++n) {
      if (CancelRequested(cancelled)) break;
      auto& out = *outputs.emplace_back(std::make_unique<PendingOutput>(plan.VolumeName(n)));
      out.Stream().SetPermissions(perms);
      const int64_t length = std::min(plan.volumeSize, plan.sourceSize - source.Position());
      out.Stream().CopyFrom(source, length, cancelled);
      out.Complete();
      if (progress) progress({n, plan.volumes, source.Position(), plan.sourceSize});
    }
    // A cancel asked for while the last volume was written still counts.
    if (CancelRequested(cancelled)) return Cancel(outputs);
    // A source that grew while it was read would be cut silently at the size
    // it had (one that shrank has failed already).
    if (source.Size() != plan.sourceSize) throw plat::FileError("read", plan.source, plat::FileErrc::Changed);
    for (auto& out : outputs) out->Publish();
  } catch (const plat::CopyStopped&) {
    return Cancel(outputs);
  } catch (const plat::FileError& e) {
    if (CancelRequested(cancelled)) return Cancel(outputs);
    // Volumes published before a failed rename go too: a set is whole or
    // absent.
    for (const auto& out : outputs)
      if (out->TempName() == e.Path()) Fail(out->NamedForUser(e), outputs);
    Fail(e, outputs);
  } catch (...) {
    (void)DiscardAll(outputs);
    throw;
  }
  // Some file systems cannot sync a folder; the volumes' data is on the disk
  // either way.
  (void)plat::SyncFolder(plat::FolderPart(plan.VolumeName(1)));

  // What an earlier split of the same name left above the new set goes, so
  // that the volumes on disk are exactly this split's.
  for (int64_t n = plan.volumes + 1; n <= kMaxVolumes; ++n) {
    const std::filesystem::path stale = plan.VolumeName(n);
    if (plat::KindOf(stale) != plat::FileKind::Regular) break;
    if (const std::error_code ec = plat::DeleteFile(stale)) throw plat::FileError("remove", stale, ec);
  }
  return Outcome::Done;
}

}  // namespace engine
