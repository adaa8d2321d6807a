#pragma once
// The split job: the window's side of cutting a file into numbered volumes.
#include "engine/Split.h"
#include "window/gui/WorkerThread.h"

#include <QString>

#include <functional>

// What a split shows; each step runs on the window's thread while the
// worker waits. The window implements it.
class SplitView {
public:
  virtual void LockSplitControls() = 0;
  virtual void RestoreSplitControls() = 0;
  virtual void ResetSplitProgress() = 0;
  virtual void UpdateSplitProgress(int percent) = 0;
  // note: what the split had to say beside its success, or nothing.
  virtual void ShowSplitDone(const QString& note) = 0;
  // The split has shown all it had to show.
  virtual void SplitEnded() = 0;

protected:
  ~SplitView() = default;
};

class TSplit : public gui::WorkerThread {
public:
  // Starts a split of Filename into folder (empty: beside it) with the
  // settings as the user gave them; the worker frees itself when it ends.
  static void Create(const QString& Filename, const QString& folder, const engine::SplitSettings& settings,
                     SplitView& view, std::function<bool()> cancelled);

protected:
  TSplit(const QString& Filename, const QString& folder, const engine::SplitSettings& settings, SplitView& view,
         std::function<bool()> cancelled);
  void Execute() override;

private:
  // Runs the plan, moving the bar after each volume; after a cancel the
  // engine has removed the volumes again.
  void SplitFile(const engine::SplitPlan& plan);

  // The job's inputs, copied when it starts.
  const QString fn;
  const QString folder;
  const engine::SplitSettings settings;
  SplitView& view;
  const std::function<bool()> cancelled;
};
