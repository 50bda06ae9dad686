/*
 * Builds the explanations and warnings for standard error as strings for the caller to print;
 * nothing here writes a file. For a missing player file, LikelyCause tests the possible causes in
 * turn and gives the first that fits, loading the settings again when gameDir is empty. The
 * settings warnings come from the caller's SettingsReport, plus a look at the first bytes of
 * brackwen.cfg. Both paths use LooksLikeCommentedGameDir, so they agree on what counts as a
 * comment behind the directory.
 */
#include "app/common/explanations.h"

#include <memory>
#include <string_view>

#include "app/common/console_text.h"
#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// LooksLikeCommentedGameDir splits at the same two characters; keep the two sets alike.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }


// The directory part of a game path, "." for the current one.
std::string DirectoryText(FileSystem& files, const std::string& path) {
  return LogText(files.FullPath(DirectoryOf(path)));
}

// An empty gameDir names the current directory, which always exists: what
// is wrong is the line, or the file that has none.
std::string EmptyGameDirCause(FileSystem& files) {
  const std::string here = LogText(files.FullPath(""));
  const SettingsReport report = LoadSettingsWithReport(files);
  const bool ended = report.lines.size() >= 2 &&
                     report.lines[1].status == SettingStatus::kFileEnded;
  if (ended && report.lines[0].status == SettingStatus::kFileEnded) {
    return "brackwen.cfg is empty, so gameDir (line 2) is empty and the game's files are "
           "looked for in " + here + "; write the game's directory on line 2";
  }
  if (ended) {
    return "brackwen.cfg ends after line 1, so gameDir (line 2) is empty and the game's "
           "files are looked for in " + here + "; write the game's directory on line 2";
  }
  return "gameDir on line 2 of brackwen.cfg is empty, so the game's files are looked for in " +
         here + ", which holds no player file; write the game's directory there";
}

// The first cause that fits wins, so the order matters: what stands at the path itself comes
// first, then faults in the text of gameDir, then the directory on the disk. A faulty gameDir
// often names a directory that does not exist, and the bare "does not exist" would hide the line
// to correct.
std::string LikelyCause(FileSystem& files, const std::string& gameDir,
                        const std::string& path) {
  switch (files.Stat(path)) {
    case EntryKind::kDirectory: return "it is a directory, not a file";
    case EntryKind::kOther: return "it is not a regular file";
    default: break;
  }
  // Tested before the missing slash: "/srv/game/ " ends with a blank, and advice to add a "/"
  // would leave that blank inside the path.
  if (!gameDir.empty() && IsBlank(gameDir.back())) {
    return "gameDir on line 2 of brackwen.cfg ends with a blank, which becomes "
           "part of every name";
  }
  // Also before the slash test, since "/srv/game/ ; live" does not end with "/" either, though its
  // slash is there.
  if (LooksLikeCommentedGameDir(files, gameDir)) {
    return "line 2 of brackwen.cfg seems to carry a comment; it cannot, the whole "
           "line is gameDir";
  }
  // The file name is joined without a separator: "/srv/game" and "player.dat" would give
  // "/srv/gameplayer.dat".
  if (!gameDir.empty() && gameDir.back() != '/') {
    return "gameDir " + QuotedLogText(gameDir) +
           " on line 2 of brackwen.cfg does not end with \"/\", so the name runs on "
           "from it";
  }
  // The tests above let an empty gameDir through. It must be handled before the last two answers,
  // which say nothing about the settings.
  if (gameDir.empty()) return EmptyGameDirCause(files);
  if (files.Stat(DirectoryOf(path)) != EntryKind::kDirectory) {
    return "the directory " + DirectoryText(files, path) + " does not exist";
  }
  return "there is no such file";
}

}  // namespace

std::string NoPlayerFileText(FileSystem& files, const GamePaths& paths) {
  const std::string& path = paths.playerFile();
  return "no player file at " + LogText(files.FullPath(path)) + ": " +
         LikelyCause(files, paths.gameDir(), path);
}

std::string PlayerOnlineText(FileSystem& files, const GamePaths& paths,
                             std::size_t entry, const std::string& name) {
  return "entry " + std::to_string(entry) + " of " +
         LogText(files.FullPath(paths.playerFile())) + ", " + QuotedLogText(name) +
         ", is flagged on-line; the night writes today's stamp before it stops, so once "
         "nobody plays run it again with --force (a plain run is refused for today)";
}

std::string AlreadyRunText(FileSystem& files, NightProgress progress) {
  const std::string stamp = LogText(files.FullPath(kStampFileName));
  // kWriting means the game's files may be half done, so the advice is to undo first. Other
  // progress values get the plain advice, where --force is enough.
  if (progress == NightProgress::kWriting) {
    return "today's night stopped while writing the game's files, as " + stamp +
           " says; --force refuses to play it again: see what it wrote with "
           "brackwen --undo -n, take it back with brackwen --undo, then --force plays it";
  }
  return "today's run has been made, as " + stamp +
         " says; --force plays the night again (deleting the stamp instead would also "
         "let a night that stopped half-way be played twice, which --force refuses)";
}

