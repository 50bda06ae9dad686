#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brackwen {

// A night's writes, worked out before any of them is made.
struct PlannedFile {
  enum class Kind {
    kAppended,  // an existing file: its bytes up to `keep`, then `bytes`
    kCreated,   // made new (exclusively): `bytes` is all it holds
    kReplaced,  // replaced whole by a rename: `bytes` is all it holds
  };
  Kind kind = Kind::kAppended;
  std::string path;        // as the night named it
  std::uint64_t keep = 0;  // kAppended: the real bytes kept (short of a cut mark)
  bool cut = false;        // kAppended: the night cut the file at `keep`
  std::string bytes;
  std::uint32_t mode = 0644;              // kCreated, kReplaced
  std::optional<std::uint32_t> owner;     // kReplaced: what the temporary was given
  std::optional<std::uint32_t> group;
  // kReplaced: the real file's bytes as the night first replaced it, what
  // its new bytes were worked out from; none when there was no file.
  std::optional<std::string> found;
};

// A file system that reads through to another one and holds every write
// instead of making it: appended lines as the tail behind the real bytes
// (never a copy of the real file), created and replaced files whole. The
// night's own later reads see what it planned. An open for writing is
// tried on the real file (and closed unwritten), so a file the night could
// not write fails here with the same error; a creation is judged by the
// directory and what stands at the name.
//
// Locks, links and the removal of a killed night's temporaries go through:
// they are not the game's files.
class PlanFileSystem : public FileSystemWrapper {
 public:
  explicit PlanFileSystem(FileSystem& target);
  // Holds a plan already worked out, so that reads see what it would write.
  PlanFileSystem(FileSystem& target, const std::vector<PlannedFile>& planned);
  ~PlanFileSystem() override;

  // The files the night would write, in the order it first wrote them.
  std::vector<PlannedFile> Planned() const;

  EntryKind Stat(const std::string& path) override;
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;
  IoStatus Delete(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus ListDirectory(const std::string& dir,
                         std::vector<std::string>* names) override;
  IoStatus GetMode(const std::string& path, std::uint32_t* mode) override;
  IoStatus SyncDirectory(const std::string& dir) override;
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override;

  // What the held files share with their handles.
  struct Held;

 private:
  enum class Directory { kWritable, kReadOnly, kMissing };

  Held* Find(const std::string& key);
  Held& Add(const std::string& key, PlannedFile::Kind kind, const std::string& path);
  IoStatus CheckCreatable(const std::string& path);
  Directory JudgeDirectory(const std::string& dir);
  bool HoldsALinkToNothing(const std::string& dir, const std::string& path);
  bool ListedWithout(const std::string& path) const;
  IoStatus ReadReal(const std::string& path, std::optional<std::string>* found);

  std::map<std::string, std::shared_ptr<Held>> files_;        // by normal path
  std::map<std::string, std::shared_ptr<Held>> temporaries_;  // not renamed yet
  std::vector<std::string> order_;
  std::map<std::string, Directory> directories_;  // by the name it was judged under
  std::map<std::string, std::set<std::string>> listed_;  // its names then, in lower case
  std::set<std::string> listedWhole_;  // those whose listing was read to its end
  std::string lastMissing_;  // the name the last Stat found missing, till a creation uses it
};

}  // namespace brackwen
