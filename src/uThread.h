#pragma once
// The split job: the window's side of cutting a file into numbered volumes.
#include "engine/Split.h"
#include "gui/WorkerThread.h"

#include <QString>

#include <cstdint>

class TSplit : public gui::WorkerThread {
public:
  // Starts a split of Filename; the worker frees itself when it ends.
  static void Create(const QString& Filename);

protected:
  explicit TSplit(const QString& Filename);
  ~TSplit() override;
  void Execute() override;

private:
  // Runs the plan, moving the bar after each volume; after a cancel the
  // engine has removed the volumes again.
  void SplitFile(const engine::SplitPlan& plan);

  // Steps run on the window's thread while the worker waits. The lock step
  // also takes the settings, so that later changes to the controls have no
  // effect on the job.
  void LockSplitControls();
  void RestoreSplitControls();
  void ResetSplitProgress();
  void UpdateSplitProgress();
  void ShowSplitDone();

  QString fn;
  // Taken by LockSplitControls.
  QString folder;
  engine::SplitSettings settings;
  // The source bytes consumed and the source size, for UpdateSplitProgress.
  int64_t position = 0;
  int64_t sourceSize = 0;
};
