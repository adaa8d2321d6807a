// The record is text in lines, each name a field "<bytes>:<the name's
// bytes>" as the system spells it (so that any name reads back as it was):
//   parvex journal 1
//   temp <name>                     a file the run is about to create
//   set | each                      the kind of the moves that follow
//   move <final> <temp> <aside>     a field each, empty ones "0:"
//   ready                           the moves are complete: renames begin
//   undo                            a roll-back took the new files off
// A line that a kill cut short counts as not written.
#include "engine/files/Journal.h"

#include "engine/digest/Md5.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "parvex journal 1\n";

std::string Field(const fs::path& name)
{
  const plat::PathString& text = name.native();
  const size_t bytes = text.size() * sizeof(plat::PathChar);
  std::string field = std::to_string(bytes) + ":";
  field.append(reinterpret_cast<const char*>(text.data()), bytes);
  return field;
}

// The record as read; its names are bare names in the set's folder.
struct Record {
  std::vector<fs::path> temps;
  Journal::Kind kind = Journal::Kind::Set;
  std::vector<Journal::Move> moves;
  bool ready = false;
  bool undone = false;
};

class Reader {
public:
  explicit Reader(std::string text) : text_(std::move(text)) {}

  Record Read()
  {
    Record record;
    if (text_.compare(0, std::strlen(kHeader), kHeader) != 0) return record;
    at_ = std::strlen(kHeader);
    while (at_ < text_.size()) {
      const size_t start = at_;
      const std::string word = Word();
      std::optional<fs::path> a, b, c;
      bool whole = false;
      if (word == "temp") {
        whole = (a = Name()) && End();
        if (whole) record.temps.push_back(*a);
      } else if (word == "move") {
        whole = (a = Name()) && Blank() && (b = Name()) && Blank() && (c = Name()) && End();
        if (whole) record.moves.push_back({*a, *b, *c});
      } else if (word == "set" || word == "each") {
        whole = End();
        if (whole) record.kind = word == "set" ? Journal::Kind::Set : Journal::Kind::EachVolume;
      } else if (word == "ready" || word == "undo") {
        whole = End();
        if (whole) (word == "ready" ? record.ready : record.undone) = true;
      }
      if (!whole) {
        at_ = start;
        break;
      }
    }
    // Moves whose list a kill cut short were never begun.
    if (!record.ready) {
      for (const Journal::Move& move : record.moves)
        if (!move.temp.empty()) record.temps.push_back(move.temp);
      record.moves.clear();
    }
    return record;
  }

private:
  std::string Word()
  {
    const size_t end = text_.find_first_of(" \n", at_);
    if (end == std::string::npos) return "";
    std::string word = text_.substr(at_, end - at_);
    at_ = text_[end] == ' ' ? end + 1 : end;
    return word;
  }

  std::optional<fs::path> Name()
  {
    const size_t colon = text_.find(':', at_);
    if (colon == std::string::npos || colon == at_ || colon - at_ > 12) return std::nullopt;
    size_t bytes = 0;
    for (size_t i = at_; i < colon; ++i) {
      if (text_[i] < '0' || text_[i] > '9') return std::nullopt;
      bytes = bytes * 10 + size_t(text_[i] - '0');
    }
    if (bytes % sizeof(plat::PathChar) != 0 || text_.size() - colon - 1 < bytes) return std::nullopt;
    plat::PathString name(bytes / sizeof(plat::PathChar), plat::PathChar());
    std::memcpy(name.data(), text_.data() + colon + 1, bytes);
    at_ = colon + 1 + bytes;
    // A bare name: none that could reach out of the folder.
    const fs::path path(name);
    if (!name.empty() && plat::NameOf(path) != name) return std::nullopt;
    return path;
  }

  bool Blank() { return at_ < text_.size() && text_[at_++] == ' '; }
  bool End() { return at_ < text_.size() && text_[at_++] == '\n'; }

  std::string text_;
  size_t at_ = 0;
};

plat::FileError Busy(const fs::path& origin)
{
  return Refusal(JournalName(origin), Refused::SetBusy,
                 Format(Tr("Another Parvex is changing the set of %1 now. Try again once it has ended."), {Quoted(origin)}));
}

