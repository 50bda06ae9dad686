#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/guard/daily_guard.h"
#include "messages/game_files.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace brackwen {

// The lines on standard error that say why a run stops or does nothing,
// and where. Each names its file by its full path; a damaged file's bytes
// are left to LogText where they are shown.

// Why the player file is not there: the path and the likely cause.
std::string NoPlayerFileText(FileSystem& files, const GamePaths& paths);

// Entry `entry` (from 1) of the player file is flagged on-line.
std::string PlayerOnlineText(FileSystem& files, const GamePaths& paths,
                             std::size_t entry, const std::string& name);

// Today's run has been made: where the stamp is and how to run again.
std::string AlreadyRunText(FileSystem& files, NightProgress progress);

// --force over a night of today that stopped while writing the game's
// files: what it wrote. gameDir may be empty when the settings are bad.
std::string ForceRefusedText(FileSystem& files, const GamePaths& paths);

// brackwen.cfg is not in the current directory: where it was looked for.
std::string NoSettingsText(FileSystem& files);

// The warnings that brackwen.cfg deserves, each naming its line: a value
// that does not fit its width, a UTF-8 byte-order mark, a comment on line 2.
std::vector<std::string> SettingsWarnings(FileSystem& files,
                                          const SettingsReport& report);

// The value warnings alone; the night repeats these.
std::vector<std::string> WrapWarnings(const SettingsReport& report);

// True when line 2 looks like a directory with a comment behind it.
bool LooksLikeCommentedGameDir(FileSystem& files, const std::string& gameDir);

}  // namespace brackwen