// The list names what the night may have written and nothing here checks those files, so a new
// kind of output needs a place in this text too.
std::string ForceRefusedText(FileSystem& files, const GamePaths& paths) {
  const auto full = [&](const std::string& path) {
    return LogText(files.FullPath(path));
  };
  return "--force refused: today's night stopped while writing the game's files, "
         "as " + full(kStampFileName) + " says. It may have written news to " +
         full(paths.news()) + ", mail to the mail files under " +
         full(paths.Directory()) + ", " + full(kJailTermFileName) + " and " +
         full(paths.marriage()) + "; " + full(paths.playerFile()) +
         " was not written back. Playing it again would repeat them: see what it wrote "
         "with brackwen --undo -n and take it back with brackwen --undo, after which "
         "--force plays the night again";
}

std::string NoSettingsText(FileSystem& files) {
  return "no " + std::string(kSettingsFileName) + " in " + LogText(files.FullPath("")) +
         "; run brackwen in the directory that holds it, or name that directory "
         "with -C DIR";
}

std::vector<std::string> WrapWarnings(const SettingsReport& report) {
  std::vector<std::string> warnings;
  for (const SettingLine& line : report.lines) {
    // Lines without a width below 32 bits, and lines that were not read, have no wrapped value to
    // report.
    if (line.bits == 0 || line.bits >= 32 || line.status != SettingStatus::kRead) continue;
    // An 8-bit setting written as 300 and stored as 44 gives a warning; one stored as it was read
    // gives none.
    if (line.storedValue == line.readValue) continue;
    warnings.push_back("brackwen.cfg line " + std::to_string(line.line) + ": " +
                       line.name + " " + LogText(line.text) + " does not fit in " +
                       std::to_string(line.bits) + " bits and is kept as " +
                       std::to_string(line.storedValue));
  }
  return warnings;
}

std::vector<std::string> SettingsWarnings(FileSystem& files,
                                          const SettingsReport& report) {
  std::vector<std::string> warnings;
  std::unique_ptr<File> file;
  if (files.Open(kSettingsFileName, OpenMode::kRead, &file).ok()) {
    // The buffer is as long as the mark, three bytes, so the read takes no more of the file than
    // the comparison needs.
    std::string start(kByteOrderMark.size(), '\0');
    std::size_t got = 0;
    const bool read = file->Read(start.data(), start.size(), &got).ok();
    file->Close();
    // A file that cannot be opened or is shorter than the mark just gives no warning here; the
    // warnings from the report still follow.
    if (read && got == start.size() && start == kByteOrderMark) {
      warnings.push_back(
          "brackwen.cfg line 1 begins with a UTF-8 byte-order mark, which the night "
          "reads as part of the first number; save the file without it");
    }
  }
  for (std::string& warning : WrapWarnings(report)) warnings.push_back(std::move(warning));
  if (report.lines.size() >= 2 && report.lines[1].status == SettingStatus::kRead &&
      LooksLikeCommentedGameDir(files, report.lines[1].text)) {
    warnings.push_back("brackwen.cfg line " + std::to_string(report.lines[1].line) +
                       ": gameDir " + QuotedLogText(report.lines[1].text) +
                       " seems to carry a comment; the whole line is the directory");
  }
  return warnings;
}

// Looks for a blank with text behind it and then for one of three signs of a comment. In
// "/srv/game/ ; live" the blank is at 10, the text before it ends with "/" and the text behind it
// starts with ";", so either sign is enough.
bool LooksLikeCommentedGameDir(FileSystem& files, const std::string& gameDir) {
  // A directory that exists under the whole line is taken at its word, so a real "/srv/my game/"
  // is not mistaken for a comment.
  if (files.Stat(gameDir) == EntryKind::kDirectory) return false;
  const std::size_t blank = gameDir.find_first_of(" \t");
  // A blank at the very start leaves no directory before it; ruling that out also keeps
  // before.back() below off an empty string.
  if (blank == std::string::npos || blank == 0) return false;
  const std::size_t rest = gameDir.find_first_not_of(" \t", blank);
  if (rest == std::string::npos) return false;  // blanks only at the end
  const std::string before = gameDir.substr(0, blank);
  const char first = gameDir[rest];
  // The disk is asked last, for a line such as "/srv/game the live one", which has neither a slash
  // before the blank nor a comment sign behind it.
  return before.back() == '/' || first == ';' || first == '#' ||
         files.Stat(before) == EntryKind::kDirectory;
}

}  // namespace brackwen
