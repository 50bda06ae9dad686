#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace brackwen {

// The DOS file system's letter case: ASCII only, as its names are.
std::string AsciiLower(std::string_view text);

// Lets the lower-case names the program uses find the game's files under
// any letter case, as DOS would. A name that exists as written is used as
// written; otherwise a case-insensitive match in the same directory; a file
// that exists under no case is created under the name as written.
//
// A night creates hundreds of mail files, so each directory is listed once
// and the listing kept up to date with what passes through here.
class DosNameFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // The name under which `path` exists, or `path` itself.
  std::string Resolve(const std::string& path);

  EntryKind Stat(const std::string& path) override;
  IoStatus Identify(const std::string& path, FileIdentity* identity) override;
  IoStatus Open(const std::string& path, OpenMode mode,
                std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path,
                  std::unique_ptr<File>* file) override;
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override;
  IoStatus Delete(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus GetMode(const std::string& path, std::uint32_t* mode) override;
  bool CanWrite(const std::string& path) override;
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;

  // ---- Locks and directory owners ----
  // The game's directory may be spelt in any case too; a lock file's own
  // name is the program's and is used as written.
  IoStatus LockFile(const std::string& path, LockKind kind,
                    LockAttempt* attempt) override;
  IoStatus DirectoryChain(const std::string& dir,
                          std::vector<DirectoryOwner>* chain) override;
  IoStatus ResolveLink(const std::string& path, std::string* target) override;

 private:
  // Another spelling of a missing `path` found in its directory, or "".
  std::string OtherCase(const std::string& path);
  const std::vector<std::string>* Listing(const std::string& dir);
  void NoteAdded(const std::string& path);
  void NoteRemoved(const std::string& path);

  std::map<std::string, std::vector<std::string>> listings_;
};

}  // namespace brackwen
