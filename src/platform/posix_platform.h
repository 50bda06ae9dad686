#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace brackwen {

// The real file system of the machine; relative paths count from the
// current directory.
class PosixFileSystem : public FileSystem {
 public:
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
  IoStatus ListDirectory(const std::string& dir,
                         std::vector<std::string>* names) override;
  IoStatus GetMode(const std::string& path, std::uint32_t* mode) override;
  IoStatus SyncDirectory(const std::string& dir) override;
  IoStatus SyncFileSystems(const std::vector<std::string>& paths) override;
  IoStatus ChangeDirectory(const std::string& dir) override;
  std::string FullPath(const std::string& path) override;
  bool CanWrite(const std::string& path) override;

  // --- Shared files -------------------------------------------------------
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;
  // --- end of shared files ------------------------------------------------

  // ---- Locks and directory owners ----
  IoStatus LockFile(const std::string& path, LockKind kind,
                    LockAttempt* attempt) override;
  IoStatus DirectoryChain(const std::string& dir,
                          std::vector<DirectoryOwner>* chain) override;
  IoStatus ResolveLink(const std::string& path, std::string* target) override;
};

// Standard output and standard error.
// Off a terminal, standard output waits and goes out in one write when
// its room is full, before anything on standard error (so the two keep
// their order where they meet), when the run asks what was lost, at the
// end, and on a stopping signal; on a terminal each text goes at once.
class StdConsole : public Console {
 public:
  StdConsole();
  ~StdConsole() override;
  StdConsole(const StdConsole&) = delete;
  StdConsole& operator=(const StdConsole&) = delete;
  bool IsTerminal() const override { return terminal_; }
  bool UsesColour() const override { return colour_; }
  bool IsUtf8() const override { return utf8_; }
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
  void ResetOnStop(std::string_view bytes) override;
  std::string OutputLost() const override;
  void WriteLog(std::string_view line) override;

 private:
  void WriteWaiting() const;

  bool terminal_;
  bool colour_;
  bool utf8_;
  bool waits_;  // standard output is no terminal
  mutable std::string outputLost_;
  bool errorLost_ = false;
};

class SystemClock : public Clock {
 public:
  CalendarDate Today() override;
  std::uint32_t SeedEntropy() override;
  std::string LocalTimeText(std::int64_t seconds) override;
};

// Maps an errno value of a failed open, create, delete or rename of `path`
// to its DOS error number.
std::uint16_t DosErrorForOpen(int error, const std::string& path);

}  // namespace brackwen
