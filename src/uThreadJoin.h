#pragma once
// The join job: writes a numbered set of volumes back into one file.
#include "platform/WorkerThread.h"

#include <QString>

#include <cstdint>

class TJoin : public plat::WorkerThread {
public:
  // Starts a join of Filename and the volumes after it into FilenameD.
  static void Create(const QString& Filename, const QString& FilenameD);

protected:
  TJoin(const QString& Filename, const QString& FilenameD);
  ~TJoin() override;
  void Execute() override;

private:
  // Appends Filename, then the volumes numbered 2, 3, ... for as long as
  // they run, to CombinedFileName. Throws a failure only after its clean-up.
  void CombineFiles(QString Filename, const QString& CombinedFileName);

  // Steps on the window's thread.
  void LockJoinControls();
  void RestoreJoinControls();
  void UpdateJoinProgress();
  void FinishJoin();

  QString fn;
  QString fnD;
  // One more than the number of volumes counted, and the number of the file
  // being copied (the given file is 1); read by UpdateJoinProgress.
  int32_t j = 0;
  int32_t i = 0;
};

// Why a join of source into dest must not start, or empty when it may:
// checks of the set and of the destination made before any worker starts.
QString JoinRefusal(const QString& source, const QString& dest);
