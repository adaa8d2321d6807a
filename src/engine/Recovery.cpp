#include "engine/Recovery.h"

#include "engine/Crc32.h"
#include "engine/FileDigests.h"
#include "engine/FileHash.h"
#include "engine/Gf16.h"
#include "engine/Md5Lanes.h"
#include "engine/Par2Format.h"
#include "platform/FileStream.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace engine::par2 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = size_t(1) << 20;
// Input slices read before they are multiplied into the outputs, so that
// each piece of an output stays in the cache while all of them are added.
constexpr size_t kBatch = 16;
// The most of each slice that one pass takes.
constexpr uint64_t kPieceMax = uint64_t(512) << 10;
// The bytes of an output that a batch is added into before the next.
constexpr size_t kTile = size_t(16) << 10;
// The longest packet body other than a recovery slice that is read: far
// more than the checksums of a set's most slices take.
constexpr uint64_t kMaxKeptBody = uint64_t(16) << 20;
// The most recovery slices beyond the needed ones that a rebuild tries
// when the first choice leaves its equations dependent.
constexpr size_t kSpareRows = 32;

uint64_t SlicesOf(uint64_t length, uint64_t sliceSize)
{
  return (length + sliceSize - 1) / sliceSize;
}

fs::path PathFromUtf8(const std::string& name)
{
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

plat::PathString Ascii(std::string_view text)
{
  return plat::PathString(text.begin(), text.end());
}

// A name that stays in its folder: one component, no separator, no NUL.
bool IsBareName(const std::string& name)
{
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
  const fs::path path = PathFromUtf8(name);
  return plat::LastSeparator(path.native()) == plat::PathString::npos && !plat::IsInvalidComponent(path.native());
}

void ReadFully(plat::FileStream& stream, uint8_t* buf, size_t n)
{
  for (size_t got = 0; got < n;) {
    const size_t r = stream.Read(buf + got, n - got);
    if (r == 0) throw plat::FileError("read", stream.Path(), plat::FileErrc::UnexpectedEnd);
    got += r;
  }
}

// Bytes read, counted towards a job's progress.
class ReadProgress {
public:
  ReadProgress(const ProgressFn& progress, int64_t total) : progress_(progress) { state_.bytesTotal = total; }
  // For a job that learns its total as it goes.
  void AddToTotal(uint64_t bytes) { state_.bytesTotal += int64_t(bytes); }
  void Add(uint64_t bytes)
  {
    state_.bytesDone += int64_t(bytes);
    if (progress_) progress_(state_);
  }
  // A step's own progress, its bytes to read and read added to these.
  ProgressFn Step()
  {
    return [this, done = int64_t(0), total = int64_t(0)](const Progress& p) mutable {
      state_.bytesTotal += p.bytesTotal - total;
      total = p.bytesTotal;
      Add(uint64_t(p.bytesDone - done));
      done = p.bytesDone;
    };
  }

private:
  const ProgressFn& progress_;
  Progress state_;
};

// Where a slice's bytes lie: length bytes from offset in a file, then zeros
// up to the slice size.
struct SliceSource {
  size_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Reads pieces of slices, keeping one file open at a time; a file that is
// open already (a join's output) is read where it is.
class SliceReader {
public:
  explicit SliceReader(std::vector<fs::path> files, std::vector<plat::FileStream*> open = {})
      : files_(std::move(files)), given_(std::move(open))
  {
    given_.resize(files_.size(), nullptr);
  }

  void Read(const SliceSource& s, uint64_t from, size_t n, uint8_t* buf)
  {
    const size_t have = s.length > from ? size_t(std::min<uint64_t>(n, s.length - from)) : 0;
    if (have > 0) {
      plat::FileStream* stream = given_[s.file];
      if (!stream) {
        if (open_ != s.file) {
          stream_.reset();
          stream_ = std::make_unique<plat::FileStream>(files_[s.file], plat::FileAccess::ReadDenyWrite);
          open_ = s.file;
        }
        stream = stream_.get();
      }
      stream->Seek(int64_t(s.offset + from));
      ReadFully(*stream, buf, have);
    }
    std::memset(buf + have, 0, n - have);
  }

  void Close()
  {
    stream_.reset();
    open_ = SIZE_MAX;
  }

private:
  std::vector<fs::path> files_;
  std::vector<plat::FileStream*> given_;
  size_t open_ = SIZE_MAX;
  std::unique_ptr<plat::FileStream> stream_;
};

// Work that can run on any core, each item on its own.
using Tasks = std::vector<std::function<void()>>;

// Tasks run on a thread a core while the caller does something else.
class TaskRun {
public:
  explicit TaskRun(Tasks tasks) : tasks_(std::move(tasks))
  {
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    for (size_t t = 0; t < std::min(cores, tasks_.size()); ++t)
      threads_.emplace_back([this] {
        for (size_t i; (i = next_++) < tasks_.size();) tasks_[i]();
      });
  }
  // Returns once every task has run.
  void Wait() { threads_.clear(); }

private:
  Tasks tasks_;
  std::atomic<size_t> next_{0};
  std::vector<std::jthread> threads_;
};

// Adds to tasks the work on a batch of input pieces as it is read: count
// inputs from first on, bytes [from, from + n) of each, input first + b at
// in + b * stride. Each input's pieces come in order.
using BatchTap = std::function<void(Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n,
                                    const uint8_t* in, size_t stride)>;

// A sum of products of input slices: output o is the sum over i of
// coefficient(o, i) * input i.
struct Combination {
  std::vector<SliceSource> inputs;
  size_t outputs = 0;
  uint64_t sliceSize = 0;
  std::function<uint16_t(size_t output, size_t input)> coefficient;
  // Takes the bytes of output o from offset from on; each output's pieces
  // come in order.
  std::function<void(size_t output, uint64_t from, const uint8_t* data, size_t n)> sink;
  BatchTap tap;
};

// How Combine holds the outputs: all of them whole when they fit under the
// cap, so that the inputs are read once, each slice front to back; else a
// piece of each of a group of them, a pass over the inputs a group.
struct CombinePlan {
  bool whole;
  size_t piece;   // of each slice read at a time
  size_t group;   // outputs a pass
  size_t groups;  // passes
};

CombinePlan PlanCombine(size_t outputs, uint64_t sliceSize, uint64_t cap)
{
  CombinePlan plan{};
  plan.piece = size_t(std::min(sliceSize, kPieceMax));
  plan.whole = outputs * sliceSize <= cap;
  plan.group = plan.whole ? outputs : size_t(std::clamp<uint64_t>(cap / plan.piece, 1, outputs));
  plan.groups = plan.whole ? 1 : (outputs + plan.group - 1) / plan.group;
  return plan;
}

// Adds a batch of inputs into every output over bytes [begin, end) of the
// piece, a tile at a time: output o's piece at out + o * stride, all in the
// multipliers' layout.
void AddBatch(uint8_t* out, size_t stride, const uint8_t* in, size_t piece, size_t outputs, size_t inputs,
              const std::vector<GfMultiplier>& multipliers, size_t begin, size_t end)
{
  const uint8_t* srcs[kBatch];
  const GfMultiplier* row[kBatch];
  for (size_t t = begin; t < end; t += kTile) {
    const size_t n = std::min(kTile, end - t);
    for (size_t b = 0; b < inputs; ++b) srcs[b] = in + b * piece + t;
    for (size_t o = 0; o < outputs; ++o) {
      for (size_t b = 0; b < inputs; ++b) row[b] = &multipliers[o * kBatch + b];
      MultiplyAddMany(out + o * stride + t, srcs, row, inputs, n);
    }
  }
}

// False when cancelled. Each step reads a batch of pieces while the cores
// work on the one before.
bool Combine(SliceReader& reader, const Combination& c, uint64_t cap, ReadProgress& progress,
             const CancelCheck& cancelled)
{
  const CombinePlan plan = PlanCombine(c.outputs, c.sliceSize, cap);
  struct Step {
    size_t g0, gn, b0, bn;
    uint64_t from;
    size_t n;
  };
  std::vector<Step> steps;
  const size_t inputs = c.inputs.size();
  const auto pieces = [&](const std::function<void(uint64_t, size_t)>& each) {
    for (uint64_t from = 0; from < c.sliceSize; from += plan.piece)
      each(from, size_t(std::min<uint64_t>(plan.piece, c.sliceSize - from)));
  };
  if (plan.whole) {  // batch by batch, each slice front to back
    for (size_t b0 = 0; b0 < inputs; b0 += kBatch)
      pieces([&](uint64_t from, size_t n) { steps.push_back({0, c.outputs, b0, std::min(kBatch, inputs - b0), from, n}); });
  } else {  // a group of outputs at a time, a piece of each
    for (size_t g0 = 0; g0 < c.outputs; g0 += plan.group)
      pieces([&](uint64_t from, size_t n) {
        for (size_t b0 = 0; b0 < inputs; b0 += kBatch)
          steps.push_back({g0, std::min(plan.group, c.outputs - g0), b0, std::min(kBatch, inputs - b0), from, n});
      });
  }
  // The inputs as read, for the tap, and in the multiply-add's own layout;
  // the outputs in that layout until they leave.
  const GfIsa isa = ActiveGfIsa();
  const bool ownLayout = HasOwnLayout(isa) && c.outputs > 0;
  std::vector<uint8_t> in[2], laid[2];
  for (int k = 0; k < 2; ++k) {
    in[k].resize(kBatch * plan.piece);
    if (ownLayout) laid[k].resize(kBatch * plan.piece);
  }
  std::vector<uint8_t> out(plan.whole ? c.outputs * c.sliceSize : plan.group * plan.piece);
  std::vector<GfMultiplier> multipliers(plan.group * kBatch);
  const auto read = [&](const Step& step, int k) {
    for (size_t b = 0; b < step.bn; ++b) {
      if (CancelRequested(cancelled)) return false;
      uint8_t* piece = in[k].data() + b * plan.piece;
      reader.Read(c.inputs[step.b0 + b], step.from, step.n, piece);
      if (ownLayout) ToOwnLayout(isa, piece, laid[k].data() + b * plan.piece, step.n);
      progress.Add(step.n);
    }
    return true;
  };
  const auto leave = [&](uint8_t* output, uint64_t from, size_t o, size_t n) {
    FromOwnLayout(isa, output, n);
    c.sink(o, from, output, n);
  };
  if (!steps.empty() && !read(steps[0], 0)) return false;
  for (size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    const bool pieceStarts = !plan.whole && step.b0 == 0, pieceEnds = !plan.whole && step.b0 + step.bn == inputs;
    if (pieceStarts) std::memset(out.data(), 0, step.gn * plan.piece);
    if (plan.whole ? step.from == 0 : true)
      for (size_t o = 0; o < step.gn; ++o)
        for (size_t b = 0; b < step.bn; ++b)
          multipliers[o * kBatch + b] = GfMultiplier(c.coefficient(step.g0 + o, step.b0 + b), isa);
    const uint8_t* batch = in[s % 2].data();
    const uint8_t* batchLaid = ownLayout ? laid[s % 2].data() : batch;
    uint8_t* outAt = plan.whole ? out.data() + step.from : out.data();
    const size_t stride = plan.whole ? c.sliceSize : plan.piece;
    Tasks tasks;
    // Parts of whole tiles, two a core so that they even out.
    const size_t parts = step.gn == 0 ? 0 : std::min<size_t>(16, (step.n + kTile - 1) / kTile);
    const size_t part = parts == 0 ? 0 : ((step.n + parts - 1) / parts + kTile - 1) / kTile * kTile;
    for (size_t begin = 0; parts > 0 && begin < step.n; begin += part)
      tasks.push_back([=, &multipliers] {
        AddBatch(outAt, stride, batchLaid, plan.piece, step.gn, step.bn, multipliers, begin, std::min(step.n, begin + part));
      });
    if (c.tap) c.tap(tasks, step.b0, step.bn, step.from, step.n, batch, plan.piece);
    TaskRun run(std::move(tasks));
    const bool more = s + 1 < steps.size() && read(steps[s + 1], int((s + 1) % 2));
    run.Wait();
    if (pieceEnds)
      for (size_t o = 0; o < step.gn; ++o) leave(out.data() + o * plan.piece, step.from, step.g0 + o, step.n);
    if (s + 1 < steps.size() && !more) return false;
  }
  if (plan.whole)
    for (size_t o = 0; o < c.outputs; ++o) leave(out.data() + o * c.sliceSize, 0, o, c.sliceSize);
  reader.Close();
  return true;
}

// The MD5s and CRCs of the input slices, as Combine's batches pass: the
// slices of a batch in the lanes of the MD5 engine.
class SliceHasher {
public:
  SliceHasher(std::vector<SliceChecksum>& out, uint64_t sliceSize) : out_(out), sliceSize_(sliceSize)
  {
    const size_t width = LaneWidth(ActiveLaneIsa());
    for (size_t l = 0; l < kBatch; l += width) lanes_.emplace_back();
  }

  // The lanes are one task, each slice's CRC another.
  void AddTasks(Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n, const uint8_t* in, size_t stride)
  {
    const size_t width = lanes_.front().Width();
    // Whole blocks, but for the pieces that end the slices.
    const bool last = from + n == sliceSize_;
    tasks.push_back([=, this] {
      for (size_t g = 0; g * width < count; ++g) {
        const size_t lanes = std::min(width, count - g * width);
        LaneBytes bytes[kMaxLanes];
        for (size_t l = 0; l < lanes; ++l) bytes[l] = {in + (g * width + l) * stride, n, last};
        Md5Digest digests[kMaxLanes];
        lanes_[g].Update({bytes, lanes}, digests);
        if (last)
          for (size_t l = 0; l < lanes; ++l) out_[first + g * width + l].md5 = digests[l];
      }
    });
    for (size_t b = 0; b < count; ++b)
      tasks.push_back([=, this] {
        crc_[b] = Crc32(from == 0 ? 0 : crc_[b], in + b * stride, n);
        if (last) out_[first + b].crc = crc_[b];
      });
  }

private:
  std::vector<SliceChecksum>& out_;
  uint64_t sliceSize_;
  std::vector<Md5Lanes> lanes_;
  uint32_t crc_[kBatch] = {};
};

void WriteAt(PendingOutput& output, uint64_t at, const void* data, size_t n)
{
  try {
    output.Stream().Seek(int64_t(at));
    output.Stream().Write(data, n);
  } catch (const plat::FileError& failure) {
    throw output.NamedForUser(failure);
  }
}

void Complete(PendingOutput& output)
{
  try {
    output.Complete();
  } catch (const plat::FileError& failure) {
    throw output.NamedForUser(failure);
  }
}

}  // namespace

uint64_t DefaultSliceSize(uint64_t volumeSize, uint64_t volumes)
{
  const uint64_t most = std::clamp<uint64_t>(gf16::kMaxInputSlices / std::max<uint64_t>(volumes, 1), 1,
                                             kDefaultSlicesPerVolume);
  for (uint64_t parts = most; parts >= 1; --parts)
    if (volumeSize % parts == 0 && volumeSize / parts % 4 == 0) return volumeSize / parts;
  return (SlicesOf(volumeSize, most) + 3) / 4 * 4;
}

uint32_t RecoverySlicesFor(uint64_t volumes, uint64_t volumeSize, uint64_t sliceSize)
{
  return uint32_t(std::min<uint64_t>(volumes * SlicesOf(volumeSize, sliceSize), gf16::kOrder));
}

std::vector<RecoveryFilePlan> PlanRecoveryFiles(const fs::path& base, uint32_t recoverySlices)
{
  std::vector<RecoveryFilePlan> plans;
  uint32_t files = 0;
  for (uint32_t n = recoverySlices; n > 0; n >>= 1) ++files;
  uint32_t exponent = 0, count = 1;
  for (uint32_t f = 0; f < files; ++f, count <<= 1) {
    const uint32_t take = std::min(count, recoverySlices - exponent);
    plans.push_back({{}, exponent, take});
    exponent += take;
  }
  // Both numbers as wide as the largest of their kind, the index file's
  // first exponent (the count of all) among them.
  uint32_t widestCount = 0;
  for (const RecoveryFilePlan& p : plans) widestCount = std::max(widestCount, p.count);
  const int firstDigits = int(std::to_string(recoverySlices).size());
  const int countDigits = int(std::to_string(widestCount).size());
  for (RecoveryFilePlan& p : plans) {
    std::string first = std::to_string(p.firstExponent), count = std::to_string(p.count);
    first.insert(0, size_t(firstDigits) - first.size(), '0');
    count.insert(0, size_t(countDigits) - count.size(), '0');
    p.name = plat::Append(base, ".vol" + first + "+" + count + ".par2");
  }
  plans.push_back({plat::Append(base, ".par2"), recoverySlices, 0});
  return plans;
}

std::string CheckCreateOptions(const std::vector<SetFile>& files, const CreateOptions& options)
{
  if (options.sliceSize == 0 || options.sliceSize % 4 != 0) return "the slice size is not a multiple of 4 above 0";
  if (options.recoverySlices > gf16::kOrder) return "a set can have at most 65535 recovery slices";
  uint64_t slices = 0;
  for (const SetFile& f : files) {
    if (!IsBareName(f.name)) return "“" + f.name + "” is not the bare name of a file";
    std::error_code error;
    const uint64_t size = fs::file_size(f.read, error);
    if (!error) slices += SlicesOf(size, options.sliceSize);
  }
  if (files.empty()) return "a set needs at least one file";
  if (slices > gf16::kMaxInputSlices) return "a set can have at most 32768 slices: the slices are too small";
  return {};
}

std::optional<PendingOutputs> CreateRecoveryFiles(const std::vector<SetFile>& files, const fs::path& base,
                                                  const CreateOptions& options, const ProgressFn& progress,
                                                  const CancelCheck& cancelled)
{
  if (const std::string why = CheckCreateOptions(files, options); !why.empty()) throw std::invalid_argument(why);
  const uint64_t sliceSize = options.sliceSize;
  const uint32_t recovery = options.recoverySlices;

  // Each file's digests: the whole file's many files at once unless given,
  // then its first bytes'.
  std::vector<FileDescription> described(files.size());
  std::vector<fs::path> paths, unknown;
  std::vector<size_t> unknownIndex;
  for (size_t i = 0; i < files.size(); ++i) {
    paths.push_back(files[i].read);
    if (files[i].md5) {
      described[i].md5 = *files[i].md5;
    } else {
      unknown.push_back(files[i].read);
      unknownIndex.push_back(i);
    }
  }
  std::optional<plat::FileError> failure;
  const Outcome outcome = DigestFiles(
      unknown,
      [&](size_t k, FileDigest result) {
        if (const auto* digest = std::get_if<Md5Hex>(&result)) {
          const auto nibble = [](char h) { return uint8_t(h <= '9' ? h - '0' : h - 'a' + 10); };
          for (size_t b = 0; b < 16; ++b)
            described[unknownIndex[k]].md5[b] = uint8_t(nibble((*digest)[2 * b]) << 4 | nibble((*digest)[2 * b + 1]));
        } else if (!failure) {
          failure = std::get<plat::FileError>(result);
        }
      },
      cancelled);
  if (outcome == Outcome::Cancelled) return std::nullopt;
  if (failure) throw *failure;
  int64_t inputBytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    plat::FileStream stream(files[i].read, plat::FileAccess::ReadDenyWrite);
    FileDescription& d = described[i];
    d.length = uint64_t(stream.Size());
    std::vector<uint8_t> first(size_t(std::min(d.length, kFirstBytes)));
    ReadFully(stream, first.data(), first.size());
    d.md5First = Md5::Hash(first.data(), first.size());
    d.name = files[i].name;
    d.id = FileId(d.md5First, d.length, d.name);
    inputBytes += int64_t(d.length);
  }

  // The files in the order of their IDs; empty ones have no slices and stand
  // outside the recovery set.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return IdLess(described[a].id, described[b].id); });
  MainPacket main;
  main.sliceSize = sliceSize;
  std::vector<SliceSource> inputs;
  for (const size_t i : order) {
    const uint64_t length = described[i].length;
    (length > 0 ? main.files : main.otherFiles).push_back(described[i].id);
    for (uint64_t at = 0; at < length; at += sliceSize) inputs.push_back({i, at, std::min(sliceSize, length - at)});
  }
  const std::vector<uint8_t> mainBody = MainBody(main);
  const Md5Digest setId = Md5::Hash(mainBody.data(), mainBody.size());

  // Each file as par2cmdline lays it out: without recovery slices, the
  // critical packets once; with them, each slice followed by a share of as
  // many copies of the critical packets as its count has bits. Then the
  // creator packet. The critical packets, main, then the descriptions, then
  // the checksums, each by file ID, are known by their sizes until the
  // checksums are.
  std::vector<uint64_t> criticalSizes{kHeaderSize + mainBody.size()};
  for (const size_t i : order) criticalSizes.push_back(kHeaderSize + FileDescriptionBody(described[i]).size());
  for (const size_t i : order)
    if (described[i].length > 0) criticalSizes.push_back(kHeaderSize + 16 + 20 * SlicesOf(described[i].length, sliceSize));
  const std::vector<uint8_t> creator = Packet(setId, PacketType::Creator, CreatorBody(options.creator));
  struct Slot {
    size_t output;
    uint64_t at;  // of the packet
  };
  std::vector<Slot> slots(recovery);           // of each recovery slice
  std::vector<std::vector<Slot>> criticalAt(criticalSizes.size());
  const std::vector<RecoveryFilePlan> plans = PlanRecoveryFiles(base, recovery);
  PendingOutputs outputs;
  const uint64_t recoveryPacket = kHeaderSize + 4 + sliceSize;
  for (const RecoveryFilePlan& p : plans) {
    outputs.push_back(std::make_unique<PendingOutput>(p.name));
    if (options.permissions) outputs.back()->Stream().SetPermissions(*options.permissions);
    const size_t output = outputs.size() - 1;
    uint64_t at = 0;
    const auto place = [&](size_t packet) {
      criticalAt[packet].push_back({output, at});
      at += criticalSizes[packet];
    };
    if (p.count == 0) {
      for (size_t k = 0; k < criticalSizes.size(); ++k) place(k);
    } else {
      uint32_t copies = 0;
      for (uint32_t t = p.count; t > 0; t >>= 1) ++copies;
      uint64_t owed = 0;
      size_t next = 0;
      for (uint32_t e = p.firstExponent; e < p.firstExponent + p.count; ++e) {
        slots[e] = {output, at};
        at += recoveryPacket;
        for (owed += uint64_t(copies) * criticalSizes.size(); owed >= p.count; owed -= p.count) {
          place(next);
          next = (next + 1) % criticalSizes.size();
        }
      }
    }
    WriteAt(*outputs.back(), at, creator.data(), creator.size());
  }

  // The recovery slices and the input slices' checksums in one read of the
  // inputs when the slices fit under the cap; else the checksums first.
  std::vector<SliceChecksum> checksums(inputs.size());
  const CombinePlan plan = PlanCombine(recovery, sliceSize, options.memoryCap);
  ReadProgress read(progress, inputBytes * int64_t(plan.whole ? 1 : 1 + plan.groups));
  SliceReader reader(paths);
  SliceHasher hasher(checksums, sliceSize);
  Combination c;
  c.inputs = std::move(inputs);
  c.sliceSize = sliceSize;
  c.tap = [&](Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n, const uint8_t* in, size_t stride) {
    hasher.AddTasks(tasks, first, count, from, n, in, stride);
  };
  if (!plan.whole && !Combine(reader, c, options.memoryCap, read, cancelled)) return std::nullopt;
  if (recovery > 0 || plan.whole) {
    if (!plan.whole) c.tap = {};
    std::vector<Md5> md5(recovery);
    std::vector<std::vector<uint8_t>> headers(recovery);
    c.outputs = recovery;
    c.coefficient = [&](size_t o, size_t i) {
      return gf16::Exp(uint32_t(uint64_t(gf16::InputLog(i)) * o % gf16::kOrder));
    };
    c.sink = [&](size_t o, uint64_t from, const uint8_t* data, size_t n) {
      PendingOutput& out = *outputs[slots[o].output];
      if (from == 0) {
        headers[o] = RecoverySliceHeader(setId, uint32_t(o), sliceSize);
        md5[o].Update(headers[o].data() + kSetIdAt, headers[o].size() - kSetIdAt);
      }
      md5[o].Update(data, n);
      WriteAt(out, slots[o].at + headers[o].size() + from, data, n);
      if (from + n == sliceSize) {
        SetPacketMd5(headers[o], md5[o].Final());
        WriteAt(out, slots[o].at, headers[o].data(), headers[o].size());
        headers[o] = {};
      }
    };
    if (!Combine(reader, c, options.memoryCap, read, cancelled)) return std::nullopt;
  }

  std::vector<std::vector<uint8_t>> critical{Packet(setId, PacketType::Main, mainBody)};
  for (const size_t i : order)
    critical.push_back(Packet(setId, PacketType::FileDescription, FileDescriptionBody(described[i])));
  size_t slice = 0;
  for (const size_t i : order) {
    if (described[i].length == 0) continue;
    SliceChecksums sums{described[i].id, {}};
    for (uint64_t n = SlicesOf(described[i].length, sliceSize); n > 0; --n) sums.slices.push_back(checksums[slice++]);
    critical.push_back(Packet(setId, PacketType::SliceChecksums, SliceChecksumsBody(sums)));
  }
  for (size_t k = 0; k < critical.size(); ++k)
    for (const Slot& at : criticalAt[k]) WriteAt(*outputs[at.output], at.at, critical[k].data(), critical[k].size());
  for (const auto& out : outputs) {
    if (CancelRequested(cancelled)) return std::nullopt;
    Complete(*out);
  }
  return outputs;
}