bool Exists(const fs::path& path)
{
  return !path.empty() && plat::FileExists(path);
}

// One dead run's record, opened so that no other run opens it meanwhile.
class Recovery {
public:
  Recovery(const fs::path& origin, plat::FileStream& stream) : origin_(origin), stream_(stream)
  {
    std::string text(size_t(stream.Size()), '\0');
    for (size_t got = 0, n = 1; got < text.size() && n > 0; got += n) n = stream.Read(text.data() + got, text.size() - got);
    record_ = Reader(std::move(text)).Read();
    const fs::path folder = plat::FolderPart(origin);
    const auto inFolder = [&](fs::path& name) {
      if (!name.empty()) name = folder / name;
    };
    for (fs::path& temp : record_.temps) inFolder(temp);
    for (Journal::Move& move : record_.moves) {
      inFolder(move.final);
      inFolder(move.temp);
      inFolder(move.aside);
    }
  }

  Warnings Run()
  {
    Warnings done;
    if (record_.moves.empty()) {
      if (RemoveLeftovers() > 0)
        done.push_back(Format(Tr("An interrupted run of Parvex on the set of %1 had changed nothing of it yet; the "
                                 "files it had begun were removed."),
                              {Quoted(origin_)}));
      return done;
    }
    if (record_.kind == Journal::Kind::EachVolume) return {RecoverRepair()};
    const Journal::Move& first = record_.moves.front();
    const bool committed = !record_.undone && !first.temp.empty() && !Exists(first.temp);
    return {committed ? RollForward() : RollBack()};
  }

private:
  // A failure to undo or complete a move: the record stays for the next run.
  [[noreturn]] void Fail(const char* action, const fs::path& name, std::error_code ec)
  {
    throw plat::FileError(action, name, ec)
        .WithCleanup(plat::FileError(JournalName(origin_), ec,
                                     Format(Tr("An interrupted run of Parvex on the set of %1 could not be rolled "
                                               "back or completed; %2 keeps what it did, for the next run."),
                                            {Quoted(origin_), Quoted(JournalName(origin_))})));
  }

  void Restore(const Journal::Move& move)
  {
    if (!Exists(move.aside)) return;
    if (const std::error_code ec = plat::RenameReplacing(move.aside, move.final)) Fail("restore", move.final, ec);
  }

  void Remove(const fs::path& name)
  {
    if (!Exists(name)) return;
    if (const std::error_code ec = plat::DeleteFile(name); ec && ec != std::errc::no_such_file_or_directory)
      Fail("remove", name, ec);
  }

  // The new files that did not take their names, and the files noted: how
  // many there were.
  size_t RemoveLeftovers()
  {
    size_t removed = 0;
    for (const Journal::Move& move : record_.moves)
      if (Exists(move.temp)) {
        Remove(move.temp);
        ++removed;
      }
    for (const fs::path& temp : record_.temps)
      if (Exists(temp)) {
        Remove(temp);
        ++removed;
      }
    return removed;
  }

  // Before the commit: the new files that took names go back to their
  // temporary names, which the record then says (so that a kill from here
  // on cannot take an older file for a new one), the older files come back,
  // and the new ones go.
  std::string RollBack()
  {
    if (!record_.undone) {
      for (auto it = record_.moves.rbegin(); it != record_.moves.rend(); ++it)
        if (!it->temp.empty() && !Exists(it->temp) && Exists(it->final))
          if (const std::error_code ec = plat::RenameOntoFreeName(it->final, it->temp)) Fail("restore", it->final, ec);
      stream_.Seek(stream_.Size());
      stream_.Write("undo\n", 5);
      stream_.Sync();
    }
    bool restored = false;
    for (auto it = record_.moves.rbegin(); it != record_.moves.rend(); ++it) {
      restored = restored || Exists(it->aside);
      Restore(*it);
    }
    RemoveLeftovers();
    return Format(restored ? Tr("A split of %1 was interrupted before its new set was complete; the older set is back "
                                "under its names.")
                           : Tr("A split of %1 was interrupted before its new set was complete; what it had written "
                                "was removed."),
                  {Quoted(origin_)});
  }

