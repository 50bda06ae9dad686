#pragma once

#include <string>
#include <string_view>

namespace brackwen {

// A host name as the console may show it: control bytes become "?", and on
// a UTF-8 console the code page 437 bytes above 127 their characters.
std::string ConsoleText(std::string_view bytes, bool utf8);

}  // namespace brackwen
