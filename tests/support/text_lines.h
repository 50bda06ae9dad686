#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brackwen::test_support {

// The lines of `text`, each without its `end`. A last line without an end
// is a line too; an end at the very end opens no empty line after it.
std::vector<std::string> SplitLines(std::string_view text, std::string_view end);

}  // namespace brackwen::test_support
