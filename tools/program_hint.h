#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brackwen {

// How a tool names the brackwen program in its advice, so that the line
// can be typed as it stands: "brackwen" when the program sits beside the
// tool in a directory on PATH, its full path when it sits beside the tool
// elsewhere or one directory up (the build tree, where the tools are in
// tools/), and "brackwen" when it is in neither place.
std::string ProgramToName(std::string_view toolDir, std::string_view pathVariable,
                          const std::function<bool(const std::string&)>& isProgram);

}  // namespace brackwen