uint64_t SetReport::BadSlices() const
{
  uint64_t bad = 0;
  for (const VolumeReport& v : volumes) bad += v.badSlices.size();
  return bad;
}

uint64_t SetReport::SlicesShort() const
{
  const uint64_t bad = BadSlices();
  return bad > recovery.size() ? bad - recovery.size() : 0;
}

const VolumeReport* SetReport::Described(const std::string& name) const
{
  for (const VolumeReport& v : volumes)
    if (v.name == name) return &v;
  return nullptr;
}

namespace {

bool EndsWith(const plat::PathString& text, const plat::PathString& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The recovery files in folder of the set named base: base.par2 and every
// base.vol*.par2, by name.
std::vector<fs::path> RecoveryFilesNamed(const fs::path& folder, const plat::PathString& base)
{
  const plat::PathString index = base + Ascii(".par2"), volumes = base + Ascii(".vol");
  std::vector<fs::path> found;
  for (const plat::PathString& n : plat::ListFolder(folder.empty() ? fs::path(".") : folder))
    if (n == index || (n.starts_with(volumes) && EndsWith(n, Ascii(".par2")))) found.push_back(folder / n);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<fs::path> RecoveryFilesOf(const fs::path& par2File)
{
  const plat::PathString name = plat::NameOf(par2File);
  plat::PathString base = name;
  if (EndsWith(base, Ascii(".par2"))) base.resize(base.size() - 5);
  // NAME.volFIRST+COUNT: the digits, the plus, the digits.
  const size_t vol = base.rfind(Ascii(".vol"));
  if (vol != plat::PathString::npos) {
    const plat::PathString tail = base.substr(vol + 4);
    const size_t plus = tail.find(plat::PathChar('+'));
    const auto digits = [](const plat::PathString& t) {
      return !t.empty() && std::all_of(t.begin(), t.end(), [](plat::PathChar ch) { return ch >= '0' && ch <= '9'; });
    };
    if (plus != plat::PathString::npos && digits(tail.substr(0, plus)) && digits(tail.substr(plus + 1)))
      base.resize(vol);
  }
  std::vector<fs::path> found = RecoveryFilesNamed(plat::FolderPart(par2File), base);
  // The file named first.
  const auto given = std::find_if(found.begin(), found.end(), [&](const fs::path& p) { return plat::NameOf(p) == name; });
  if (given != found.end()) std::rotate(found.begin(), given, given + 1);
  else found.insert(found.begin(), par2File);
  return found;
}

std::vector<fs::path> RecoveryFilesBeside(const fs::path& origin)
{
  std::vector<fs::path> found = RecoveryFilesNamed(plat::FolderPart(origin), plat::NameOf(origin));
  // The index first: it holds the description once, without slices.
  const auto index = std::find(found.begin(), found.end(), plat::Append(origin, ".par2"));
  if (index != found.end()) std::rotate(found.begin(), index, index + 1);
  return found;
}

namespace {

// The packets of one recovery set, gathered from its files.
struct SetPackets {
  std::optional<MainPacket> main;
  std::map<Md5Digest, FileDescription> descriptions;
  std::map<Md5Digest, SliceChecksums> checksums;
  std::map<uint32_t, RecoverySliceAt> recovery;
  std::map<uint32_t, uint64_t> recoveryLength;  // of each slice's data
  std::vector<fs::path> files;
  size_t packets = 0;
};

// The offset of the next magic at or after from, or none.
std::optional<uint64_t> FindMagic(plat::FileStream& stream, uint64_t from, uint64_t size)
{
  std::vector<uint8_t> buf(kReadChunk);
  for (uint64_t at = from; at + kMagic.size() <= size;) {
    const size_t n = size_t(std::min<uint64_t>(buf.size(), size - at));
    stream.Seek(int64_t(at));
    ReadFully(stream, buf.data(), n);
    const auto hit = std::search(buf.begin(), buf.begin() + ptrdiff_t(n), kMagic.begin(), kMagic.end());
    if (hit != buf.begin() + ptrdiff_t(n)) return at + uint64_t(hit - buf.begin());
    if (at + n == size) break;
    at += n - (kMagic.size() - 1);  // a magic across the boundary
  }
  return std::nullopt;
}

// Whether the packet at `at` of `length` bytes, its header read, is whole:
// its MD5 over what follows the set ID. Its body, when kept, goes into body.
bool PacketIsWhole(plat::FileStream& stream, uint64_t at, uint64_t length, const uint8_t* header,
                   std::vector<uint8_t>* body, const std::function<void(uint64_t)>& read)
{
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(kReadChunk, length)));
  Md5 md5;
  md5.Update(header + kSetIdAt, kHeaderSize - kSetIdAt);
  stream.Seek(int64_t(at + kHeaderSize));
  for (uint64_t done = kHeaderSize; done < length;) {
    const size_t n = size_t(std::min<uint64_t>(buf.size(), length - done));
    ReadFully(stream, buf.data(), n);
    md5.Update(buf.data(), n);
    if (body) body->insert(body->end(), buf.begin(), buf.begin() + ptrdiff_t(n));
    done += n;
    if (read) read(at + done);
  }
  return std::equal(header + kPacketMd5At, header + kSetIdAt, md5.Final().begin());
}

// Reads every packet of file whose packet MD5 holds into sets, by set ID,
// and skips what does not; a recovery slice is only found, its packet
// checked when it is used. False when cancelled.
bool ScanFile(const fs::path& file, std::map<Md5Digest, SetPackets>& sets, std::set<Md5Digest>& seen,
              const CancelCheck& cancelled)
{
  plat::FileStream stream(file, plat::FileAccess::ReadDenyWrite);
  const uint64_t size = uint64_t(stream.Size());
  uint8_t header[kHeaderSize + 4];
  for (uint64_t at = 0; at + kHeaderSize <= size;) {
    if (CancelRequested(cancelled)) return false;
    stream.Seek(int64_t(at));
    const size_t got = size_t(std::min<uint64_t>(sizeof header, size - at));
    ReadFully(stream, header, got);
    const uint64_t length = Get64(header + kLengthAt);
    const bool framed = std::memcmp(header, kMagic.data(), kMagic.size()) == 0 && length >= kHeaderSize + 4 &&
                        length % 4 == 0 && length <= size - at;
    bool whole = false;
    if (framed) {
      Md5Digest setId;
      std::memcpy(setId.data(), header + kSetIdAt, setId.size());
      const PacketType type = TypeOf(header + kTypeAt);
      if (type == PacketType::RecoverySlice) {
        // Found, not read: most joins and repairs need few or none.
        SetPackets& set = sets[setId];
        const uint32_t e = Get32(header + kHeaderSize);
        if (e < gf16::kOrder && !set.recovery.contains(e)) {
          set.recovery[e] = {file, at + kHeaderSize + 4, e, at, false};
          set.recoveryLength[e] = length - kHeaderSize - 4;
        }
        if (set.files.empty() || set.files.back() != file) set.files.push_back(file);
        ++set.packets;
        whole = true;
      } else if (type != PacketType::Unknown && length - kHeaderSize <= kMaxKeptBody) {
        // The critical packets stand in every file: each is read once.
        Md5Digest packetMd5;
        std::memcpy(packetMd5.data(), header + kPacketMd5At, packetMd5.size());
        std::vector<uint8_t> body;
        if (seen.contains(packetMd5)) {
          whole = true;
          SetPackets& set = sets[setId];
          ++set.packets;
          if (set.files.empty() || set.files.back() != file) set.files.push_back(file);
        } else if (PacketIsWhole(stream, at, length, header, &body, {})) {
          seen.insert(packetMd5);
          whole = true;
          SetPackets& set = sets[setId];
          ++set.packets;
          if (set.files.empty() || set.files.back() != file) set.files.push_back(file);
          switch (type) {
          case PacketType::Main:
            if (!set.main)
              if (auto m = ParseMain(body); m && Md5::Hash(body.data(), body.size()) == setId) set.main = std::move(*m);
            break;
          case PacketType::FileDescription:
            if (auto d = ParseFileDescription(body)) set.descriptions.emplace(d->id, std::move(*d));
            break;
          case PacketType::SliceChecksums:
            if (auto c = ParseSliceChecksums(body)) set.checksums.emplace(c->file, std::move(*c));
            break;
          default: break;
          }
        }
      } else {
        whole = true;  // a packet of a kind this reader has no use for
      }
    }
    if (whole) {
      at += length;
      continue;
    }
    const std::optional<uint64_t> next = FindMagic(stream, at + 1, size);
    if (!next) break;
    at = *next;
  }
  return true;
}

// why: a translated sentence, %1 for the file and %2 for detail.
[[noreturn]] void Unusable(const fs::path& file, const char* why, const std::string& detail = "")
{
  throw Refusal(file, Refused::CannotRecover, Format(why, {Quoted(file), detail}));
}

}  // namespace

std::optional<SetReport> ReadRecoveryFiles(const std::vector<fs::path>& files, const CancelCheck& cancelled)
{
  if (files.empty()) throw std::invalid_argument("no recovery files to read");
  std::map<Md5Digest, SetPackets> sets;
  std::set<Md5Digest> seen;
  std::optional<Md5Digest> chosen;
  std::optional<plat::FileError> unreadable;
  for (const fs::path& f : files) {
    // One file that cannot be read leaves the others to describe the set.
    try {
      if (!ScanFile(f, sets, seen, cancelled)) return std::nullopt;
    } catch (const plat::FileError& failure) {
      if (!unreadable) unreadable = failure;
      continue;
    }
    // The set of the first file that holds a main packet.
    if (!chosen)
      for (const auto& [id, set] : sets)
        if (set.main && std::find(set.files.begin(), set.files.end(), f) != set.files.end()) chosen = id;
  }
  const fs::path& named = files.front();
  if (!chosen && unreadable) throw *unreadable;
  if (!chosen) Unusable(named, Tr("The recovery files of %1 hold no description of a set."));
  const SetPackets& set = sets[*chosen];

  SetReport report;
  report.folder = plat::FolderPart(named);
  report.setId = *chosen;
  report.sliceSize = set.main->sliceSize;
  report.recoveryFiles = set.files;
  for (const fs::path& f : files)
    if (std::find(set.files.begin(), set.files.end(), f) == set.files.end()) report.otherFiles.push_back(f);
  if (report.sliceSize == 0 || report.sliceSize % 4 != 0) Unusable(named, Tr("The recovery files of %1 give a slice size that no set can have."));
  for (const auto& [e, at] : set.recovery)
    if (set.recoveryLength.at(e) == report.sliceSize) report.recovery.push_back(at);

  uint64_t slices = 0;
  for (const Md5Digest& id : set.main->files) {
    const auto d = set.descriptions.find(id);
    const auto c = set.checksums.find(id);
    if (d == set.descriptions.end() || c == set.checksums.end())
      Unusable(named, Tr("The recovery files of %1 have lost the description of a file of the set."));
    if (!IsBareName(d->second.name))
      Unusable(named, Tr("The recovery files of %1 name a file outside their folder (“%2”)."), d->second.name);
    VolumeReport v;
    v.name = d->second.name;
    v.path = report.folder / PathFromUtf8(v.name);
    v.length = d->second.length;
    v.md5 = d->second.md5;
    v.slices = uint32_t(std::min<uint64_t>(SlicesOf(v.length, report.sliceSize), UINT32_MAX));
    if (c->second.slices.size() != v.slices) Unusable(named, Tr("The recovery files of %1 disagree on the slices of %2."), Quoted(v.path));
    v.checksums = c->second.slices;
    slices += v.slices;
    report.volumes.push_back(std::move(v));
  }
  if (slices > gf16::kMaxInputSlices) Unusable(named, Tr("The recovery files of %1 describe more slices than a set can have."));
  return report;
}

bool CheckRecoverySlices(SetReport& report, size_t wanted, const ProgressFn& progress, const CancelCheck& cancelled)
{
  ReadProgress read(progress, 0);
  const uint64_t length = kHeaderSize + 4 + report.sliceSize;
  size_t whole = 0;
  for (size_t r = 0; r < report.recovery.size() && whole < wanted;) {
    RecoverySliceAt& slice = report.recovery[r];
    if (!slice.checked) {
      if (CancelRequested(cancelled)) return false;
      read.AddToTotal(length);
      plat::FileStream stream(slice.file, plat::FileAccess::ReadDenyWrite);
      uint8_t header[kHeaderSize];
      stream.Seek(int64_t(slice.packetAt));
      ReadFully(stream, header, kHeaderSize);
      uint64_t reached = slice.packetAt;
      slice.checked = PacketIsWhole(stream, slice.packetAt, length, header, nullptr, [&](uint64_t end) {
        read.Add(end - reached);
        reached = end;
      });
      if (!slice.checked) {
        report.recovery.erase(report.recovery.begin() + ptrdiff_t(r));
        continue;
      }
    }
    ++whole;
    ++r;
  }
  return true;
}

bool FindBadSlices(VolumeReport& volume, uint64_t sliceSize, plat::FileStream& stream, uint64_t at, uint64_t available,
                   const ProgressFn& progress, const CancelCheck& cancelled)
{
  ReadProgress read(progress, int64_t(std::min(available, volume.length)));
  std::vector<uint8_t> buf(size_t(std::min(sliceSize, uint64_t(kReadChunk))));
  volume.badSlices.clear();
  for (uint32_t s = 0; s < volume.slices; ++s) {
    const uint64_t start = uint64_t(s) * sliceSize;
    const uint64_t end = std::min(start + sliceSize, volume.length);
    if (end > available) {  // cut short
      volume.badSlices.push_back(s);
      continue;
    }
    Md5 md5;
    stream.Seek(int64_t(at + start));
    for (uint64_t from = start; from < end;) {
      if (CancelRequested(cancelled)) return false;
      const size_t n = size_t(std::min<uint64_t>(buf.size(), end - from));
      ReadFully(stream, buf.data(), n);
      md5.Update(buf.data(), n);
      from += n;
      read.Add(n);
    }
    AddZeros(md5, start + sliceSize - end);
    if (md5.Final() != volume.checksums[s].md5) volume.badSlices.push_back(s);
  }
  return true;
}

std::optional<SetReport> VerifySet(const fs::path& par2File, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<SetReport> report = ReadRecoveryFiles(RecoveryFilesOf(par2File), cancelled);
  if (!report) return std::nullopt;
  // What verifying reads: the recovery slices, then the volumes.
  ReadProgress read(progress, 0);
  read.AddToTotal(report->recovery.size() * report->sliceSize);
  if (!CheckRecoverySlices(*report, report->recovery.size(), {}, cancelled)) return std::nullopt;
  read.Add(report->recovery.size() * report->sliceSize);

  // Whole volumes by their MD5, many at once; the slices of the others.
  std::vector<fs::path> present;
  std::vector<size_t> presentIndex;
  for (size_t i = 0; i < report->volumes.size(); ++i) {
    VolumeReport& v = report->volumes[i];
    const std::optional<plat::FileState> state = plat::StateOf(v.path);
    if (!state || state->kind == plat::FileKind::Missing) {
      v.state = VolumeState::Missing;
      for (uint32_t s = 0; s < v.slices; ++s) v.badSlices.push_back(s);
    } else if (state->kind == plat::FileKind::Regular && uint64_t(state->size) == v.length) {
      present.push_back(v.path);
      presentIndex.push_back(i);
      read.AddToTotal(v.length);
    } else {
      v.state = VolumeState::Damaged;
    }
  }
  std::vector<bool> whole(report->volumes.size(), false);
  std::optional<plat::FileError> failure;
  const Outcome outcome = DigestFiles(
      present,
      [&](size_t index, FileDigest result) {
        const size_t i = presentIndex[index];
        if (const auto* digest = std::get_if<Md5Hex>(&result)) {
          whole[i] = *digest == HexDigest(report->volumes[i].md5);
        } else if (!failure) {
          failure = std::get<plat::FileError>(result);
        }
      },
      cancelled);
  if (outcome == Outcome::Cancelled) return std::nullopt;
  if (failure) throw *failure;
  for (const size_t i : presentIndex) {
    read.Add(report->volumes[i].length);
    if (!whole[i]) report->volumes[i].state = VolumeState::Damaged;
  }
  for (VolumeReport& v : report->volumes) {
    if (v.state != VolumeState::Damaged) continue;
    plat::FileStream stream(v.path, plat::FileAccess::ReadDenyWrite);
    stream.AdviseSequential();
    if (!FindBadSlices(v, report->sliceSize, stream, 0, uint64_t(stream.Size()), read.Step(), cancelled))
      return std::nullopt;
  }
  return report;
}

namespace {

// The rebuild's equations solved: each lost slice as a sum of products of
// the present input slices and the recovery slices used.
struct Solution {
  std::vector<size_t> rows;                  // indices into SetReport::recovery
  std::vector<std::vector<uint16_t>> input;  // [lost][input slice]: 0 for the lost ones
  std::vector<std::vector<uint16_t>> row;    // [lost][row]
};

// Gaussian elimination on the constants of the lost slices in the recovery
// slices' sums. None when the rows tried are dependent.
std::optional<Solution> Solve(const SetReport& report, const std::vector<uint32_t>& lost, size_t inputs,
                              size_t rowCount)
{
  const size_t m = lost.size();
  // Rows of words, so that the multiply-add does the row operations.
  std::vector<std::vector<uint16_t>> a(rowCount, std::vector<uint16_t>(m));
  std::vector<std::vector<uint16_t>> aug(rowCount, std::vector<uint16_t>(rowCount, 0));
  const auto addRow = [](std::vector<uint16_t>& dst, const std::vector<uint16_t>& src, uint16_t f) {
    MultiplyAdd(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), src.size() * 2, f);
  };
  const auto scaleRow = [&](std::vector<uint16_t>& row, uint16_t f) {
    std::vector<uint16_t> scaled(row.size(), 0);
    addRow(scaled, row, f);
    row.swap(scaled);
  };
  for (size_t r = 0; r < rowCount; ++r) {
    const uint32_t e = report.recovery[r].exponent;
    for (size_t k = 0; k < m; ++k) a[r][k] = gf16::Exp(uint32_t(uint64_t(gf16::InputLog(lost[k])) * e % gf16::kOrder));
    aug[r][r] = 1;
  }
  for (size_t k = 0; k < m; ++k) {
    size_t p = k;
    while (p < rowCount && a[p][k] == 0) ++p;
    if (p == rowCount) return std::nullopt;
    std::swap(a[p], a[k]);
    std::swap(aug[p], aug[k]);
    const uint16_t inv = gf16::Inverse(a[k][k]);
    scaleRow(a[k], inv);
    scaleRow(aug[k], inv);
    for (size_t r = 0; r < rowCount; ++r) {
      if (r == k || a[r][k] == 0) continue;
      const uint16_t f = a[r][k];
      addRow(a[r], a[k], f);
      addRow(aug[r], aug[k], f);
    }
  }
  Solution s;
  for (size_t r = 0; r < rowCount; ++r) {
    bool used = false;
    for (size_t k = 0; k < m && !used; ++k) used = aug[k][r] != 0;
    if (used) s.rows.push_back(r);
  }
  // lost k = sum over rows r of aug[k][r] * (recovery r + sum over present
  // i of c_i^e_r * input i): the inputs' coefficients as rows of words.
  std::vector<bool> isLost(inputs, false);
  for (const uint32_t l : lost) isLost[l] = true;
  s.input.assign(m, std::vector<uint16_t>(inputs, 0));
  s.row.assign(m, std::vector<uint16_t>(s.rows.size()));
  std::vector<uint16_t> powers(inputs);
  for (size_t j = 0; j < s.rows.size(); ++j) {
    const uint32_t e = report.recovery[s.rows[j]].exponent;
    for (size_t i = 0; i < inputs; ++i)
      powers[i] = isLost[i] ? 0 : gf16::Exp(uint32_t(uint64_t(gf16::InputLog(i)) * e % gf16::kOrder));
    for (size_t k = 0; k < m; ++k) {
      s.row[k][j] = aug[k][s.rows[j]];
      // Little-endian words on every target, as the multiply-add takes them.
      MultiplyAdd(reinterpret_cast<uint8_t*>(s.input[k].data()), reinterpret_cast<const uint8_t*>(powers.data()),
                  inputs * 2, s.row[k][j]);
    }
  }
  return s;
}

// The volumes that are not whole, in the order of their names.
std::vector<fs::path> NotWhole(const SetReport& report)
{
  std::vector<fs::path> list;
  for (const VolumeReport& v : report.volumes)
    if (!v.badSlices.empty() || v.state != VolumeState::Whole) list.push_back(v.path);
  std::sort(list.begin(), list.end());
  return list;
}

[[noreturn]] void TooFew(const SetReport& report, uint64_t more)
{
  const fs::path first = report.recoveryFiles.empty() ? report.folder : report.recoveryFiles.front();
  const std::vector<fs::path> lost = NotWhole(report);
  throw Refusal(first, Refused::CannotRecover,
                Format(TrN("The recovery files cannot rebuild %1: %2 more recovery slice is needed.",
                           "The recovery files cannot rebuild %1: %2 more recovery slices are needed.", more),
                       {QuotedList(lost), std::to_string(more)}));
}

}  // namespace

