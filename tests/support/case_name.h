#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace brackwen::test_support {

// A parameterised case's name for gtest and CTest, from the label it
// already carries: "a read-only player file" gives "AReadOnlyPlayerFile".
// Without one, gtest names a case by its index and CTest adds the bytes of
// its parameter to the name.
inline std::string CaseName(std::string_view label) {
  std::string name;
  bool wordStart = true;
  for (const char c : label) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStart = true;
      continue;
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(byte)) : c);
    wordStart = false;
  }
  return name;
}

}  // namespace brackwen::test_support
