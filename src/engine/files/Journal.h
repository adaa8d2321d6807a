#pragma once
// The journal of a run that changes a set's names: a small record beside the
// set, NAME.parvex-journal (NAME: the file the set was cut from, see
// VolumeRun::Origin), that says which files the run moves and which new
// files it creates, on the disk before the first of them. While the run
// lives it holds the record open, so that no other run may open it; a record
// that another run can open is a dead run's, and the next run of that set
// rolls its moves back or forward (RecoverInterrupted), as a database
// replays its journal.
//
// No volume pattern takes the record's name (it ends in neither digits nor a
// volume's letters after NAME), nor is it a temporary name (see
// IsTemporaryName): no join, split or clean-up takes it for anything else.
//
// Two kinds of moves:
//  - a set (a split's publish, see PublishSet): the older files of the set's
//    names go aside, the new ones take the names, the first volume's last.
//    That rename is the commit: before it a dead run's set is rolled back
//    (the older set under its names again), after it forward (the older
//    files that went aside are removed).
//  - volume by volume (a repair's publish, see PublishRepaired): each
//    damaged volume goes aside, its rebuilt one takes the name, and the
//    damaged one is removed. A dead run's volumes that took their names
//    stay mended, the others are put back as they were.
// Either way the new files that did not take their names are removed, and
// no temporary file of the run is left.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Job.h"
#include "engine/files/Output.h"
#include "platform/FileStream.h"

namespace engine {

// The record of the set cut from origin: origin with ".parvex-journal", or
// for a name too long to take that, ".parvex-journal-" and the hex MD5 of
// the name in its folder.
std::filesystem::path JournalName(const std::filesystem::path& origin);

// Rolls back or forward what a dead run recorded for the set cut from
// origin (see above) and removes its record; nothing when there is none.
// What it did, a sentence each, naming the set's files (never a temporary
// one). Throws a refusal (Refused::SetBusy) while a live run holds the
// record, plat::FileError when a move cannot be undone or completed (the
// record stays for the next run).
Warnings RecoverInterrupted(const std::filesystem::path& origin);

// A run's record, held while the run lives. Usage for a repair:
//
//   Journal journal(origin, &notes);                    // before any file
//   PendingOutput out(finalName, &journal);             // each new file
//   ...
//   PublishRepaired(journal, outputs, &warnings);       // its moves
//
// The record goes when the journal does (the files that it noted and that
// still exist with it, since they are the run's and were not published);
// it stays only where a roll-back of the run's own could not finish, so
// that the next run does.
class Journal {
public:
  // Creates the record of the set cut from origin. A record that stands
  // already is first recovered (see RecoverInterrupted; what that did goes
  // into notes when given), or refused while its run lives.
  explicit Journal(const std::filesystem::path& origin, Warnings* notes = nullptr);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::filesystem::path& Origin() const { return origin_; }

  // Notes a file in the set's folder that the run is about to create, on
  // the disk before it exists (PendingOutput notes its temporary name so).
  // Throws plat::FileError when the record cannot be written.
  void Note(const std::filesystem::path& file);
  // A noted file that the run did not create after all (its name was
  // taken): the journal's end leaves it alone.
  void Forget(const std::filesystem::path& file);

  // A move of the record: the name final takes the new file at temp (none
  // for an older file that only goes), and the older file under final goes
  // to aside, a name chosen beforehand, if it is there.
  struct Move {
    std::filesystem::path final;
    std::filesystem::path temp;
    std::filesystem::path aside;
  };
  enum class Kind { Set, EachVolume };
  // Records the moves of a publish, on the disk before the first of them.
  void Record(Kind kind, const std::vector<Move>& moves);
  // Records that a roll-back has taken every new file off its final name,
  // so that what stands under a final name from now on is the older file.
  void MarkUndone();
  // Keeps the record when the journal goes: a roll-back could not finish.
  void Keep() { keep_ = true; }

private:
  // Writes text at the record's end; Append also puts it on the disk.
  void Write(const std::string& text);
  void Append(const std::string& text);

  std::filesystem::path origin_;
  std::filesystem::path record_;
  std::unique_ptr<plat::FileStream> stream_;
  std::vector<std::filesystem::path> noted_;
  bool keep_ = false;
  bool synced_ = false;  // the folder, since the record was created
};

// Publishes a repair's rebuilt volumes, each completed output over the file
// at its final name in turn, in the order of their names (the volumes'
// order): the damaged file goes aside (its bytes kept), the rebuilt one
// takes the name, and then the damaged one is removed, all recorded in
// journal first, so that a kill at any step leaves each volume as it was or
// mended and the next run finishes the work. Returns the mended volumes in
// that order. A failure puts the volume at hand back as it was and throws a
// plat::FileError whose text names the volumes mended before it; a damaged
// file that cannot be removed afterwards is a warning (and the journal
// stays, so that the next run removes it).
std::vector<std::filesystem::path> PublishRepaired(Journal& journal,
                                                   std::vector<std::unique_ptr<PendingOutput>>& rebuilt,
                                                   Warnings* warnings);

}  // namespace engine
