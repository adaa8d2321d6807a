#pragma once
// The check and the repair of a set from the Join tab: the window's side of
// engine::CheckSet and engine::RepairSet.
#include "window/JobWorker.h"

// A tab that shows a check's answer in a line of its own.
class SetCheckView : public JobView {
public:
  // The answer in a sentence, as soon as it is known.
  virtual void Answered(const QString& line) = 0;

protected:
  ~SetCheckView() = default;
};

class SetCheckJob : public JobWorker {
public:
  enum class Kind { Check, Repair };

  // Starts a check (writing nothing) or a repair of the set that first
  // begins; the worker frees itself when it ends.
  static void Start(Kind kind, const QString& first, SetCheckView& view, std::function<bool()> cancelled);

private:
  SetCheckJob(Kind kind, const QString& first, SetCheckView& view, std::function<bool()> cancelled);
  // The note is the message for the user: each volume that is not whole
  // and what can be done; empty for a whole set that was only checked.
  Result Run() override;

  // The job's inputs, copied when it starts.
  const Kind kind;
  const QString first;
  SetCheckView& view_;
};