bool RebuildSlices(SetReport& report, const std::vector<VolumeSource>& sources, const RebuiltSink& sink,
                   const ProgressFn& progress, const CancelCheck& cancelled, uint64_t memoryCap,
                   bool checkRecoveryFirst)
{
  const uint64_t sliceSize = report.sliceSize;
  // Every lost slice is solved for, whichever volumes are written.
  std::vector<uint32_t> lost;
  std::vector<uint32_t> firstSlice;
  uint32_t inputs = 0;
  for (const VolumeReport& v : report.volumes) {
    firstSlice.push_back(inputs);
    for (const uint32_t s : v.badSlices) lost.push_back(inputs + s);
    inputs += v.slices;
  }
  if (lost.empty()) return true;
  if (report.SlicesShort() > 0) TooFew(report, report.SlicesShort());
  // The recovery slices used are read whole first, when asked: a damaged
  // one is passed over for the next.
  const size_t wanted = std::min(report.recovery.size(), lost.size() + kSpareRows);
  ReadProgress read(progress, 0);
  if (checkRecoveryFirst) {
    const uint64_t packet = kHeaderSize + 4 + sliceSize;
    read.AddToTotal(wanted * packet);
    if (!CheckRecoverySlices(report, wanted, {}, cancelled)) return false;
    read.Add(wanted * packet);
    if (report.SlicesShort() > 0) TooFew(report, report.SlicesShort());
  }
  const size_t usable =
      checkRecoveryFirst ? size_t(std::count_if(report.recovery.begin(), report.recovery.end(),
                                                [](const RecoverySliceAt& r) { return r.checked; }))
                         : report.recovery.size();
  std::optional<Solution> solution;
  for (size_t rows = lost.size(); !solution && rows <= std::min(usable, lost.size() + kSpareRows); ++rows)
    solution = Solve(report, lost, inputs, rows);
  if (!solution) TooFew(report, 1);

  std::vector<fs::path> paths;
  std::vector<plat::FileStream*> open;
  std::vector<SliceSource> inputsRead;
  std::vector<size_t> sourceInput;  // the input slice of each source, or the row past inputs
  for (size_t vi = 0; vi < report.volumes.size(); ++vi) {
    const VolumeReport& v = report.volumes[vi];
    if (v.badSlices.size() == v.slices) continue;
    paths.push_back(sources.at(vi).file);
    open.push_back(sources.at(vi).open);
    for (uint32_t s = 0; s < v.slices; ++s) {
      if (std::binary_search(v.badSlices.begin(), v.badSlices.end(), s)) continue;
      const uint64_t at = uint64_t(s) * sliceSize;
      inputsRead.push_back({paths.size() - 1, sources[vi].at + at, std::min(sliceSize, v.length - at)});
      sourceInput.push_back(firstSlice[vi] + s);
    }
  }
  for (size_t j = 0; j < solution->rows.size(); ++j) {
    const RecoverySliceAt& r = report.recovery[solution->rows[j]];
    paths.push_back(r.file);
    open.push_back(nullptr);
    inputsRead.push_back({paths.size() - 1, r.offset, sliceSize});
    sourceInput.push_back(inputs + j);
  }
  // Which volume and slice each lost slice is.
  std::vector<std::pair<size_t, uint32_t>> place;
  for (size_t vi = 0; vi < report.volumes.size(); ++vi)
    for (const uint32_t s : report.volumes[vi].badSlices) place.emplace_back(vi, s);

  const CombinePlan plan = PlanCombine(lost.size(), sliceSize, memoryCap);
  read.AddToTotal(plan.groups * inputsRead.size() * sliceSize);
  SliceReader reader(std::move(paths), std::move(open));
  Combination c;
  c.inputs = std::move(inputsRead);
  c.outputs = lost.size();
  c.sliceSize = sliceSize;
  c.coefficient = [&](size_t k, size_t source) {
    const size_t i = sourceInput[source];
    return i < inputs ? solution->input[k][i] : solution->row[k][i - inputs];
  };
  c.sink = [&](size_t k, uint64_t from, const uint8_t* data, size_t n) {
    const auto [vi, s] = place[k];
    const uint64_t at = uint64_t(s) * sliceSize + from, length = report.volumes[vi].length;
    if (at < length) sink(vi, at, data, size_t(std::min<uint64_t>(n, length - at)));
  };
  return Combine(reader, c, memoryCap, read, cancelled);
}

