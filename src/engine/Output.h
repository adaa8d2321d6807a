#pragma once
// An output file on its way: written under a temporary name in its final
// folder and given its real name only when complete and on the disk, so that
// after a failure, a cancel or a crash no half-written file bears that name.
//
// Temporary names are the final name with ".parvex-XXXXXXXX.tmp" appended
// (hex digits at random). No split writes such a name and no join reads one,
// since a volume name ends in digits.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/FileStream.h"

namespace engine {

class PendingOutput {
public:
  // Creates the temporary file; throws plat::FileError naming the final name.
  explicit PendingOutput(const std::filesystem::path& finalName);
  // Removes the temporary file unless it was published.
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  plat::FileStream& Stream() { return *stream_; }
  const std::filesystem::path& FinalName() const { return final_; }
  const std::filesystem::path& TempName() const { return temp_; }

  // Puts the data on the disk and closes the stream; the file keeps its
  // temporary name.
  void Complete();
  // Gives the completed file its final name, replacing what bore it.
  void Publish();
  // A failure of the temporary file, told by the final name, the one the
  // user knows; any other failure as it is.
  plat::FileError NamedForUser(const plat::FileError& failure) const;

  // Removes what was written: the temporary file, or once published the file
  // under its final name. A failure to do so is thrown as a FileError.
  void Discard();

private:
  std::filesystem::path final_;
  std::filesystem::path temp_;
  std::unique_ptr<plat::FileStream> stream_;
  bool published_ = false;
  bool discarded_ = false;
};

// A new temporary name for finalName: finalName with the suffix, or with
// inFolder the suffix alone in its folder, for a name too long to take it.
std::filesystem::path TemporaryName(const std::filesystem::path& finalName, bool inFolder = false);

// Gives the file named name a temporary name, which it sets aside; the
// system's reason when it cannot.
[[nodiscard]] std::error_code MoveAside(const std::filesystem::path& name, std::filesystem::path& aside);

// True for the names that PendingOutput gives its temporary files.
bool IsTemporaryName(const std::filesystem::path& path);

// Why a job fails after its outputs took their names; the user reads the
// failure's own text, and these short reasons where only one fits.
enum class PublishErrc {
  // The folder's list of names could not be put on the disk.
  NotOnDisk = 1,
  // A new file that could be neither removed nor renamed stands beside the
  // older set that was put back.
  Stranded,
};

const std::error_category& PublishCategory();
std::error_code make_error_code(PublishErrc why);

// Puts folder's list of names on the disk once outputs in it took their
// names, so that the renames survive a crash. Throws a FileError of
// PublishErrc::NotOnDisk when it cannot; a file system that cannot sync a
// folder at all is no failure.
void SyncPublished(const std::filesystem::path& folder);

}  // namespace engine

template <>
struct std::is_error_code_enum<engine::PublishErrc> : std::true_type {};
