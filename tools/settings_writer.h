#pragma once

#include <string>

#include "settings/settings.h"

namespace brackwen {

enum class SettingNotes {
  kNone,       // the values alone, as the tests and the bench want them
  kExplained,  // a note after each number, for a world an operator reads
};

// brackwen.cfg's fourteen lines for `settings`, in file order, each ended
// by CR LF. The program only reads this file; the tools, the bench and the
// tests write it, all through here.
std::string SettingsFileText(const Settings& settings,
                             SettingNotes notes = SettingNotes::kNone);

}  // namespace brackwen
