#pragma once
// Helpers shared by the tests: files in a scratch folder, the real window,
// and the message boxes it shows.
#include "window/HashTab.h"
#include "window/JobTab.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TestFiles.h"

class MainWindow;

// The tests reach the window's controls and tabs as a user's tools do: by
// their objectNames. A name that the window lacks ends the test there.
template <class T>
T* Find(const QObject* window, const char* objectName)
{
  T* found = window->findChild<T*>(QString::fromLatin1(objectName));
  if (!found) throw std::logic_error(std::string("the window has no ") + objectName);
  return found;
}

// Lets failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
  *os << '"' << s.toStdString() << '"';
}

// The shared test support's scratch folder and files, in Qt's terms.
class ScratchDir {
public:
  ScratchDir();
  QString Path(const QString& name) const;
  // Writes bytes to name and returns its full path.
  QString Write(const QString& name, const QByteArray& bytes) const;

private:
  support::Scratch dir_;
};

QByteArray ReadAll(const QString& path);
// Bytes 0..n-1 of a pattern that differs from block to block.
QByteArray Pattern(qint64 n, int seed = 0);
// A sparse file of size bytes whose last byte is marker; returns path.
QString SparseFile(const QString& path, qint64 size, char marker = '\0');

// Runs events until done() holds or the time is up; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// A message box as the user sees it.
struct ShownMessage {
  QString caption;
  QString text;
  bool error = false;
};

// While a test runs, every message box that opens is read and closed with
// its OK button at once, also inside the modal loop of a click, and queued.
// Takes the next queued message, waiting for one; fails the test when none
// comes in time.
ShownMessage AcceptMessage(std::chrono::milliseconds limit = std::chrono::seconds(60));
// True when a message has been shown that AcceptMessage has not taken.
bool MessageShown();

// Answers the next file dialog that opens: chooses path, or cancels when
// path is empty.
void AnswerNextFileDialog(const QString& path);

// Holds the running job as it opens a file whose path contains path (an
// output under its temporary name too); WaitForHold returns once the job
// waits there and the window has shown what the job posted before.
void HoldAtOpen(const QString& path);
bool WaitForHold();

// The exit status of `par2 verify` on a set's recovery files, or kNoPar2
// when the machine has no par2.
constexpr int kNoPar2 = -1;
int Par2Verify(const QString& par2File);

// The values a bar showed: rising, each one of those expected, and ending
// on the last expected, since the latest progress is always shown.
void ExpectRisingTo(const QList<int>& shown, const QList<int>& expected);

// An empty file whose opening waits until Release: a job that opens it is
// held in its running state without any timing.
class HeldFile {
public:
  explicit HeldFile(const QString& path);
  ~HeldFile();
  const QString& Path() const { return path_; }
  void Release();

private:
  QString path_;
  bool released_ = false;
};

// Fixture with a fresh main window of its own, shown; at the end it waits
// for every job of the window to end and fails on messages not taken.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  MainWindow* w = nullptr;
  ScratchDir dir;
};
