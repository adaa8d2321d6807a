#include "uThreadJoin.h"

#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "uMain.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace {

// "." and n with leading zeros to at least five digits: the first volume is
// ".00001", and numbers from 100000 on take six digits or more.
QString VolumeExtension(qint64 n)
{
  return QStringLiteral(".%1").arg(n, 5, 10, QChar(u'0'));
}

// The name of volume n of the set that path belongs to.
QString VolumeName(const QString& path, qint64 n)
{
  return plat::ChangeExtension(path, VolumeExtension(n));
}

// A full stop followed by five or more digits.
bool IsVolumeExtension(const QString& ext)
{
  return ext.size() >= 6 && ext.front() == u'.' &&
         std::all_of(ext.begin() + 1, ext.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The number of a volume extension written exactly as the join writes it
// (".000007" is not volume 7: the join never reads such a name).
std::optional<qint64> VolumeNumber(const QString& ext)
{
  if (!IsVolumeExtension(ext)) return std::nullopt;
  bool ok = false;
  const qint64 n = ext.mid(1).toLongLong(&ok);
  if (!ok || ext != VolumeExtension(n)) return std::nullopt;
  return n;
}

// A cancel request, or the program ending (which cancels too).
bool Cancelled()
{
  return !JoinRunning || plat::WorkerThread::Stopping();
}

// The files that a join of source reads, in order, and the number of the
// first volume name after them that names no file.
struct JoinRun {
  QStringList files;
  qint64 next = 2;
};

JoinRun RunOf(const QString& source)
{
  JoinRun run{{source}};
  while (plat::FileExists(VolumeName(source, run.next))) run.files.append(VolumeName(source, run.next++));
  return run;
}

// The lowest-numbered volume of source's set above `above` that exists, or
// empty. Found by listing the folder once, however far the numbers go.
QString VolumeAbove(const QString& source, qint64 above)
{
  const QString stem = plat::ChangeExtension(source, QString());
  const QString stemName = stem.mid(plat::LastSeparator(stem) + 1);
  const QString folder = plat::FolderPart(stem);
  const QStringList names =
      QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
          .entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Unsorted);
  std::optional<qint64> lowest;
  for (const QString& name : names) {
    if (!name.startsWith(stemName)) continue;
    const std::optional<qint64> n = VolumeNumber(name.mid(stemName.size()));
    if (n && *n > above && (!lowest || *n < *lowest) && plat::FileExists(folder + name)) lowest = n;
  }
  return lowest ? VolumeName(source, *lowest) : QString();
}

// Where a path puts its file: the folder's identity and the name in it, after
// following symbolic links, so that a file that does not exist yet compares
// equal under any spelling of its folder and through a link to it.
struct Place {
  std::optional<plat::FileId> folder;
  QString name;
  bool SameAs(const Place& other) const { return folder && folder == other.folder && name == other.name; }
};

Place PlaceOf(QString path)
{
  constexpr int kMaxLinks = 40;  // as many as the system follows
  for (int n = 0; n < kMaxLinks; ++n) {
    const QFileInfo info(path);
    if (!info.isSymLink()) break;
    path = info.symLinkTarget();
  }
  const QString folder = plat::FolderPart(path);
  return {plat::IdentityOf(folder.isEmpty() ? QStringLiteral(".") : folder),
          path.mid(plat::LastSeparator(path) + 1)};
}

}  // namespace

void TJoin::Create(const QString& Filename, const QString& FilenameD)
{
  (new TJoin(Filename, FilenameD))->Start();
}

TJoin::TJoin(const QString& Filename, const QString& FilenameD) : fn(Filename), fnD(FilenameD) {}

TJoin::~TJoin()
{
  JoinRunning = false;
}

void TJoin::Execute()
{
  QString failure;
  try {
    Synchronize([this] { LockJoinControls(); });
    CombineFiles(fn, fnD);
  } catch (const std::exception& e) {
    // A file error's text names the file and the system's reason. After a
    // cancel request it is not news: the user asked the join to stop.
    if (!Cancelled()) failure = QString::fromUtf8(e.what());
  }
  Synchronize([this] { RestoreJoinControls(); });
  if (!failure.isEmpty())
    Synchronize([&] { plat::ShowMessage(plat::MessageKind::Error, QStringLiteral("Error"), failure); });
}

