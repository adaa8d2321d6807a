#pragma once
// An output file on its way: written under a temporary name in its final
// folder and given its real name only when complete and on the disk, so that
// after a failure, a cancel or a crash no half-written file bears that name.
//
// Temporary names are the final name with ".parvex-XXXXXXXX.tmp" appended
// (hex digits at random). No split writes such a name and no join reads one,
// since a volume name ends in digits.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Job.h"
#include "platform/FileStream.h"

namespace engine {

class Journal;

class PendingOutput {
public:
  // Creates the temporary file; throws plat::FileError naming the final name.
  // With a journal its name is noted there before the file exists (see
  // Journal::Note).
  explicit PendingOutput(const std::filesystem::path& finalName, Journal* journal = nullptr);
  // Removes the temporary file unless it was published.
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  plat::FileStream& Stream() { return *stream_; }
  std::filesystem::path FinalName() const { return final_; }
  std::filesystem::path TempName() const { return temp_; }

  // Puts the data on the disk and closes the stream, which goes; the file
  // keeps its temporary name.
  void Complete();
  // Gives the completed file its final name, replacing what bore it.
  void Publish();
  // The same onto a name that bears nothing, in one step: false, and
  // nothing moved, when a file has the name.
  bool PublishOntoFreeName();
  // Takes the published file off its final name, back to its temporary
  // name; the system's reason when it cannot, with nothing moved.
  [[nodiscard]] std::error_code Unpublish();
  // A failure of the temporary file, told by the final name, the one the
  // user knows; any other failure as it is.
  plat::FileError NamedForUser(const plat::FileError& failure) const;

  // Removes what was written: the temporary file, or once published the file
  // under its final name. A failure to do so is thrown as a FileError.
  void Discard();

private:
  // As text: a set keeps thousands until its publish, and a path keeps its
  // parts besides.
  plat::PathString final_;
  plat::PathString temp_;
  std::unique_ptr<plat::FileStream> stream_;
  bool published_ = false;
  bool discarded_ = false;
};

// A new temporary name for finalName: finalName with the suffix, or with
// inFolder the suffix alone in its folder, for a name too long to take it.
std::filesystem::path TemporaryName(const std::filesystem::path& finalName, bool inFolder = false);

// A temporary name for an older file that name bears, chosen before it goes
// aside: name with the suffix, or the suffix alone in its folder for a name
// too long to take it.
std::filesystem::path AsideName(const std::filesystem::path& name);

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

// Outputs made apart from a job's set, each complete and unpublished.
using PendingOutputs = std::vector<std::unique_ptr<PendingOutput>>;

// The outputs of one job, removed together after a cancel or a failure
// unless published.
class OutputSet {
public:
  // A new output under a temporary name (see PendingOutput).
  PendingOutput& Add(const std::filesystem::path& finalName);
  void Add(std::unique_ptr<PendingOutput> output);
  size_t Size() const { return outputs_.size(); }
  PendingOutput& operator[](size_t k) { return *outputs_[k]; }

  // Runs write, which writes the outputs and may publish them. After a
  // cancel (asked for, or a copy stopped) they go and the job is cancelled;
  // after a failure they go and the failure is thrown, a failure of a
  // temporary file told by its final name (a cancel asked for makes it a
  // cancel too).
  Outcome Write(const std::function<Outcome()>& write, const CancelCheck& cancelled);
  // Removes the outputs and gives Outcome::Cancelled; throws a removal that
  // failed.
  Outcome Cancel();
  // Removes the outputs and throws failure, with a removal that failed
  // beside it.
  [[noreturn]] void Fail(const plat::FileError& failure);

private:
  // The first removal that failed.
  std::optional<plat::FileError> DiscardAll();
  std::vector<std::unique_ptr<PendingOutput>> outputs_;
};

// What an older set may hold under the names of a new one, which its
// publish sets aside.
struct OlderSet {
  // The name of volume n (from 1), for the older volumes numbered above the
  // new set, looked at until one is no file; empty past the last name.
  std::function<std::filesystem::path(int64_t)> volumeName;
  // Side files of the older set (its checksum file, its recovery files).
  std::vector<std::filesystem::path> sideFiles;
};

// Publishes the first `volumes` outputs, the volumes in order, and the rest
// as their side files, as one set into folder, the set cut from origin. The
// first volume's rename is the commit: the older first volume is moved
// aside before anything else, and every other older file of the set's names
// (see OlderSet) before the new one takes the name, so that until the
// commit no first volume exists and a failure can put the older set back
// whole; after the commit what was moved aside goes, and a removal that
// fails is a warning. Every move is in the set's journal (see Journal.h)
// before the first, so that the next run rolls a killed publish back or
// forward. A failure puts the older set back, removes the outputs and is
// thrown; a folder that cannot be synced afterwards is thrown as
// PublishErrc::NotOnDisk.
Outcome PublishSet(OutputSet& outputs, size_t volumes, const OlderSet& older, const std::filesystem::path& origin,
                   const std::filesystem::path& folder, Warnings* warnings);

}  // namespace engine

template <>
struct std::is_error_code_enum<engine::PublishErrc> : std::true_type {};
