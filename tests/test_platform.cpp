// The platform layer: path rules, share modes, copies, probes, workers.
#include "TestSupport.h"

#include "platform/Application.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/WorkerThread.h"
#include "uMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using plat::FileAccess;
using plat::FileError;
using plat::FileStream;

TEST(Paths, FolderPartExtensionAndChange)
{
  struct Case {
    QString path, folder, ext, changed;
  };
  // The folder keeps its closing slash, and the extension runs from the last dot after it, so the
  // dot in /data.d is ignored. Only that last extension is replaced: disk.img.00001 keeps its
  // .img. A name that is nothing but an extension is replaced whole, and a name without one gets
  // the new extension appended.
  const Case cases[] = {
      {"/data/disk.img", "/data/", ".img", "/data/disk.00002"},
      {"/data/disk.img.00001", "/data/", ".00001", "/data/disk.img.00002"},
      {"/data/.00001", "/data/", ".00001", "/data/.00002"},
      {"/data.d/disk", "/data.d/", "", "/data.d/disk.00002"},
      {"disk", "", "", "disk.00002"},
      {"C:\\dir\\f.bin", "", ".bin", "C:\\dir\\f.00002"},  // a backslash is an ordinary character here
      {"/data/", "/data/", "", "/data/.00002"},
      {"", "", "", ".00002"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FolderPart(c.path), c.folder) << qPrintable(c.path);
    EXPECT_EQ(plat::FileExtension(c.path), c.ext) << qPrintable(c.path);
    EXPECT_EQ(plat::ChangeExtension(c.path, ".00002"), c.changed) << qPrintable(c.path);
  }
}

namespace {

// Gives 0 when the open succeeds and the error's code otherwise. The stream is gone on return, so
// a successful try leaves no share behind to disturb the next one. Exceptions other than FileError
// pass through to the test.
int OpenError(const QString& path, FileAccess access)
{
  try {
    FileStream s(path, access);
    return 0;
  } catch (const FileError& e) {
    return e.Code();
  }
}

}  // namespace

