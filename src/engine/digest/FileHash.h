#pragma once
// The MD5 of one file read to its end, and the hash job built on it.
#include <filesystem>
#include <optional>

#include "engine/Job.h"
#include "engine/digest/Md5.h"

namespace engine {

// Feeds the file into md5, read to its end however large, in one buffer of
// fixed size. Throws plat::FileError: with the system's reason when the file
// cannot be opened (a folder, pipe or device included), and told as "Error
// <reason> Createing FileMap for <name>" when nothing of it can be read;
// neither feeds anything. A read that fails part way, or an end before the
// size the file had at the open once it shrank below it, throws one told as
// "MapViewOfFile Failed for <name>"; what was fed by then is of no use. A
// size that the content does not reach without a shrink (the attributes of
// /sys) is only a figure: the file is read to its end. Reports progress after
// each read (bytes of the size at the open, which a file of /proc gives as
// 0); false once cancelled asks it to stop, and it returns false.
bool HashFile(const std::filesystem::path& file, Md5& md5, const ProgressFn& progress = {},
              const CancelCheck& cancelled = {});

// The hash job: the digest of a file, or none when it was cancelled. Fails as
// HashFile does.
std::optional<Md5Digest> RunHash(const std::filesystem::path& file, const ProgressFn& progress,
                              const CancelCheck& cancelled);

}  // namespace engine