Syndromes::Syndromes(const SetReport& report, size_t rows) : report_(report), rows_(rows)
{
  uint32_t inputs = 0;
  for (const VolumeReport& v : report.volumes) {
    firstSlice_.push_back(inputs);
    inputs += v.slices;
  }
  for (size_t r = 0; r < rows; ++r) sums_.push_back(std::make_unique<uint8_t[]>(report.sliceSize));
}

void Syndromes::Add(size_t volume, uint64_t at, const uint8_t* data, size_t n)
{
  const uint64_t sliceSize = report_.sliceSize;
  const VolumeReport& v = report_.volumes[volume];
  while (n > 0) {
    const uint64_t s = at / sliceSize, within = at % sliceSize;
    const size_t length = size_t(std::min<uint64_t>(n, sliceSize - within));
    if (!std::binary_search(v.badSlices.begin(), v.badSlices.end(), uint32_t(s))) {
      const uint32_t input = firstSlice_[volume] + uint32_t(s);
      // Words; only a volume's last byte may stand alone, its pair a zero.
      const size_t even = length & ~size_t(1);
      const uint8_t pair[2] = {length > even ? data[even] : uint8_t(0), 0};
      for (size_t r = 0; r < rows_; ++r) {
        const uint32_t e = report_.recovery[r].exponent;
        const GfMultiplier m(gf16::Exp(uint32_t(uint64_t(gf16::InputLog(input)) * e % gf16::kOrder)), ActiveGfIsa());
        m.MultiplyAdd(sums_[r].get() + within, data, even);
        if (length > even) m.MultiplyAdd(sums_[r].get() + within + even, pair, 2);
      }
    }
    at += length;
    data += length;
    n -= length;
  }
}

