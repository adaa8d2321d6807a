#pragma once
// The join job: the window's side of writing a numbered set of volumes back
// into one file.
#include "engine/Job.h"
#include "window/gui/WorkerThread.h"

#include <QString>

#include <functional>

// What a join shows; each step runs on the window's thread while the worker
// waits. The window implements it.
class JoinView {
public:
  virtual void LockJoinControls() = 0;
  virtual void RestoreJoinControls() = 0;
  // The files done of those the progress counts, in per cent, rounded.
  virtual void UpdateJoinProgress(int percent) = 0;
  // note: what a checked set adds to the news of the success, or nothing.
  virtual void FinishJoin(engine::Outcome outcome, const QString& note) = 0;
  // The join has shown all it had to show.
  virtual void JoinEnded() = 0;

protected:
  ~JoinView() = default;
};

class TJoin : public gui::WorkerThread {
public:
  // Starts a join of Filename and the volumes after it into FilenameD.
  static void Create(const QString& Filename, const QString& FilenameD, JoinView& view,
                     std::function<bool()> cancelled);

protected:
  TJoin(const QString& Filename, const QString& FilenameD, JoinView& view, std::function<bool()> cancelled);
  void Execute() override;

private:
  // Finds the set of Filename and writes it into CombinedFileName. Throws a
  // failure or refusal only after the engine's clean-up.
  void CombineFiles(const QString& Filename, const QString& CombinedFileName);

  // The job's inputs, copied when it starts.
  const QString fn;
  const QString fnD;
  JoinView& view;
  const std::function<bool()> cancelled;
};
