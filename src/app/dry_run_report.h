#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/file_diff.h"
#include "app/run_night.h"
#include "platform/console.h"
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
};

// Writes the report of a dry run: the heading with the night's draws, the
// news added, the gold of every entry the night touched, the mail, Roswen,
// the other files and how the night ended.
void ShowDryRunReport(Console& console, const DryRunFindings& findings);

}  // namespace brackwen
