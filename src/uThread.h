#pragma once
// The split job: cuts a file into numbered volumes beside it.
#include "platform/WorkerThread.h"

#include <QString>

#include <cstdint>

class QProgressBar;
namespace plat {
class FileStream;
}

class TSplit : public plat::WorkerThread {
public:
  // Starts a split of Filename; the worker frees itself when it ends.
  static void Create(const QString& Filename);

protected:
  explicit TSplit(const QString& Filename);
  ~TSplit() override;
  void Execute() override;

private:
  // Writes the volumes of path, V bytes each, moving bar after each; after
  // a cancel it removes them again.
  void SplitFile(const QString& path, QProgressBar* bar, int64_t V);

  // Steps run on the window's thread while the worker waits.
  void LockSplitControls();
  void RestoreSplitControls();
  void ResetSplitProgress();
  void UpdateSplitProgress();
  void ShowSplitDone();

  QString fn;
  // The open source and its size, and the bar, while SplitFile runs; the
  // steps read them only while the worker waits.
  plat::FileStream* fs = nullptr;
  int64_t sourceSize = 0;
  QProgressBar* ProgressBar = nullptr;
};

// Size of the named file from its attributes, without opening it; -1 when
// the query fails.
int64_t QueryFileSize(const QString& path);
