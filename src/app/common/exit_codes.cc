/*
 * Turns kExitCodes into the lines of --help; codes are right-aligned in five columns, so none may
 * have more than five characters.
 */
#include "app/common/exit_codes.h"

namespace brackwen {

std::string ExitCodeLines() {
  constexpr std::size_t kCodeWidth = 5;
  std::string text;
  for (const ExitCodeEntry& entry : kExitCodes) {
    const std::string code = std::to_string(entry.code);
    text += std::string(kCodeWidth - code.size(), ' ') + code + "  " +
            std::string(entry.meaning) + "\n";
  }
  return text;
}

}  // namespace brackwen
