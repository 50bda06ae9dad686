#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace brackwen {

// Every operation that can fail. Stat is left out: it never fails.
enum class FileOperation {
  kOpen,
  kCreate,
  kCreateNew,
  kDelete,
  kRename,
  kListDirectory,
  kGetMode,
  kSyncDirectory,
  kRead,
  kWrite,
  kSeek,
  kSize,
  kTruncate,
  kSync,
  kClose,
  // Shared files.
  kInfo,
  kAppend,
  kSetOwner,
  kSetMode,
  kCreateTemporary,
  // Locks and directory owners.
  kLockFile,
  kDirectoryChain,
  kResolveLink,
  kSyncFileSystems,
};

// "open", "write", ... for logs and test names.
const char* OperationName(FileOperation operation);

// One operation as the injector saw it, numbered from 1 in call order.
struct OperationRecord {
  std::uint64_t number = 0;
  FileOperation operation = FileOperation::kOpen;
  std::string path;
};

// Which operations to fail, and how.
struct FaultPlan {
  std::uint64_t failAt = 0;  // the operation's number; 0 fails nothing
  std::uint16_t dosError = dos_error::kWriteFault;
  // For a write or an append: half of the data reaches the file before the failure, as
  // on a disk that fills up in the middle of it.
  bool shortWrite = false;
  // When above 0, every read hands back at most this many bytes, as a
  // pipe or a network file may; the contract allows it.
  std::size_t maxReadSize = 0;
  // When set, also fails every operation for which it answers true: "every
  // write", "the rename", "the third write on this file", where the number
  // is not known in advance. Asked once for each operation, in call order,
  // before it happens.
  std::function<bool(const OperationRecord&)> failWhen = nullptr;
};

// Counts the file operations of whatever runs on top of it and fails the
// ones that the plan names, without passing them on (a short write passes
// on half). Observers see every operation, the failed one included, after it
// happened; a test can snapshot the world there, or end the process.
class FaultInjectionFileSystem : public FileSystemWrapper {
 public:
  using Observer =
      std::function<void(const OperationRecord&, const IoStatus& result)>;

  explicit FaultInjectionFileSystem(FileSystem& target);
  ~FaultInjectionFileSystem() override;

  void SetPlan(const FaultPlan& plan) { plan_ = plan; }
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  std::uint64_t operationCount() const { return log_.size(); }
  bool faultInjected() const { return injected_; }
  const std::vector<OperationRecord>& operations() const { return log_; }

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
  IoStatus CreateTemporary(const std::string& path, std::uint32_t mode,
                           std::unique_ptr<File>* file) override;

  // ---- Locks and directory owners ----
  IoStatus LockFile(const std::string& path, LockKind kind,
                    LockAttempt* attempt) override;
  IoStatus DirectoryChain(const std::string& dir,
                          std::vector<DirectoryOwner>* chain) override;
  IoStatus ResolveLink(const std::string& path, std::string* target) override;

  // Runs one operation through the plan: `perform` is the real call;
  // `whenFailed`, if given, is what still happens to an operation that the
  // plan fails (half a short write; the release of a file whose close
  // fails). Used by the wrapped files too.
  IoStatus Perform(FileOperation operation, const std::string& path,
                   const std::function<IoStatus()>& perform,
                   const std::function<void()>& whenFailed = nullptr);
  const FaultPlan& plan() const { return plan_; }

 private:
  // Wraps a file that the target opened, so that its operations count.
  IoStatus Wrap(IoStatus status, const std::string& path,
                std::unique_ptr<File>* file);

  FaultPlan plan_;
  Observer observer_;
  bool injected_ = false;
  std::vector<OperationRecord> log_;
};

}  // namespace brackwen
