#pragma once

#include <string>
#include <string_view>

namespace brackwen {

// A game name or news line as the console may show it. Control bytes
// (below 32, and 127) become "?". On a UTF-8 console the code page 437
// bytes above 127 become their characters, one character per byte, so a
// column counted in the game's bytes stays a column on the screen. On any
// other console they pass as they are, except 128 to 159, which such a
// terminal may take as control codes and which become "?" too.
// Files are never converted; this is for the console only.
std::string ConsoleText(std::string_view bytes, bool utf8);

// Text for a line on standard error, which may hold a file's damaged bytes:
// control bytes, and bytes above 127 that are not UTF-8 or would be a
// terminal's 8-bit control codes, become \xNN.
std::string LogText(std::string_view bytes);
// LogText in double quotes, for a name within a line.
std::string QuotedLogText(std::string_view bytes);

}  // namespace brackwen