TEST(FileStream, ShareRulesInThisProcess)
{
  ScratchDir dir;
  const QString path = dir.Write("f", "content");
  struct Case {
    FileAccess held, wanted;
    bool allowed;
  };
  // Readers get along with each other, while CreateExclusive tolerates nobody. Note that a
  // ReadDenyNone reader also keeps a writer out, whatever its name suggests.
  const Case cases[] = {
      {FileAccess::ReadDenyWrite, FileAccess::ReadDenyWrite, true},
      {FileAccess::ReadDenyWrite, FileAccess::ReadDenyNone, true},
      {FileAccess::ReadDenyWrite, FileAccess::CreateExclusive, false},
      {FileAccess::ReadDenyNone, FileAccess::CreateExclusive, false},
      {FileAccess::CreateExclusive, FileAccess::ReadDenyWrite, false},
      {FileAccess::CreateExclusive, FileAccess::ReadDenyNone, false},
      {FileAccess::CreateExclusive, FileAccess::CreateExclusive, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a new file with known content, because an earlier case may have opened
    // it with CreateExclusive.
    QFile::remove(path);
    dir.Write("f", "content");
    {
      FileStream held(path, c.held);
      EXPECT_EQ(OpenError(path, c.wanted), c.allowed ? 0 : plat::SharingViolation)
          << int(c.held) << " then " << int(c.wanted);
    }
    // A refused writer has not emptied the file.
    if (c.held != FileAccess::CreateExclusive) {
      EXPECT_EQ(ReadAll(path), QByteArray("content"));
    }
    // The same access is tried again after held has gone out of scope. It must now succeed even
    // where it was refused a moment ago, so a refused attempt may not leave a share of its own
    // either.
    EXPECT_EQ(OpenError(path, c.wanted), 0) << "the share ends with the stream";
  }
}

TEST(FileStream, LinksAreTheSameFile)
{
  ScratchDir dir;
  const QString path = dir.Write("src", "data");
  // A hard link is a second name for the same inode and a symbolic link leads to it, so shares
  // have to go by the file's identity. Comparing paths would let a writer in through either link.
  ASSERT_EQ(::link(QFile::encodeName(path), QFile::encodeName(dir.Path("hard"))), 0);
  ASSERT_TRUE(QFile::link(path, dir.Path("soft")));
  FileStream reader(path, FileAccess::ReadDenyWrite);
  EXPECT_EQ(OpenError(dir.Path("hard"), FileAccess::CreateExclusive), plat::SharingViolation);
  EXPECT_EQ(OpenError(dir.Path("soft"), FileAccess::CreateExclusive), plat::SharingViolation);
  // The refused writers must be turned away before anything is truncated.
  EXPECT_EQ(ReadAll(path), QByteArray("data"));
}

namespace {

// A child process that holds path open (through FileStream, or a plain
// read-only descriptor) until it is killed.
class Holder {
public:
  // The child writes one byte once it has the file open, and the constructor waits for that byte.
  // When it returns, the file is really held and the test needs no sleep.
  Holder(const QString& path, int how)  // how: a FileAccess, or -1 for a plain open
  {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      try {
        if (how < 0) {
          if (open(QFile::encodeName(path).constData(), O_RDONLY) < 0) _exit(2);
          (void)!write(ready[1], "k", 1);
          // The descriptor is deliberately kept nowhere: it stays open until the process dies,
          // which is what ends the hold.
          pause();
        }
        FileStream s(path, FileAccess(how));
        (void)!write(ready[1], "k", 1);
        pause();
      } catch (...) {
        // The child leaves through _exit, so it neither runs the destructors and exit handlers it
        // inherited from the test program nor carries on with the tests.
        _exit(3);
      }
      _exit(0);
    }
    // The parent must close its own writing end. If the child fails, the pipe then has no writer
    // left and read returns 0, failing the check instead of blocking for ever.
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child could not open the file";
    close(ready[0]);
  }
  // Waiting after the kill matters twice: it removes the zombie, and it makes sure the child's
  // descriptors are closed before the destructor returns, so the test can open the file straight
  // away.
  ~Holder()
  {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

private:
  pid_t pid_;
};

}  // namespace

TEST(FileStream, ShareRulesBetweenProcesses)
{
  ScratchDir dir;
  const QString path = dir.Write("f", "content");
  {
    Holder reader(path, int(FileAccess::ReadDenyWrite));
    EXPECT_EQ(OpenError(path, FileAccess::CreateExclusive), plat::SharingViolation);
    EXPECT_EQ(OpenError(path, FileAccess::ReadDenyWrite), 0);
    EXPECT_EQ(ReadAll(path), QByteArray("content"));
  }
  {
    Holder writer(path, int(FileAccess::CreateExclusive));
    EXPECT_EQ(OpenError(path, FileAccess::ReadDenyWrite), plat::SharingViolation);
    EXPECT_EQ(OpenError(path, FileAccess::ReadDenyNone), plat::SharingViolation);
  }
  // Both holders were killed without closing anything themselves, so this also shows that a share
  // does not outlive its process.
  EXPECT_EQ(OpenError(path, FileAccess::CreateExclusive), 0);
}

TEST(FileStream, CopyAcrossFileSystemsAndFailures)
{
  ScratchDir dir;
  const QByteArray data = Pattern(3 * 1024 * 1024 + 17);
  const QString src = dir.Write("src", data);
  QTemporaryDir shm(QStringLiteral("/dev/shm/parvex-test-XXXXXX"));
  // The second destination lies on /dev/shm, normally a different file system from the scratch
  // folder, where a copy may have to take another route through the kernel.
  for (const QString& dest : {dir.Path("same-fs"), shm.filePath("other-fs")}) {
    FileStream in(src, FileAccess::ReadDenyWrite);
    FileStream out(dest, FileAccess::CreateExclusive);
    // Starting at 5 and copying size - 10 bytes leaves 5 out at each end. The source must stop at
    // size - 5 and the destination at size - 10, which shows that both positions move and that
    // neither is assumed to be 0.
    in.Seek(5);
    out.CopyFrom(in, data.size() - 10);
    EXPECT_EQ(in.Position(), data.size() - 5);
    EXPECT_EQ(out.Position(), data.size() - 10);
    out.Close();
    EXPECT_EQ(ReadAll(dest), data.mid(5, data.size() - 10)) << qPrintable(dest);
  }

  // Past the end of the source.
  {
    FileStream in(src, FileAccess::ReadDenyWrite);
    FileStream out(dir.Path("short"), FileAccess::CreateExclusive);
    try {
      // One byte more than the source holds. The error has to name the source, since that is the
      // file that ran short, not the one being written.
      out.CopyFrom(in, data.size() + 1);
      ADD_FAILURE() << "a short source went unnoticed";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), plat::UnexpectedEnd);
      EXPECT_EQ(e.Path(), src);
    }
  }

  // A full device, reached through a link.
  ASSERT_TRUE(QFile::link("/dev/full", dir.Path("full")));
  FileStream in(src, FileAccess::ReadDenyWrite);
  // The open succeeds, as /dev/full fails only when written to, with ENOSPC. The message must give
  // the path the stream was opened with, the link, and not the device behind it.
  FileStream out(dir.Path("full"), FileAccess::CreateExclusive);
  try {
    out.CopyFrom(in, data.size());
    ADD_FAILURE() << "a full disk went unnoticed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Code(), ENOSPC);
    EXPECT_TRUE(e.Message().contains(dir.Path("full"))) << qPrintable(e.Message());
  }

  // A copy stops between chunks when asked.
  std::atomic<bool> stop{true};
  FileStream again(src, FileAccess::ReadDenyWrite);
  FileStream sink(dir.Path("stopped"), FileAccess::CreateExclusive);
  // The flag is already set when the copy begins, so the outcome does not depend on timing.
  EXPECT_THROW(sink.CopyFrom(again, data.size(), &stop), plat::CopyStopped);
}

