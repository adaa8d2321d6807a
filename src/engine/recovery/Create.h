#pragma once
// Creating PAR 2.0 recovery files over the volumes of a set, as
// par2cmdline, MultiPar and ParPar read and write them: the volumes, as they
// lie beside each other in one folder, are the files of the recovery set,
// so that any few of them may be lost or damaged and the set still comes
// back. NAME.par2 holds every critical packet once and no recovery slice;
// NAME.volFIRST+COUNT.par2 files hold 1, 2, 4, ... recovery slices each (the
// last takes what is left), the critical packets spread among the slices as
// par2cmdline spreads them.
//
// Two ways to the same files: from the bytes of the volumes as a split's
// copy passes them (OnePassRecovery: the recovery slices held whole in
// memory), or by reading the volumes (CreateRecoveryFiles: whole slices
// under the memory cap, past it a group of them a pass over the inputs).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/recovery/Gf16.h"
#include "engine/files/HashedCopy.h"
#include "engine/Job.h"
#include "engine/digest/Md5.h"
#include "engine/digest/Md5Lanes.h"
#include "engine/files/Output.h"
#include "engine/recovery/Par2Format.h"
#include "engine/recovery/Sizing.h"
#include "engine/recovery/Workers.h"
#include "platform/Memory.h"

namespace engine::par2 {

// A file of the recovery set: where it is read now, and the bare name that
// the recovery files record (the name it will bear beside them).
struct SetFile {
  std::filesystem::path read;
  std::string name;  // UTF-8
  // The whole file's MD5 when the caller has it (a split, from its
  // checksums); else it is read.
  std::optional<Md5Digest> md5 = std::nullopt;
};

struct CreateOptions {
  uint64_t sliceSize = 0;       // a multiple of 4
  uint32_t recoverySlices = 0;  // any N slices lost or damaged come back
  std::string creator;          // the creator packet's text; empty: Parvex's
  uint64_t memoryCap = kDefaultMemoryCap;
  // Those of the set's files (a split's volumes), so that whoever may read
  // the set may mend it; a new file's when none.
  std::optional<plat::Permissions> permissions = std::nullopt;
};

// Writes the recovery files of files under base: each complete and on the
// disk under its temporary name, unpublished; their final names are those of
// PlanRecoveryFiles. None when cancelled, and nothing left behind. Throws
// std::invalid_argument for options that no set can have (see
// CheckCreateOptions), plat::FileError for a file that cannot be read or
// written. Progress counts the bytes read from files.
std::optional<PendingOutputs> CreateRecoveryFiles(const std::vector<SetFile>& files,
                                                  const std::filesystem::path& base, const CreateOptions& options,
                                                  const ProgressFn& progress = {},
                                                  const CancelCheck& cancelled = {});
// Why files and options make no set, or empty: a slice size of 0 or not a
// multiple of 4, more than 32768 input slices, more than 65535 recovery
// slices, a name that is no bare name.
std::string CheckCreateOptions(const std::vector<SetFile>& files, const CreateOptions& options);

// A file of the set whose bytes are still to come: what its ID is made of.
struct FileToCome {
  std::string name;  // UTF-8, bare
  uint64_t length = 0;
  Md5Digest md5First{};  // of its first kFirstBytes (the whole file if shorter)
};

// The recovery data of a set computed from its files' bytes as they pass
// once, in any order of files, each file's bytes in order: the slices' MD5s
// (several slices in the lanes), their CRCs and the products, added into
// the recovery slices held whole in memory. The files' IDs, and so the
// order of the slices, must be known before the first byte.
class OnePassRecovery {
public:
  // Whether the recovery slices fit the memory cap: else CreateRecoveryFiles
  // reads the files.
  static bool Fits(const CreateOptions& options);

  // Throws std::invalid_argument as CreateRecoveryFiles does.
  OnePassRecovery(std::vector<FileToCome> files, const CreateOptions& options);
  ~OnePassRecovery();
  OnePassRecovery(const OnePassRecovery&) = delete;
  OnePassRecovery& operator=(const OnePassRecovery&) = delete;

  // The bytes that pass together (the piece is the file): at most one chunk
  // of each file, any number of files, each chunk but a file's last whole
  // 64-byte blocks. On one thread at a time.
  void Add(std::span<const PassingBytes> bytes);

  // Once every byte has passed: the recovery files under base, as
  // CreateRecoveryFiles writes them, md5s the files' digests in order.
  // Progress counts the bytes written. None when cancelled.
  std::optional<PendingOutputs> Write(const std::vector<Md5Digest>& md5s, const std::filesystem::path& base,
                                      const ProgressFn& progress = {}, const CancelCheck& cancelled = {});
  // The bytes that Write writes, for a job's progress.
  uint64_t BytesToWrite() const;

private:
  struct Segment;
  // Segments at the same place of their slices, at most a batch.
  void AddGroup(std::span<const Segment> group);
  // The slices' MD5s as their bytes pass, then the checksums of those that
  // end.
  void HashSlices(std::span<const Segment> group);
  void EndSlices(std::span<const Segment> group);

  std::vector<FileToCome> files_;
  CreateOptions options_;
  std::vector<uint32_t> firstSlice_;  // of each file among the inputs, in ID order
  size_t inputs_ = 0;
  GfIsa isa_;
  // The recovery slices one after another, in the multiply-add's layout
  // until written.
  std::unique_ptr<plat::ZeroedMemory> recovery_;
  uint8_t* Slice(size_t e) const { return recovery_->Data() + e * options_.sliceSize; }
  std::vector<SliceChecksum> checksums_;  // of each input slice
  std::vector<uint32_t> crcs_;           // as they grow
  // Full slices are hashed in lanes while one is free; short ones (a
  // file's last) and slices whose size is not whole blocks alone.
  Md5Lanes lanes_;
  Md5Digest laneDigests_[kMaxLanes];
  std::vector<int> laneOf_;                   // of each input slice in flight, or -1
  std::vector<bool> laneFree_;
  std::vector<std::unique_ptr<Md5>> single_;  // of each input slice in flight alone
  std::vector<uint8_t> laid_, pad_;           // inputs in the layout, padded
  std::vector<GfMultiplier> multipliers_;
  Workers workers_;
};

}  // namespace engine::par2