bool Syndromes::Rebuild(const SetReport& report, const RebuiltSink& sink, const CancelCheck& cancelled)
{
  const uint64_t sliceSize = report.sliceSize;
  std::vector<uint32_t> lost;
  std::vector<std::pair<size_t, uint32_t>> place;
  for (size_t vi = 0; vi < report.volumes.size(); ++vi)
    for (const uint32_t s : report.volumes[vi].badSlices) {
      lost.push_back(firstSlice_[vi] + s);
      place.emplace_back(vi, s);
    }
  if (lost.size() > rows_) return false;
  // What the stored slices add: the lost slices' share of each.
  std::vector<uint8_t> stored(size_t(std::min<uint64_t>(sliceSize, kReadChunk)));
  for (size_t r = 0; r < rows_; ++r) {
    plat::FileStream file(report.recovery[r].file, plat::FileAccess::ReadDenyWrite);
    file.Seek(int64_t(report.recovery[r].offset));
    for (uint64_t at = 0; at < sliceSize;) {
      if (CancelRequested(cancelled)) return false;
      const size_t n = size_t(std::min<uint64_t>(stored.size(), sliceSize - at));
      ReadFully(file, stored.data(), n);
      uint8_t* sum = sums_[r].get() + at;
      for (size_t i = 0; i < n; ++i) sum[i] ^= stored[i];
      at += n;
    }
  }
  const uint32_t inputs = firstSlice_.empty() ? 0 : firstSlice_.back() + report.volumes.back().slices;
  const std::optional<Solution> solution = Solve(report, lost, inputs, rows_);
  if (!solution) return false;
  std::vector<uint8_t> out(sliceSize);
  for (size_t k = 0; k < lost.size(); ++k) {
    if (CancelRequested(cancelled)) return false;
    std::fill(out.begin(), out.end(), uint8_t(0));
    for (size_t j = 0; j < solution->rows.size(); ++j)
      GfMultiplier(solution->row[k][j], ActiveGfIsa()).MultiplyAdd(out.data(), sums_[solution->rows[j]].get(), sliceSize);
    const auto [vi, s] = place[k];
    const uint64_t at = uint64_t(s) * sliceSize, length = report.volumes[vi].length;
    if (at < length) sink(vi, at, out.data(), size_t(std::min<uint64_t>(sliceSize, length - at)));
  }
  return true;
}

