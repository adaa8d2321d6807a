#pragma once
// What every job of the engine shares: how it reports progress, how it is
// cancelled, how it ends, and how it fails.
//
// Every failure out of a job is a plat::FileError: the file it concerns, the
// reason as a code, and the text for the user in what(). A refusal of input
// carries a code of RefusalCategory() and is thrown before anything is
// written, but for volumes that their checksum file disowns, which only the
// copy finds; any other failure, and that one, comes after the job has
// removed what it wrote, and a removal that failed too rides along as its
// Cleanup().
//
// A cancel ends a job with Outcome::Cancelled (a job that returns a value
// returns none), never with an exception: the platform's plat::CopyStopped
// stays inside the job. A failure after a cancel request ends the job as a
// cancelled one too: the user asked it to stop, and what it wrote is gone.
// Only a removal that failed is still thrown then, since it leaves a file
// behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/Language.h"

namespace engine {

// The engine's texts are in the user's language (platform/Language.h).
using plat::Format;
using plat::Tr;
using plat::TrN;

// Asked between chunks; true cancels the job. May be empty: never.
using plat::CancelCheck;

// What a job is doing now, for a front end that names it. A job of several
// stages counts its bytes across all of them, so that its progress reaches
// its total once, at its end.
enum class Stage { Copying, Recovery, Checking, Rebuilding };

struct Progress {
  int64_t file = 0;   // files done: volumes written, or files joined
  int64_t files = 0;  // what file counts up to (see each job)
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;  // -1: unknown (a stream)
  Stage stage = Stage::Copying;
};

// Where a step's own progress puts a job that gave the step its bytes from
// `from` to `to`, the job now at `at`: never back, since a step may learn
// its total as it goes, and short of `to`, which only the job's end reaches.
int64_t WithinShare(const Progress& step, int64_t from, int64_t to, int64_t at);

// Fills buffer with up to size bytes of a stream, in order; 0 at its end.
// Throws plat::FileError when the stream fails.
using ReadFn = std::function<size_t(char* buffer, size_t size)>;

// Called on the job's thread after each file; it may block. May be empty.
using ProgressFn = std::function<void(const Progress&)>;

enum class Outcome { Done, Cancelled };

// What a job that succeeded still has to tell the user, one sentence each:
// a file it had to leave behind, a file that changed after it was read.
using Warnings = std::vector<std::string>;

// Why a job refuses its input.
enum class Refused {
  SourceGone = 1,           // its size cannot be read
  BadSizeNumber,            // the volume size is no whole number above 0
  BadPartCount,             // the number of parts is no whole number above 0
  TooBig,                   // the volume size is larger than the file
  TooManyVolumes,           // more than the volume names can number
  NoFolder,                 // the destination folder is no folder
  NameLeadsToSource,        // a volume name leads to the file being split
  NotFirstVolume,           // a join given a later volume
  MissingVolume,            // a gap in the set
  InvalidDestination,       // a destination path that cannot name a file
  DestinationIsRead,        // the join's destination is one of its files
  DestinationIsNextVolume,  // it would be taken for the set's next volume
  BadChecksumFile,          // the set's checksum file cannot be read as a list of it
  VolumeDiffers,            // a volume's digest is not the one its checksum file lists
  TooLargeForFileSystem,    // the volumes exceed what the destination's file system holds in a file
  CannotRecover,            // the recovery files are too damaged or hold too little recovery data
  BadRecovery,              // recovery data that no set can carry as asked
  NothingToCheck,           // a set with neither a checksum file nor recovery files
  SetBusy,                  // another run of Parvex is changing the set's names
  NamesGoOn,                // names of the set's kind go on past where its run's names end
};

const std::error_category& RefusalCategory();
std::error_code make_error_code(Refused why);

// A refusal of input that concerns file, told in text.
plat::FileError Refusal(const std::filesystem::path& file, Refused why, const std::string& text);
// A name as messages show it: as it is or, when it holds control
// characters, quoted as a shell reads it back ('a'$'\n''b'), as coreutils
// shows such names, so that no name can forge a line or steer a terminal.
std::string Shown(const std::string& name);
// The path as a refusal's text names it: “path”, shown as Shown shows it.
std::string Quoted(const std::filesystem::path& path);
// Items for a message: “a, b and c”, in the user's language.
std::string ListOf(const std::vector<std::string>& items);
// Paths for a message: “a”, “b” and “c”; of many, the first few and how many
// more.
std::string QuotedList(const std::vector<std::filesystem::path>& paths);
bool IsRefusal(const plat::FileError& failure);

// True when the check asks to cancel; an empty check never does.
inline bool CancelRequested(const CancelCheck& cancelled)
{
  return cancelled && cancelled();
}

// The checks of a job's source before the job starts: it names a file that
// exists (a folder does not count), a regular one, that no other holder has
// open. Throws plat::FileError: the system's reason when it names nothing,
// FileErrc::NotRegularFile, or FileErrc::SharingViolation.
void CheckSource(const std::filesystem::path& source);

}  // namespace engine

template <>
struct std::is_error_code_enum<engine::Refused> : std::true_type {};