TEST(FileStream, OpenFailuresNameTheFile)
{
  ScratchDir dir;
  const QString missing = dir.Path("missing");
  try {
    FileStream s(missing, FileAccess::ReadDenyWrite);
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_TRUE(e.Message().contains(missing));
    EXPECT_TRUE(e.Message().contains("No such file or directory"));
  }
  // Linux lets a folder be opened read-only, so a plain open would not report this error by
  // itself.
  EXPECT_EQ(OpenError(dir.Path(""), FileAccess::ReadDenyWrite), EISDIR);
  // A C string ends at the NUL, so passing this path on would create a file named a. The check
  // after it makes sure that did not happen.
  EXPECT_EQ(OpenError(dir.Path("a") + QChar(u'\0') + "b", FileAccess::CreateExclusive), EINVAL);
  EXPECT_FALSE(QFile::exists(dir.Path("a")));
}

TEST(Probes, FileInUse)
{
  ScratchDir dir;
  const QString path = dir.Write("f", "x");
  EXPECT_FALSE(ProbeFileInUse(path));
  EXPECT_FALSE(ProbeFileInUse(dir.Path("missing")));
  EXPECT_FALSE(ProbeFileInUse(""));
  EXPECT_FALSE(ProbeFileInUse(dir.Path("")));
  EXPECT_FALSE(ProbeFileInUse(path + QChar(u'\0')));
  {
    FileStream own(path, FileAccess::ReadDenyNone);
    // A stream of this same process counts as a use too, even one opened with ReadDenyNone.
    EXPECT_TRUE(ProbeFileInUse(path));
  }
  {
    // The plain descriptor never went through FileStream, so a probe that looked only at shares
    // taken by streams would miss it.
    Holder other(path, -1);  // another program, reading only
    EXPECT_TRUE(ProbeFileInUse(path));
  }
  EXPECT_FALSE(ProbeFileInUse(path));
  // Probing must leave the content alone, whether the answer was yes or no.
  EXPECT_EQ(ReadAll(path), QByteArray("x"));
}

