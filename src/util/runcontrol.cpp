/*
 * Holds the hooks and the cancel flag in one static made on first use; each wrapper calls its hook
 * only when one is set.
 */
#include "util/runcontrol.h"

namespace vellamor {

RunControlState& RunControl() {
  static RunControlState state;
  return state;
}

void ProcessMessages() {
  auto& hook = RunControl().processMessages;
  if (hook) hook();
}

bool ApplicationTerminating() {
  auto& hook = RunControl().terminating;
  return hook ? hook() : false;
}

bool CancelRequested() {
  // Relaxed ordering: only the flag itself is read, no other memory is ordered by it.
  return RunControl().cancelRequested.load(std::memory_order_relaxed);
}

void SetCancelRequested(bool value) {
  RunControl().cancelRequested.store(value, std::memory_order_relaxed);
}

void ResetRunControl() {
  auto& state = RunControl();
  state.processMessages = nullptr;
  state.terminating = nullptr;
  state.cancelRequested = false;
}

} // namespace vellamor
