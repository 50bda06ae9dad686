#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "platform/memory_platform.h"
#include "support/test_platform.h"
#include "roster/player_record.h"

namespace brackwen::test_support {

// brackwen.cfg's fourteen lines for `settings`, each ended by CR LF, as
// the tools' one writer of that file gives them.
std::string SettingsFile(const Settings& settings);

// Settings under which the police visit and nothing else happens: every
// odds 0 but the visit's, every limit 0, gameDir "game/".
Settings QuietVisitSettings();

// A whole night in memory: the current directory holds brackwen.cfg and
// the program's own files, "game/" the game's.
class NightWorld {
 public:
  explicit NightWorld(const Settings& settings = QuietVisitSettings());

  void SetPlayers(const std::vector<PlayerRecord>& records);
  void SetNews(const std::string& contents);
  // Runs the program with `args` (without the program's name).
  int Run(const std::vector<std::string>& args);

  // The file's contents, "<missing>" when there is none.
  std::string File(const std::string& path) const;
  std::vector<PlayerRecord> Players() const;

  TestFileSystem files;
  MemoryConsole console;
  FixedClock clock{CalendarDate{2024, 1, 10}};
  MemoryProcess process;
  Settings settings;
};

// The two lines a news entry adds, each ended by CR LF.
std::string NewsEntry(const std::string& messageLine);

// Every file of `files` with its contents, to compare before and after.
std::map<std::string, std::string> Snapshot(const MemoryFileSystem& files);

}  // namespace brackwen::test_support