void TJoin::CombineFiles(QString Filename, const QString& CombinedFileName)
{
  // Counting tests names only. The given file is tested first and then the
  // name of volume 1, so for a given first volume j ends one above the
  // number of volumes.
  j = 1;
  for (QString candidate = Filename; plat::FileExists(candidate); ++j) candidate = VolumeName(Filename, j);
  --j;

  i = 1;
  std::exception_ptr failure;
  {
    // A destination that cannot be created ends the join here: nothing has
    // been written, so there is nothing to finish or remove.
    plat::FileStream dest(CombinedFileName, plat::FileAccess::CreateExclusive);
    try {
      // The given file is opened even when it has vanished since the click,
      // so that its loss is reported rather than an empty file as a success.
      while (i == 1 || plat::FileExists(Filename)) {
        plat::FileStream volume(Filename, plat::FileAccess::ReadDenyWrite);
        if (Cancelled()) break;
        dest.CopyFrom(volume, volume.Size(), &plat::WorkerThread::Stopping());
        Synchronize([this] { UpdateJoinProgress(); });
        ++i;
        Filename = VolumeName(Filename, i);
      }
      dest.Close();
    } catch (const plat::CopyStopped&) {
      // The program is ending: the destination goes as after a cancel.
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
  }
  // The error box of a failure takes the place of the finish, unless a
  // cancel was asked for: then the join ends as a cancelled one.
  if (!failure || Cancelled()) Synchronize([this] { FinishJoin(); });
  // Tested after FinishJoin, so a cancel during the message still counts.
  if (Cancelled()) plat::DeleteFile(CombinedFileName);
  if (failure) std::rethrow_exception(failure);
}

void TJoin::LockJoinControls()
{
  formMain->bJoin->setText(QStringLiteral("Cancel"));
  formMain->edSource2->setReadOnly(true);
  formMain->edDest2->setReadOnly(true);
}

void TJoin::RestoreJoinControls()
{
  formMain->bJoin->setText(QStringLiteral("Join"));
  formMain->edSource2->setReadOnly(false);
  formMain->edDest2->setReadOnly(false);
}

void TJoin::UpdateJoinProgress()
{
  QProgressBar* const bar = formMain->ProgressBar2;
  // The bar holds its range: a larger value shows as its maximum.
  const double percent = std::nearbyint(double(i) / j * 100);
  bar->setValue(int(std::clamp(percent, double(bar->minimum()), double(bar->maximum()))));
}

void TJoin::FinishJoin()
{
  QProgressBar* const bar = formMain->ProgressBar2;
  // A join that ran to its end always shows a full bar and its message, even
  // when its last step already filled the bar. A cancelled one resets the
  // bar, unless the bar stands full.
  if (JoinRunning) {
    bar->setValue(bar->maximum());
    plat::ShowMessage(plat::MessageKind::Information, QStringLiteral("Info"),
                      QStringLiteral("Cool! File has been joined."));
  } else if (bar->value() != bar->maximum()) {
    bar->setValue(0);
  }
}

QString JoinRefusal(const QString& source, const QString& dest)
{
  // A later volume given first would be joined ahead of the volumes before it.
  const QString ext = plat::FileExtension(source);
  if (IsVolumeExtension(ext) && ext != VolumeExtension(1)) {
    return QStringLiteral("\u201c%1\u201d is not the first volume of a set. To join the set, choose its first "
                          "volume, \u201c%2\u201d.")
        .arg(source, VolumeName(source, 1));
  }

  // A gap would end the join early, with a shortened file.
  const JoinRun run = RunOf(source);
  const QString missing = VolumeName(source, run.next);
  if (const QString later = VolumeAbove(source, run.next); !later.isEmpty()) {
    return QStringLiteral("The volume \u201c%1\u201d is missing, although the set goes on with \u201c%2\u201d. "
                          "Put the missing volume back before joining.")
        .arg(missing, later);
  }

  // The destination is emptied before anything is read: it must be none of
  // the files read, under any name, nor the name that ends the run, which
  // would then be read as a volume.
  if (const std::optional<plat::FileId> destId = plat::IdentityOf(dest)) {
    for (const QString& file : run.files) {
      if (plat::IdentityOf(file) == destId) {
        return QStringLiteral("The destination \u201c%1\u201d is \u201c%2\u201d, a file that the join reads. "
                              "Please choose another destination file.")
            .arg(dest, file);
      }
    }
  }
  if (PlaceOf(dest).SameAs(PlaceOf(missing))) {
    return QStringLiteral("The destination \u201c%1\u201d would become \u201c%2\u201d, the next volume of the "
                          "set, and be joined into itself. Please choose another destination file.")
        .arg(dest, missing);
  }
  return {};
}
