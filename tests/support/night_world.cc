/*
 * Builds a small in-memory world for a test, runs the whole program in it and reads back what it
 * left. The constructor lays out the files, the setters replace the player file or the news before
 * a run, and File, Players and Snapshot look at the result.
 */
#include "support/night_world.h"

#include "app/door/program.h"
#include "support/game_lock.h"
#include "support/record_builder.h"
#include "support/town_texts.h"
#include "tools/settings_writer.h"

namespace brackwen::test_support {

std::string SettingsFile(const Settings& settings) { return SettingsFileText(settings); }

Settings QuietVisitSettings() {
  Settings settings;
  settings.visitOdds = 1;
  settings.gameDir = "game/";
  return settings;
}

NightWorld::NightWorld(const Settings& s) : settings(s) {
  // Written once, from the settings as they are now. Changing the settings member later does not
  // change brackwen.cfg; a test has to write the file again.
  files.WriteFile("brackwen.cfg", SettingsFile(settings));
  files.MakeDirectory("game");
  files.WriteFile("game/lognow.txt", "");
}

void NightWorld::SetPlayers(const std::vector<PlayerRecord>& records) {
  files.WriteFile("game/player.dat", PlayerFile(records));
}

void NightWorld::SetNews(const std::string& contents) {
  files.WriteFile("game/lognow.txt", contents);
}

int NightWorld::Run(const std::vector<std::string>& args) {
  Platform platform{files, console, clock, process};
  return RunProgram(platform, args);
}

std::string NightWorld::File(const std::string& path) const {
  return files.ReadFile(path).value_or("<missing>");
}

std::vector<PlayerRecord> NightWorld::Players() const {
  return WholeRecords(File("game/player.dat"));
}

std::string NewsEntry(const std::string& messageLine) {
  return News(messageLine);
}

std::map<std::string, std::string> Snapshot(const MemoryFileSystem& files) {
  std::map<std::string, std::string> all;
  for (const std::string& path : files.FilePaths()) {
    // ReadFile gives an optional, which is opened without a check because the path comes from the
    // file system's own list.
    if (!IsGameLockFile(path)) all[path] = *files.ReadFile(path);
  }
  return all;
}

}  // namespace brackwen::test_support
