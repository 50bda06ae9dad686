/*
 * Prints two plain-text tables for the operator: the settings as they were parsed, then the state
 * of the game's files on disk. Each row is made of padded cells with a last column of free length,
 * so notes and consequences can run on behind it. Trouble with a file becomes text in its row and
 * a failed setting ends its table; neither function returns anything to its caller. Files are
 * looked at through Stat and Resolve, and the player file is opened for reading as well, to count
 * its records.
 */
#include "app/previews/check_tables.h"

#include <cstdint>
#include <string>

#include "app/common/console_text.h"
#include "app/common/report_text.h"
#include "roster/record_layout.h"
#include "roster/player_file.h"
#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

constexpr std::size_t kLineWidth = 6;
constexpr std::size_t kNameWidth = 18;
constexpr std::size_t kBitsWidth = 8;
constexpr std::size_t kFileWidth = 13;

void WriteLine(Console& console, const std::string& text) {
  console.Write(text + "\n");
}

// A width of 0 bits marks a text setting; a number of 16 bits shows as "16-bit".
std::string WidthText(const SettingLine& line) {
  return line.bits == 0 ? "text" : std::to_string(line.bits) + "-bit";
}

std::string ValueText(const SettingLine& line) {
  if (line.bits == 0) return "\"" + ConsoleText(line.text, false) + "\"";
  return std::to_string(line.storedValue);
}

// What the operator may not expect from the line as written.
std::string NoteFor(const SettingLine& line, int ownLine) {
  // A setting past the end of the file has no line of its own to compare, so it gets its default
  // named and skips the two notes below.
  if (line.status == SettingStatus::kFileEnded) {
    return line.bits == 0 ? "  (the file ended: empty)" : "  (the file ended: 0)";
  }
  std::string note;
  // The texts are compared, not the values: a line "007" stored as 7 gets the note "(written
  // 007)", while "7" gets none.
  if (line.bits != 0 && line.text != std::to_string(line.storedValue)) {
    note += "  (written " + ConsoleText(line.text, false) + ")";
  }
  if (line.line != ownLine) {
    note += "  (its own line is " + std::to_string(ownLine) + ")";
  }
  return note;
}

std::string LineNumberText(const SettingLine& line) {
  return line.status == SettingStatus::kFileEnded ? "-" : std::to_string(line.line);
}

}  // namespace

void ShowSettings(Console& console, const SettingsReport& report,
                  const std::string& fileName) {
  // With no lines, or a failure on the first, there would be no row to show, so the heading is
  // left out too.
  if (report.lines.empty() || IsFailure(report.lines.front().status)) return;
  WriteLine(console, "Settings from " + fileName + ", as the night reads them:");
  WriteLine(console, PadLeft(Plain("Line"), kLineWidth) + "  " +
                         PadRight(Plain("Setting"), kNameWidth) +
                         PadRight(Plain("Width"), kBitsWidth) + "Value");
  int ownLine = 0;
  for (const SettingLine& line : report.lines) {
    ++ownLine;
    if (IsFailure(line.status)) break;  // the error report below says why
    WriteLine(console, PadLeft(Plain(LineNumberText(line)), kLineWidth) + "  " +
                           PadRight(Plain(line.name), kNameWidth) +
                           PadRight(Plain(WidthText(line)), kBitsWidth) +
                           ValueText(line) + NoteFor(line, ownLine));
  }
}

namespace {

void ShowGameDirNotes(Console& console, const std::string& gameDir) {
  if (gameDir.empty()) {
    WriteLine(console, "  gameDir is empty: the game's files are looked for in the "
                       "current directory.");
    // The checks below call back() and front(), which need a string that is not empty.
    return;
  }
  if (gameDir.back() != '/') {
    WriteLine(console, "  Note: gameDir does not end with \"/\", so the file names "
                       "run on from it.");
  }
  // Both notes can appear for one gameDir: one that ends with a blank does not end with "/".
  if (gameDir.back() == ' ' || gameDir.front() == ' ') {
    WriteLine(console, "  Note: gameDir begins or ends with a blank, which is part "
                       "of every file name.");
  }
}

std::string RecordCountText(FileSystem& files, const std::string& path) {
  std::unique_ptr<File> file;
  IoStatus status = files.Open(path, OpenMode::kRead, &file);
  std::uint64_t size = 0;
  if (status.ok()) status = file->Size(&size);
  // Tests the pointer, not the status, so that a file whose size could not be taken is closed as
  // well.
  if (file) file->Close();
  if (!status.ok()) return ", but it cannot be read: " + status.detail;
  const std::uint64_t records = size / record_layout::kRecordSize;
  const std::uint64_t rest = size % record_layout::kRecordSize;
  // Zero has no remainder, so without this test an empty file would pass as "0 records" with no
  // warning. Three whole records and one byte more give "3 records and 1 byte over".
  if (size == 0) return ", but it is empty (a night ends with run-time error 100)";
  std::string text = ", " + std::to_string(records) +
                     (records == 1 ? " record" : " records");
  if (rest != 0) {
    text += " and " + std::to_string(rest) + (rest == 1 ? " byte" : " bytes") +
            " over (a night ends with run-time error 100)";
  }
  return text;
}

struct GameFileEntry {
  const char* name;
  // Kept as a reference, not a copy: ShowGameFiles recognises the player file by the address of
  // this string.
  const std::string& path;
  const char* whenMissing;
};

}  // namespace

void ShowGameFiles(Console& console, DosNameFileSystem& files, const GamePaths& paths) {
  WriteLine(console, "");
  WriteLine(console, "The game's files under gameDir \"" +
                         ConsoleText(paths.gameDir(), false) + "\":");
  ShowGameDirNotes(console, paths.gameDir());
  const GameFileEntry gameFiles[] = {
      {kPlayerFileName, paths.playerFile(),
       "a night ends with \"PLAYER.DAT does not exist!\""},
      {kNewsFileName, paths.news(), "a visit night ends with run-time error 2"},
      {kOldNewsFileName, paths.oldNews(), "a night without MAINT finds no assault"},
  };
  for (const GameFileEntry& file : gameFiles) {
    const std::string& path = file.path;
    std::string state;
    switch (files.Stat(path)) {
      case EntryKind::kFile:
        state = "found as " + ConsoleText(files.Resolve(path), false);
        // Compares addresses, not texts, so the record count goes to the player file's entry and
        // to no other.
        if (&path == &paths.playerFile()) state += RecordCountText(files, path);
        break;
      case EntryKind::kDirectory:
        state = "is a directory, not a file: " + std::string(file.whenMissing);
        break;
      case EntryKind::kOther:
        state = "is not a regular file (a device, FIFO or socket): a night ends with "
                "run-time error 5";
        break;
      default:
        state = "not found: " + std::string(file.whenMissing);
        break;
    }
    WriteLine(console, "  " + PadRight(Plain(file.name), kFileWidth) + state);
  }
}


}  // namespace brackwen