  // After the commit: the new set stands; the older files that went aside
  // go.
  std::string RollForward()
  {
    for (const Journal::Move& move : record_.moves) {
      if (Exists(move.temp))
        if (const std::error_code ec = plat::RenameReplacing(move.temp, move.final)) Fail("create", move.final, ec);
      Remove(move.aside);
    }
    RemoveLeftovers();
    return Format(Tr("A split of %1 was interrupted after its new set had taken its names; it was completed, and the "
                     "older files that it replaced were removed."),
                  {Quoted(origin_)});
  }

  // Each volume by itself: one whose rebuilt file took its name is mended
  // (the damaged one aside goes), any other comes back as it was.
  std::string RecoverRepair()
  {
    std::vector<fs::path> mended, back;
    for (const Journal::Move& move : record_.moves) {
      // A rebuilt file that never took the name, or lost it: the damaged
      // one is what stands.
      if (Exists(move.temp) || !Exists(move.final)) {
        if (Exists(move.aside)) back.push_back(move.final);
        Restore(move);
        continue;
      }
      mended.push_back(move.final);
      Remove(move.aside);
    }
    RemoveLeftovers();
    const std::string isMended =
        Format(TrN("%1 is mended", "%1 are mended", mended.size()), {QuotedList(mended)});
    const std::string isBack =
        Format(TrN("%1 is back as before the repair", "%1 are back as before the repair", back.size()), {QuotedList(back)});
    const char* sentence = !mended.empty() && !back.empty() ? Tr("A repair of the set of %1 was interrupted: %2; %3.")
                           : !mended.empty()                ? Tr("A repair of the set of %1 was interrupted: %2.")
                           : !back.empty()                  ? Tr("A repair of the set of %1 was interrupted: %3.")
                                                            : Tr("A repair of the set of %1 was interrupted: it had "
                                                                 "replaced no volume yet; what it had written was removed.");
    return Format(sentence, {Quoted(origin_), isMended, isBack});
  }

  const fs::path origin_;
  plat::FileStream& stream_;
  Record record_;
};

}  // namespace

fs::path JournalName(const fs::path& origin)
{
  const fs::path name = plat::Append(origin, ".parvex-journal");
  if (!plat::IsInvalidComponent(plat::NameOf(name))) return name;
  // A name too long to take the ending: one from its digest.
  const plat::PathString& text = plat::NameOf(origin);
  const Md5Hex hex = HexDigest(Md5::Hash(text.data(), text.size() * sizeof(plat::PathChar)));
  return plat::FolderPart(origin) / (".parvex-journal-" + std::string(hex.data()));
}

Warnings RecoverInterrupted(const fs::path& origin)
{
  const fs::path name = JournalName(origin);
  if (plat::KindOf(name) == plat::FileKind::Missing) return {};
  Warnings done;
  {
    std::unique_ptr<plat::FileStream> stream;
    try {
      stream = std::make_unique<plat::FileStream>(name, plat::FileAccess::UpdateExclusive);
    } catch (const plat::FileError& e) {
      if (e.Code() == plat::FileErrc::SharingViolation) throw Busy(origin);
      // Gone meanwhile: the run that ended it saw to its files.
      if (e.Code() == std::errc::no_such_file_or_directory) return {};
      throw;
    }
    done = Recovery(origin, *stream).Run();
  }
  // Closed first: some systems remove no file that is open.
  if (const std::error_code ec = plat::DeleteFile(name); ec && ec != std::errc::no_such_file_or_directory)
    throw plat::FileError("remove", name, ec);
  return done;
}

Journal::Journal(const fs::path& origin, Warnings* notes) : origin_(origin), record_(JournalName(origin))
{
  for (int attempt = 0;; ++attempt) {
    try {
      stream_ = std::make_unique<plat::FileStream>(record_, plat::FileAccess::CreateNew);
      break;
    } catch (const plat::FileError& e) {
      if (e.Code() == plat::FileErrc::SharingViolation) throw Busy(origin);
      if (e.Code() != std::errc::file_exists || attempt > 0) throw;
    }
    Warnings done = RecoverInterrupted(origin);
    if (notes) std::move(done.begin(), done.end(), std::back_inserter(*notes));
  }
  Write(kHeader);
}

