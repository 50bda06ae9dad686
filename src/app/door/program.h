#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace brackwen {

// The whole program behind main: reads the command line (without the
// program name), runs what it asks for, writes the console text and
// returns the exit code.
int RunProgram(Platform& platform, const std::vector<std::string>& args);

}  // namespace brackwen
