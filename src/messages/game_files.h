#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"

namespace brackwen {

inline constexpr std::string_view kNewsSeparator =
    "`.                                `2-`0=`2-`0=`2-`0=`2-";
inline constexpr std::string_view kBulletinTitle =
    "`%  -*- The Police Bulletin -*-";
inline constexpr std::string_view kBulletinRule =
    "`2-=-=-=-=-=-=-=-=-=-=--=-=-=-=-=-=-=-=-=-=-=-=-=--=-=-=-=-=-=-";

// The game's files, by their names in the game's directory.
inline constexpr const char* kPlayerFileName = "player.dat";
inline constexpr const char* kNewsFileName = "lognow.txt";     // today's news
inline constexpr const char* kOldNewsFileName = "logold.txt";  // yesterday's
inline constexpr const char* kMarriageFileName = "marrage.dat";

// Where the game's files are, built once from gameDir, a raw prefix: the
// names run on from it as written, "/" or not.
class GamePaths {
 public:
  explicit GamePaths(std::string gameDir);

  const std::string& gameDir() const { return gameDir_; }
  const std::string& playerFile() const { return playerFile_; }
  const std::string& news() const { return news_; }
  const std::string& oldNews() const { return oldNews_; }
  const std::string& marriage() const { return marriage_; }
  // The mail file of the player numbered `playerNumber` ("0" for entry 1).
  std::string Mail(std::string_view playerNumber) const;
  // The directory that holds them ("" for the current one).
  std::string Directory() const;

 private:
  std::string gameDir_;
  std::string playerFile_;
  std::string news_;
  std::string oldNews_;
  std::string marriage_;
};

// True when `path` names an existing entry that is not a directory (a
// device or FIFO included); never fails.
bool FileExists(FileSystem& files, const std::string& path);

// The game's news and mail files.
class GameFiles {
 public:
  GameFiles(FileSystem& files, GamePaths paths);

  FileSystem& files() { return files_; }
  const GamePaths& paths() const { return paths_; }

  // Appends the message line and the news separator to the news file,
  // which must exist.
  void AppendNewsEntry(std::string_view messageLine, Site site);
  // Appends `lines` to the player's mail file; a missing one is created
  // for them, never emptied: one that appears meanwhile is appended to.
  void AppendMailEntry(std::string_view playerNumber,
                       const std::vector<std::string>& lines, Site site);
  // Opens an existing text file for appending (cutting a byte 26 among its
  // last 128 bytes), writes the lines, each with CR LF, in one write at
  // the real end, closes it.
  void AppendLines(const std::string& path,
                   const std::vector<std::string>& lines, Site site);
  // The same with the lines joined already: a night's lines of one file.
  void AppendText(const std::string& path, std::string_view text, Site site);
  // Appends `text` to the mail file `path`, made exclusively when missing.
  void AppendMailText(const std::string& path, std::string_view text, Site site);
  // The same for a mail file that was missing a moment ago: it is made
  // without looking first, and appended to only when it appeared meanwhile.
  void WriteNewMailText(const std::string& path, std::string_view text, Site site);

  // --- Shared files -------------------------------------------------------
  // What files the night creates here take: the player file's group and
  // permission bits, once the roster is loaded.
  void SetNewFileLike(const NewFileLike& like) { like_ = like; }
  const NewFileLike& newFileLike() const { return like_; }
  // Where lines for standard error go (a replaced file that could not keep
  // its owner); may be null.
  void SetNotes(std::vector<std::string>* notes) { notes_ = notes; }
  std::vector<std::string>* notes() { return notes_; }
  // --- end of shared files ------------------------------------------------

 private:
  void AppendAndClose(File& file, const std::string& path,
                      std::string_view text, Site site, bool madeNow);

  FileSystem& files_;
  GamePaths paths_;
  NewFileLike like_;
  std::vector<std::string>* notes_ = nullptr;
};

}  // namespace brackwen
