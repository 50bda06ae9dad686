#include "app/console_text.h"

namespace brackwen {

std::string ConsoleText(std::string_view bytes, bool utf8) {
  (void)utf8;
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A name must not be able to send commands to the operator's terminal.
    shown.push_back(byte < 32 || byte == 127 ? '?' : c);
  }
  return shown;
}

}  // namespace brackwen
