#pragma once
// The join job: the window's side of writing a numbered set of volumes back
// into one file.
#include "engine/Job.h"
#include "gui/WorkerThread.h"

#include <QString>

#include <cstdint>

class TJoin : public gui::WorkerThread {
public:
  // Starts a join of Filename and the volumes after it into FilenameD.
  static void Create(const QString& Filename, const QString& FilenameD);

protected:
  TJoin(const QString& Filename, const QString& FilenameD);
  ~TJoin() override;
  void Execute() override;

private:
  // Finds the set of Filename and writes it into CombinedFileName. Throws a
  // failure or refusal only after the engine's clean-up.
  void CombineFiles(const QString& Filename, const QString& CombinedFileName);

  // Steps on the window's thread.
  void LockJoinControls();
  void RestoreJoinControls();
  void UpdateJoinProgress();
  void FinishJoin(engine::Outcome outcome);

  QString fn;
  QString fnD;
  // What the progress counts up to, and the number of the file just copied
  // (the given file is 1); read by UpdateJoinProgress.
  int64_t j = 0;
  int64_t i = 0;
};