std::optional<PendingOutputs> RebuildVolumes(SetReport& report, const std::vector<RebuildTarget>& targets,
                                             const ProgressFn& progress, const CancelCheck& cancelled,
                                             uint64_t memoryCap, Journal* journal)
{
  const uint64_t sliceSize = report.sliceSize;
  if (report.SlicesShort() > 0) TooFew(report, report.SlicesShort());
  // Outputs: the intact slices of a damaged volume copied, the lost ones
  // rebuilt in place.
  PendingOutputs outputs;
  std::vector<size_t> outputOf(report.volumes.size(), SIZE_MAX);
  ReadProgress read(progress, 0);
  for (const RebuildTarget& t : targets) {
    const VolumeReport& v = report.volumes.at(t.volume);
    if (v.state == VolumeState::Whole && v.badSlices.empty()) throw std::invalid_argument("a whole volume needs no rebuild");
    if (v.state != VolumeState::Missing) read.AddToTotal(v.length - std::min(v.length, v.badSlices.size() * sliceSize));
  }
  for (const RebuildTarget& t : targets) {
    const VolumeReport& v = report.volumes.at(t.volume);
    outputs.push_back(std::make_unique<PendingOutput>(t.finalName, journal));
    outputOf[t.volume] = outputs.size() - 1;
    PendingOutput& out = *outputs.back();
    if (t.permissions) out.Stream().SetPermissions(*t.permissions);
    if (v.state == VolumeState::Missing) continue;
    plat::FileStream old(v.path, plat::FileAccess::ReadDenyWrite);
    for (uint32_t s = 0; s < v.slices; ++s) {
      if (std::binary_search(v.badSlices.begin(), v.badSlices.end(), s)) continue;
      if (CancelRequested(cancelled)) return std::nullopt;
      const uint64_t at = uint64_t(s) * sliceSize, n = std::min(sliceSize, v.length - at);
      old.Seek(int64_t(at));
      try {
        out.Stream().Seek(int64_t(at));
        out.Stream().CopyFrom(old, int64_t(n), cancelled);
      } catch (const plat::CopyStopped&) {
        return std::nullopt;
      } catch (const plat::FileError& failure) {
        throw out.NamedForUser(failure);
      }
      read.Add(n);
    }
  }
  std::vector<VolumeSource> sources;
  for (const VolumeReport& v : report.volumes) sources.push_back({v.path, nullptr, 0});
  const bool done = RebuildSlices(
      report, sources,
      [&](size_t vi, uint64_t at, const uint8_t* data, size_t n) {
        if (outputOf[vi] != SIZE_MAX) WriteAt(*outputs[outputOf[vi]], at, data, n);
      },
      read.Step(), cancelled, memoryCap);
  if (!done) return std::nullopt;

  // A rebuilt volume that differs from its record would be worse than none.
  for (size_t ti = 0; ti < targets.size(); ++ti) {
    PendingOutput& out = *outputs[ti];
    Complete(out);
    if (CancelRequested(cancelled)) return std::nullopt;
    const VolumeReport& v = report.volumes[targets[ti].volume];
    Md5 md5;
    HashFile(out.TempName(), md5);
    if (md5.Final() != v.md5)
      throw Refusal(out.FinalName(), Refused::CannotRecover,
                    Format(Tr("The recovery files rebuilt %1 wrong: they disagree with it."), {Quoted(out.FinalName())}));
  }
  return outputs;
}

}  // namespace engine::par2
