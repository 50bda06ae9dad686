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

// True when `path` names an existing entry that is not a directory (a
// device or FIFO included); never fails.
bool FileExists(FileSystem& files, const std::string& path);

// The game's news and mail files under `gameDir`, a raw prefix.
class GameFiles {
 public:
  GameFiles(FileSystem& files, std::string gameDir);

  FileSystem& files() { return files_; }
  const std::string& gameDir() const { return gameDir_; }

  // gameDir + bareName, joined with nothing in between.
  std::string GamePath(std::string_view bareName) const;
  std::string NewsPath() const;  // gameDir + "lognow.txt"
  std::string MailPath(std::string_view playerNumber) const;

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
                      const std::vector<std::string>& lines, Site site,
                      bool madeNow);

  FileSystem& files_;
  std::string gameDir_;
  NewFileLike like_;
  std::vector<std::string>* notes_ = nullptr;
};

}  // namespace brackwen
