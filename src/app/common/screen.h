#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace brackwen {

// The title block and the progress line. On a terminal they are drawn in
// place; elsewhere (cron, a pipe, a log) as plain lines with no escape
// sequence.
class Screen {
 public:
  explicit Screen(Console& console) : console_(console) {}

  void ClearScreen();
  void ShowBanner();
  // "Working on: " + name, the name padded to 65 columns in place.
  void ShowProgress(std::string_view name);
  void WriteLine(std::string_view text);
  // Gives the terminal back its own colours at the end of a run.
  void ResetAttribute();

 private:
  Console& console_;
};

inline constexpr std::string_view kTitle = "Brackwen v1.90";

}  // namespace brackwen
