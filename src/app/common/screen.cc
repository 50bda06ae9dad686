/*
 * Draws the title block and the progress display through the Console, choosing by its state:
 * nothing when quiet, in-place drawing with escape sequences on a terminal, plain lines elsewhere.
 * ShowBanner comes first on a terminal, because ShowProgress overwrites the row it laid out.
 */
#include "app/common/screen.h"

#include "app/common/console_text.h"

namespace brackwen {
namespace {

constexpr std::string_view kLightGreyOnBlack = "\x1b[0;37;40m";
constexpr std::string_view kResetAttribute = "\x1b[0m";
constexpr std::string_view kClear = "\x1b[2J\x1b[H";
// Row 5, column 13: the banner's four lines come first, and "Working on: " fills columns 1 to 12
// of the fifth.
constexpr std::string_view kProgressPosition = "\x1b[5;13H";
constexpr std::string_view kWorkingOn = "Working on: ";
constexpr std::size_t kProgressWidth = 65;

constexpr std::string_view kCredit = " - the Kess Police patrol the town at night";
constexpr std::string_view kInformation =
    "Fines, raids and arrests for the town's nightly maintenance.";

}  // namespace

void Screen::ClearScreen() {
  if (console_.IsQuiet()) return;
  if (console_.IsTerminal()) console_.Write(kClear);
}

void Screen::ShowBanner() {
  if (console_.IsQuiet()) return;
  if (console_.IsTerminal()) {
    if (console_.UsesColour()) {
      // Registered before the colour goes out, so no coloured output precedes it.
      console_.ResetOnStop(kResetAttribute);
      console_.Write(kLightGreyOnBlack);
    }
    console_.Write(kClear);
  }
  WriteLine(std::string(kTitle) + std::string(kCredit));
  WriteLine("");
  WriteLine(kInformation);
  WriteLine("");
  // Off a terminal each progress update is its own "Working on: " line.
  if (console_.IsTerminal()) WriteLine(kWorkingOn);
}

// A 10-byte name gets 55 blanks, which wipe a longer predecessor; from 65 bytes on a single blank
// follows.
void Screen::ShowProgress(std::string_view name) {
  if (console_.IsQuiet()) return;
  const std::string shown = ConsoleText(name, console_.IsUtf8());
  if (!console_.IsTerminal()) {
    WriteLine(std::string(kWorkingOn) + shown);
    return;
  }
  // The padding counts the name's bytes, as the game does.
  const std::size_t blanks =
      name.size() < kProgressWidth ? kProgressWidth - name.size() : 1;
  // One write per update keeps a night's console work small.
  console_.Write(std::string(kProgressPosition) + shown + std::string(blanks, ' ') + "\n");
}

void Screen::ResetAttribute() {
  if (console_.UsesColour()) console_.Write(kResetAttribute);
}

void Screen::WriteLine(std::string_view text) {
  console_.Write(std::string(text) + "\n");
}

}  // namespace brackwen
