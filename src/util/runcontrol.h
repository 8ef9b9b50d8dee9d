// The few hooks through which the core talks to whatever front end drives it.
// Every hook does nothing when unset, so the core runs alone in tests and in the command line.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace vellamor {

// Process-wide run control: the front end installs the hooks, the core calls them at its
// paced points and polls the cancel flag.
struct RunControlState {
  std::function<void()> processMessages;    // let the window's message queue run once
  std::function<bool()> terminating;        // is the application closing?
  std::atomic<bool> cancelRequested{false}; // set by the cancel button or Ctrl-C
};

RunControlState& RunControl();

// Let the front end's message queue run once (no-op without a hook).
void ProcessMessages();
// True when the application is closing (false without a hook).
bool ApplicationTerminating();
bool CancelRequested();
void SetCancelRequested(bool value);
// Restores the initial state (no hooks, not cancelled); for tests and a fresh search run.
void ResetRunControl();

} // namespace vellamor
