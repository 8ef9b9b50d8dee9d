/*
 * Sets the CPU scheduling class through sched_setscheduler and the I/O class through the raw
 * ioprio_set system call, reporting success only when both calls succeed.
 */
#include "app/priority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellamor {
namespace {

// ioprio_set(2) has no C library wrapper.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassIdle = 3;

bool SetIoClass(int ioClass, int level) {
  // The class sits above bit 13 and the level below it: idle class 3 with level 0 gives 24576,
  // best-effort class 2 with level 4 gives 16388.
  const int prio = (ioClass << kIoprioClassShift) | level;
  return syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, prio) == 0;
}

} // namespace

bool SetLowPriority(bool low) {
  sched_param param{};
  param.sched_priority = 0;
  const bool cpu = sched_setscheduler(0, low ? SCHED_IDLE : SCHED_OTHER, &param) == 0;
  const bool io = low ? SetIoClass(kIoprioClassIdle, 0) : SetIoClass(kIoprioClassBestEffort, 4);
  return cpu && io;
}

} // namespace vellamor
