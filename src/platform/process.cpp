/*
 * Reads the kernel's link to the running program's file.
 */
#include "platform/process.h"

#include <limits.h>
#include <unistd.h>

namespace vellamor {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so n gives the string's length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace vellamor
