#pragma once
// Helpers shared by the tests: files in a scratch folder, the real window,
// and the message boxes it shows.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

class TformMain;

// A scratch folder removed after the test.
class ScratchDir {
public:
  ScratchDir();
  QString Path(const QString& name) const;
  // Writes bytes to name and returns its full path.
  QString Write(const QString& name, const QByteArray& bytes) const;

private:
  QTemporaryDir dir_;
};

QByteArray ReadAll(const QString& path);
// Bytes 0..n-1 of a pattern that differs from block to block.
QByteArray Pattern(qint64 n, int seed = 0);

// Runs events until done() holds or the time is up; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// A message box as the user sees it.
struct ShownMessage {
  QString caption;
  QString text;
  bool error = false;
};

// Waits for an application-modal message box, reads it and presses OK.
// Fails the test when none appears in time.
ShownMessage AcceptMessage(std::chrono::milliseconds limit = std::chrono::seconds(60));
// True when a message box is on screen now.
bool MessageShown();

// Fixture with a fresh main window, shown, in formMain; at the end it waits
// for every job of the window to end.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  TformMain* w = nullptr;
  ScratchDir dir;
};
