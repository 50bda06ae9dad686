#pragma once

#include <string>

#include "messages/game_files.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "settings/settings.h"

namespace brackwen {

// What --check shows before its findings: brackwen.cfg line by line as the
// night reads it, and where the game's files are found under gameDir.
void ShowSettings(Console& console, const SettingsReport& report, const std::string& fileName);
void ShowGameFiles(Console& console, DosNameFileSystem& files, const GamePaths& paths);

}  // namespace brackwen