Journal::~Journal()
{
  // The noted files that still exist were never published: they go.
  for (const fs::path& file : noted_)
    if (plat::KindOf(file) == plat::FileKind::Regular) (void)plat::DeleteFile(file);
  stream_.reset();
  if (!keep_) (void)plat::DeleteFile(record_);
}

void Journal::Write(const std::string& text)
{
  stream_->Seek(stream_->Size());
  stream_->Write(text.data(), text.size());
}

void Journal::Append(const std::string& text)
{
  Write(text);
  stream_->Sync();
  // The record's name is on the disk before any name that it speaks of
  // changes.
  if (!synced_) (void)plat::SyncFolder(plat::FolderPart(origin_));
  synced_ = true;
}

void Journal::Note(const fs::path& file)
{
  Append("temp " + Field(plat::NameOf(file)) + "\n");
  noted_.push_back(file);
}

void Journal::Forget(const fs::path& file)
{
  std::erase(noted_, file);
}

void Journal::Record(Kind kind, const std::vector<Move>& moves)
{
  std::string text = kind == Kind::Set ? "set\n" : "each\n";
  for (const Move& move : moves)
    text += "move " + Field(plat::NameOf(move.final)) + " " + Field(plat::NameOf(move.temp)) + " " +
            Field(plat::NameOf(move.aside)) + "\n";
  Append(text + "ready\n");
}

void Journal::MarkUndone()
{
  Append("undo\n");
}

std::vector<fs::path> PublishRepaired(Journal& journal, std::vector<std::unique_ptr<PendingOutput>>& rebuilt,
                                      Warnings* warnings)
{
  // In the order of the volumes, which their names keep, widened or not.
  std::sort(rebuilt.begin(), rebuilt.end(),
            [](const auto& a, const auto& b) { return a->FinalName().native() < b->FinalName().native(); });
  std::vector<Journal::Move> moves;
  for (const auto& out : rebuilt) moves.push_back({out->FinalName(), out->TempName(), AsideName(out->FinalName())});
  journal.Record(Journal::Kind::EachVolume, moves);
  std::vector<fs::path> mended;
  const auto fail = [&](const plat::FileError& e) {
    throw plat::FileError(e.Path(), e.Code(),
                          e.what() + std::string(" ") +
                              (mended.empty() ? std::string(Tr("No volume was mended."))
                                              : Format(Tr("Mended before it: %1."), {QuotedList(mended)})));
  };
  for (size_t k = 0; k < rebuilt.size(); ++k) {
    const Journal::Move& move = moves[k];
    // The damaged bytes stay, aside, until the rebuilt volume has the name.
    const bool aside = plat::KindOf(move.final) == plat::FileKind::Regular;
    if (aside)
      if (const std::error_code ec = plat::RenameReplacing(move.final, move.aside))
        fail(plat::FileError("replace", move.final, ec));
    try {
      rebuilt[k]->Publish();
    } catch (const plat::FileError& e) {
      if (aside)
        if (const std::error_code ec = plat::RenameReplacing(move.aside, move.final)) {
          journal.Keep();
          fail(e.WithCleanup(plat::FileError("restore", move.final, ec)));
        }
      fail(e);
    }
    mended.push_back(move.final);
    if (aside)
      if (const std::error_code ec = plat::DeleteFile(move.aside)) {
        // The next run on the set removes it.
        journal.Keep();
        if (warnings)
          warnings->push_back(Format(Tr("Cannot remove the damaged copy of %1 that the mended one replaced: %2. The "
                                        "next run of Parvex on this set removes it."),
                                     {Quoted(move.final), plat::Reason(ec)}));
      }
  }
  (void)plat::SyncFolder(plat::FolderPart(rebuilt.empty() ? journal.Origin() : moves.front().final));
  return mended;
}

}  // namespace engine
