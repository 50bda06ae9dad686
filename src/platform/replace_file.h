#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/run_error.h"

namespace brackwen {

// A whole file replaced so that it is, at every moment, either as it was
// or as it should become: the new bytes go to one fixed temporary name
// beside it, created exclusively, flushed, and renamed over it; then the
// directory is flushed. The caller holds the night's locks, so a
// temporary found under that name was left by a killed night.
//
// The steps report at `base` plus an offset of replace_step.
namespace replace_step {
inline constexpr std::uint16_t kMake = 0;   // open the old file, create the new
inline constexpr std::uint16_t kWrite = 1;
inline constexpr std::uint16_t kSync = 2;
inline constexpr std::uint16_t kClose = 3;
inline constexpr std::uint16_t kRename = 4;
inline constexpr std::uint16_t kSyncDirectory = 5;
inline constexpr std::uint16_t kLeftover = 6;  // a killed night's temporary
}  // namespace replace_step

// The file that replacing `target` replaces: where a link at `target`
// leads (to the end of a chain), so that the link stays a link and its
// target gets the new bytes; `target` itself when it is no link. The
// temporary and the rename then lie beside that file. Throws RuntimeError
// (5) at base + kMake when the links cannot be followed.
std::string ReplacedPath(FileSystem& files, const std::string& target, Site base);

// The one temporary name of `target`: `target` + kTemporarySuffix.
inline constexpr std::string_view kTemporarySuffix = ".brackwen-new";
std::string TemporaryNameOf(const std::string& target);
// True when `path` is the temporary name of some file; `*target` gets it.
bool IsTemporaryName(const std::string& path, std::string* target = nullptr);

// Removes the temporary a killed night left beside `target` (beside the
// file a link at it leads to), if there is one; nothing else. Throws
// RuntimeError at base + kLeftover.
void RemoveLeftoverTemporary(FileSystem& files, const std::string& target,
                             Site base);

// Where a file the night creates takes its group and permission bits from
// (the game's player file, for the game's directory); unset: the night's
// own group and 0644.
struct NewFileLike {
  std::optional<std::uint32_t> group;
  std::uint32_t mode = 0644;
};

// What an existing file to be replaced is. It is opened for reading and
// writing (a file the night may not write stops it here with 5, as a
// rewrite in place did) and judged by its descriptor: it must be a regular
// file. Unset when there is no such file. Throws RuntimeError at base.
std::optional<FileInfo> InspectReplaced(FileSystem& files,
                                        const std::string& target, Site base);

// Creates the temporary of `target` (removing a killed night's first),
// with the old file's owner, group and mode when there is an old file, or
// else with `like`'s group and mode. An owner it may not set becomes the
// night's user and a line about it goes to `notes`; a group or a mode it
// may not set throws RuntimeError (5). The file is registered to be
// removed on a stopping signal.
std::unique_ptr<File> CreateTemporaryFor(FileSystem& files,
                                         const std::string& target,
                                         const std::optional<FileInfo>& old,
                                         const NewFileLike& like, Site base,
                                         std::vector<std::string>* notes);

// How a replacement reaches the disk. kFlushed: the temporary is flushed
// before the rename and the directory after it. kByLaterFlush: neither; the
// caller flushes the file system later and, until then, a power cut may
// leave the old file, the new one, or the name with bytes that never
// reached the disk, so only a file the next flush covers before anything
// depends on it may be replaced so.
// kTemporaryOnly: the temporary is flushed, the rename left to a later
// flush (a cut may lose the rename, never the new file's bytes).
// kDirectoryOnly: the caller has flushed the temporary already.
enum class Durability { kFlushed, kTemporaryOnly, kDirectoryOnly, kByLaterFlush };

// Closes the temporary, renames it over `target` and, when kFlushed, makes
// both durable. On a failure before the rename the temporary is removed
// and `target` is untouched.
void CommitTemporary(FileSystem& files, std::unique_ptr<File> temporary,
                     const std::string& target, Site base,
                     Durability durability = Durability::kFlushed);

// Closes and removes a temporary that will not be used.
void AbandonTemporary(FileSystem& files, std::unique_ptr<File> temporary,
                      const std::string& target);

// A replacement made ready and not yet made: its temporary written beside
// the file, to be renamed over it later. Gone with its temporary unless
// committed.
class PreparedReplacement {
 public:
  PreparedReplacement(FileSystem& files, const std::string& named, std::string_view contents,
                      const NewFileLike& like, Site base, std::vector<std::string>* notes);
  ~PreparedReplacement();
  PreparedReplacement(PreparedReplacement&&) noexcept;
  PreparedReplacement& operator=(PreparedReplacement&&) = delete;

  // The file it replaces (a link's target, not the link).
  const std::string& target() const { return target_; }
  bool pending() const { return file_ != nullptr; }
  void Commit(Durability durability);
  void Abandon();

 private:
  FileSystem& files_;
  std::string target_;
  Site base_;
  std::unique_ptr<File> file_;
};

// The whole replacement: inspect, create, write `contents`, commit.
void ReplaceFile(FileSystem& files, const std::string& target,
                 std::string_view contents, const NewFileLike& like,
                 Site base, std::vector<std::string>* notes,
                 Durability durability = Durability::kFlushed);

}  // namespace brackwen