TEST(Probes, CheckPathValid)
{
  ScratchDir dir;
  const QString file = dir.Write("file", "x");
  // Linux file systems commonly limit one name to 255 bytes. The cases take 255 as valid and 256
  // as not, also when the long name is a folder in the middle of the path.
  const QString longName(256, QChar(u'n'));
  struct Case {
    QString path;
    bool valid;
  };
  // Missing folders do not make a path invalid, but an existing file used as a folder does, even
  // if all that follows it is a slash.
  const Case cases[] = {
      {"", true},
      {"name", true},
      {dir.Path("new.bin"), true},
      {file, true},  // an existing destination is replaced
      {dir.Path("missing/dir/f"), true},
      {dir.Path("dir//f"), true},
      {dir.Path("trailing/"), true},
      {QString(255, QChar(u'n')), true},
      {longName, false},
      {dir.Path(longName + "/f"), false},
      {dir.Path("f") + QChar(u'\0') + "x", false},
      {file + "/below", false},
      {file + "/", false},
      {file + "/a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPathValid(c.path), c.valid) << qPrintable(c.path);
}

namespace {

// The flags belong to the test and are held by reference, because the worker deletes itself and
// could not be asked afterwards. They must outlive it.
class StepWorker : public plat::WorkerThread {
public:
  StepWorker(std::atomic<bool>& ranOnWindowThread, std::atomic<bool>& destroyed)
    : ran_(ranOnWindowThread), destroyed_(destroyed)
  {
  }
  ~StepWorker() override { destroyed_ = true; }

protected:
  void Execute() override
  {
    Synchronize([this] { ran_ = QThread::currentThread() == QCoreApplication::instance()->thread(); });
  }

private:
  std::atomic<bool>& ran_;
  std::atomic<bool>& destroyed_;
};

}  // namespace

TEST(WorkerThread, StepsRunOnTheWindowThreadAndTheWorkerFreesItself)
{
  std::atomic<bool> ran{false}, destroyed{false};
  (new StepWorker(ran, destroyed))->Start();
  // This cannot race with the worker's end: its one step has to run on this thread, which handles
  // no events until WaitUntil below.
  EXPECT_TRUE(plat::WorkerThread::IsAlive<StepWorker>());
  ASSERT_TRUE(WaitUntil([] { return !plat::WorkerThread::IsAlive<StepWorker>(); }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(destroyed);
}

namespace {

class Throwing : public QObject {
public:
  bool event(QEvent* e) override
  {
    if (e->type() == QEvent::User) throw std::runtime_error("something broke");
    return QObject::event(e);
  }
};

}  // namespace

TEST(Application, UncaughtFailuresShowAnErrorBoxCaptionedWithTheTitle)
{
  // The cast is unchecked, so it relies on main having created the application object as a
  // plat::Application.
  auto* app = static_cast<plat::Application*>(QCoreApplication::instance());
  app->SetTitle("Quorlin");
  Throwing target;
  ASSERT_FALSE(MessageShown());  // also starts reading message boxes
  QEvent e(QEvent::User);
  // sendEvent delivers at once, through the application's notify, so the exception has to be
  // caught there. If it got past, it would leave the test body and no box would be queued for
  // AcceptMessage.
  QCoreApplication::sendEvent(&target, &e);
  const ShownMessage m = AcceptMessage();
  EXPECT_EQ(m.caption, "Quorlin");
  EXPECT_EQ(m.text, "something broke");
  EXPECT_TRUE(m.error);
}
