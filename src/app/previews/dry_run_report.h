#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/previews/file_diff.h"
#include "app/night/run_night.h"
#include "messages/game_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "roster/player_record.h"
#include "town/roswen_files.h"

namespace brackwen {

// The files of the night, as the report sorts them.
struct NightChanges {
  std::optional<FileChange> news;
  std::optional<FileChange> players;
  std::vector<FileChange> mail;   // by the roster's count: mail2 before mail10
  std::vector<FileChange> other;  // every file when the settings were unreadable
};

// What the dry run found, for its report.
struct DryRunFindings {
  RunEnd end;                               // the night as played, with its events
  NightChanges changes;
  std::string playerPath;                   // the player file as the night named it
  std::vector<PlayerRecord> playersBefore;  // as the real file holds them
  // Roswen's files before and after the night; nothing before the
  // settings are known.
  std::optional<RoswenFiles> roswenBefore;
  std::optional<RoswenFiles> roswenAfter;
  // Set for the report of a real night (--verbose): the day it was played,
  // and the report tells what the night did, not what it would do.
  std::optional<CalendarDate> nightOf;
};

// The changed files as the report sorts them: the news file, the player
// file and the mail files (by number) at `paths`, found under any
// case through `names`; everything else, and everything when the settings
// were not read, among the other files.
NightChanges SortNightChanges(std::vector<FileChange> changed, DosNameFileSystem& names,
                              const GamePaths& paths, bool settingsRead);

// Writes the report of a dry run: the heading with the night's draws, the
// news added, the gold of every entry the night touched, the mail, Roswen,
// the other files and how the night ended.
void ShowDryRunReport(Console& console, const DryRunFindings& findings);

}  // namespace brackwen
