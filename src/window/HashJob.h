#pragma once
// The hash job: digests one file and shows the digest in a result slot.
#include "window/gui/WorkerThread.h"

#include <QString>

#include <cstdint>
#include <functional>

// What a hash shows in result slot mode (1 or 2); each step runs on the
// window's thread while the worker waits. The window implements it.
class HashView {
public:
  // Both slots' boxes and buttons locked, the slot saying it calculates.
  virtual void LockHashControls(uint16_t mode) = 0;
  virtual void ShowHash(uint16_t mode, const QString& digest) = 0;
  virtual void RestoreHashControls() = 0;
  // The slot cleared and the failure in an error box.
  virtual void ShowHashFailure(uint16_t mode, const QString& failure) = 0;
  // The hash has shown all it had to show.
  virtual void HashEnded() = 0;

protected:
  ~HashView() = default;
};

class THash : public gui::WorkerThread {
public:
  // Starts a hash of FileName into slot i (1 or 2). The check cancels it
  // (when the program ends).
  static void Create(const QString& FileName, uint16_t i, HashView& view, std::function<bool()> cancelled);

  const QString fn;
  const uint16_t mode = 1;

protected:
  THash(const QString& FileName, uint16_t i, HashView& view, std::function<bool()> cancelled);
  void Execute() override;

private:
  HashView& view;
  const std::function<bool()> cancelled;
};
