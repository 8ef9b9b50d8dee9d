// The running process: the path of its own program file.
#pragma once

#include <string>

namespace vellamor {

// The program file of the running process (/proc/self/exe resolved); "" when unknown.
std::string ProgramPath();

} // namespace vellamor
