/*
 * Gives each file-system call a number, asks the plan about it, and then either makes the real
 * call on the target or builds an error in its place. The path is the same throughout: a public
 * method packs the real call into a lambda, Perform decides, logs it and tells the observer, and
 * the status goes back to the caller. Files and locks that the target hands out are wrapped, so
 * their later calls come back to the same Perform and share one numbering. The wrappers keep a
 * reference to the injector, so it must outlive them.
 */
#include "support/fault_injection.h"

#include <utility>

namespace brackwen {
namespace {

// Owns the target's file and sends its calls through the injector. The path is the one the file
// was opened under and stays so after a rename, so records and predicates go on seeing the old
// name.
class InjectedFile : public File {
 public:
  InjectedFile(FaultInjectionFileSystem& files, std::unique_ptr<File> inner,
               std::string path)
      : files_(files), inner_(std::move(inner)), path_(std::move(path)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    // The cut comes before Perform, and the lambda captures n by reference, so the real read asks
    // for the smaller size. With maxReadSize 3, a request for 16 becomes 3 and a request for 2
    // stays 2; 0 sets no limit. *got is cleared first because a read that the plan fails never
    // reaches the inner file to set it.
    const std::size_t limit = files_.plan().maxReadSize;
    if (limit > 0 && n > limit) n = limit;
    return Run(FileOperation::kRead,
               [&] { return inner_->Read(buffer, n, got); });
  }

  IoStatus Write(std::string_view data) override {
    // Stays empty unless the plan wants a short write, and Perform skips an empty function. The
    // half is rounded down: 10 bytes give 5, 1 byte gives 0. Its own status is dropped, since the
    // caller gets the injected error either way.
    std::function<void()> half;
    if (files_.plan().shortWrite) {
      half = [&] { inner_->Write(data.substr(0, data.size() / 2)); };
    }
    return Run(FileOperation::kWrite, [&] { return inner_->Write(data); },
               half);
  }

  IoStatus Seek(std::uint64_t offset) override {
    return Run(FileOperation::kSeek, [&] { return inner_->Seek(offset); });
  }

  // When the plan fails this call the inner file is not asked, so *size keeps what the caller had
  // in it. The same goes for *info in Info.
  IoStatus Size(std::uint64_t* size) override {
    return Run(FileOperation::kSize, [&] { return inner_->Size(size); });
  }

  IoStatus Truncate(std::uint64_t size) override {
    return Run(FileOperation::kTruncate,
               [&] { return inner_->Truncate(size); });
  }

  IoStatus Sync() override {
    return Run(FileOperation::kSync, [&] { return inner_->Sync(); });
  }

  IoStatus Info(FileInfo* info) override {
    return Run(FileOperation::kInfo, [&] { return inner_->Info(info); });
  }

  IoStatus Append(std::string_view data, std::uint64_t* start,
                  std::size_t* written) override {
    *start = 0;
    *written = 0;
    // The half append is handed the caller's own start and written, so what the inner file reports
    // about the partial data can be read beside the injected error. Without a short write, a
    // failed append leaves both at the 0 set above.
    std::function<void()> half;
    if (files_.plan().shortWrite) {
      half = [&] { inner_->Append(data.substr(0, data.size() / 2), start, written); };
    }
    return Run(FileOperation::kAppend,
               [&] { return inner_->Append(data, start, written); }, half);
  }

  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return Run(FileOperation::kSetOwner,
               [&] { return inner_->SetOwner(owner, group); });
  }

  IoStatus SetMode(std::uint32_t mode) override {
    return Run(FileOperation::kSetMode, [&] { return inner_->SetMode(mode); });
  }

  // A close that fails still gives the handle back, as every system does.
  IoStatus Close() override {
    // Just one of the two lambdas runs, so the inner file gets one Close from each call, whether
    // or not the plan fails it.
    return Run(FileOperation::kClose, [&] { return inner_->Close(); },
               [&] { inner_->Close(); });
  }

 private:
  IoStatus Run(FileOperation operation,
               const std::function<IoStatus()>& perform,
               const std::function<void()>& whenFailed = nullptr) {
    return files_.Perform(operation, path_, perform, whenFailed);
  }

  FaultInjectionFileSystem& files_;
  std::unique_ptr<File> inner_;
  std::string path_;
};

// A lock whose note is written through the plan like any other write.
class InjectedLock : public HeldLock {
 public:
  InjectedLock(FaultInjectionFileSystem& files, std::unique_ptr<HeldLock> inner,
               std::string path)
      : files_(files), inner_(std::move(inner)), path_(std::move(path)) {}

  // The note is recorded as kWrite under the lock's path, so a predicate that picks writes by kind
  // alone picks this one too. Letting go of the lock is not an operation: inner_ is simply
  // destroyed with this object and nothing is logged.
  IoStatus WriteNote(std::string_view text) override {
    return files_.Perform(FileOperation::kWrite, path_,
                          [&] { return inner_->WriteNote(text); });
  }

 private:
  FaultInjectionFileSystem& files_;
  std::unique_ptr<HeldLock> inner_;
  std::string path_;
};

}  // namespace

// These words end up in the injected error's text and in what tests compare, so changing one
// changes expected strings such as "3 read failed". A new enumerator needs a case here, or it
// comes out as "?".
const char* OperationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen: return "open";
    case FileOperation::kCreate: return "create";
    case FileOperation::kCreateNew: return "create-new";
    case FileOperation::kDelete: return "delete";
    case FileOperation::kRename: return "rename";
    case FileOperation::kListDirectory: return "list";
    case FileOperation::kGetMode: return "get-mode";
    case FileOperation::kSyncDirectory: return "sync-directory";
    case FileOperation::kSyncFileSystems: return "sync-file-systems";
    case FileOperation::kRead: return "read";
    case FileOperation::kWrite: return "write";
    case FileOperation::kSeek: return "seek";
    case FileOperation::kSize: return "size";
    case FileOperation::kTruncate: return "truncate";
    case FileOperation::kSync: return "sync";
    case FileOperation::kClose: return "close";
    case FileOperation::kInfo: return "info";
    case FileOperation::kAppend: return "append";
    case FileOperation::kSetOwner: return "set-owner";
    case FileOperation::kSetMode: return "set-mode";
    case FileOperation::kCreateTemporary: return "create-temporary";
    case FileOperation::kLockFile: return "lock";
    case FileOperation::kDirectoryChain: return "directory-chain";
    case FileOperation::kResolveLink: return "resolve-link";
  }
  return "?";
}

FaultInjectionFileSystem::FaultInjectionFileSystem(FileSystem& target)
    : FileSystemWrapper(target) {}

FaultInjectionFileSystem::~FaultInjectionFileSystem() = default;

IoStatus FaultInjectionFileSystem::Perform(
    FileOperation operation, const std::string& path,
    const std::function<IoStatus()>& perform,
    const std::function<void()>& whenFailed) {
  // The log grows by one record for each call, so its size plus one is the next number and the
  // first call gets 1. That is why failAt 0 matches nothing. The record joins the log only after
  // the call, so a predicate that reads operationCount() sees one less than record.number.
  OperationRecord record{log_.size() + 1, operation, path};
  // The predicate is asked first, so that one that counts sees every call.
  const bool chosen = plan_.failWhen && plan_.failWhen(record);
  IoStatus result;
  if (chosen || record.number == plan_.failAt) {
    // Stays true from the first fault on; a new plan does not reset it, nor the log and its
    // numbering. whenFailed works on the inner file directly, so half a write or the release of a
    // file gets no number of its own.
    injected_ = true;
    if (whenFailed) whenFailed();
    result = IoStatus::Error(plan_.dosError,
                             std::string("injected fault: ") +
                                 OperationName(operation) + " " + path);
  } else {
    result = perform();
  }
  // Logged before the observer is called, so the observer finds this operation in operations()
  // already, and a call it makes through the injector gets the next number.
  log_.push_back(record);
  if (observer_) observer_(record, result);
  return result;
}

IoStatus FaultInjectionFileSystem::Wrap(IoStatus status,
                                        const std::string& path,
                                        std::unique_ptr<File>* file) {
  // On failure *file is left as the target or the caller had it. On success the target's file is
  // moved into the wrapper before the pointer is replaced, so it changes owner and is not closed
  // on the way.
  if (status.ok()) {
    *file = std::make_unique<InjectedFile>(*this, std::move(*file), path);
  }
  return status;
}

IoStatus FaultInjectionFileSystem::Open(const std::string& path, OpenMode mode,
                                        std::unique_ptr<File>* file) {
  // Perform is an argument here, so it has finished and filled *file before Wrap looks at it. The
  // other three methods that open or create a file rely on the same order.
  return Wrap(Perform(FileOperation::kOpen, path,
                      [&] { return target().Open(path, mode, file); }),
              path, file);
}

IoStatus FaultInjectionFileSystem::Create(const std::string& path,
                                          std::unique_ptr<File>* file) {
  return Wrap(Perform(FileOperation::kCreate, path,
                      [&] { return target().Create(path, file); }),
              path, file);
}

IoStatus FaultInjectionFileSystem::CreateNew(const std::string& path,
                                             std::uint32_t mode,
                                             std::unique_ptr<File>* file) {
  return Wrap(Perform(FileOperation::kCreateNew, path,
                      [&] { return target().CreateNew(path, mode, file); }),
              path, file);
}

IoStatus FaultInjectionFileSystem::CreateTemporary(
    const std::string& path, std::uint32_t mode, std::unique_ptr<File>* file) {
  return Wrap(Perform(FileOperation::kCreateTemporary, path,
                      [&] { return target().CreateTemporary(path, mode, file); }),
              path, file);
}

IoStatus FaultInjectionFileSystem::Delete(const std::string& path) {
  return Perform(FileOperation::kDelete, path,
                 [&] { return target().Delete(path); });
}

IoStatus FaultInjectionFileSystem::Rename(const std::string& from,
                                          const std::string& to) {
  // A rename is one operation with both names in its path, as in "a.txt -> b.txt". A predicate
  // that compares the path has to look for this joined form.
  return Perform(FileOperation::kRename, from + " -> " + to,
                 [&] { return target().Rename(from, to); });
}

IoStatus FaultInjectionFileSystem::ListDirectory(
    const std::string& dir, std::vector<std::string>* names) {
  // An injected failure never reaches the target, so *names is left untouched; the same holds for
  // the results of GetMode, DirectoryChain and ResolveLink.
  return Perform(FileOperation::kListDirectory, dir,
                 [&] { return target().ListDirectory(dir, names); });
}

IoStatus FaultInjectionFileSystem::GetMode(const std::string& path,
                                           std::uint32_t* mode) {
  return Perform(FileOperation::kGetMode, path,
                 [&] { return target().GetMode(path, mode); });
}

IoStatus FaultInjectionFileSystem::SyncDirectory(const std::string& dir) {
  return Perform(FileOperation::kSyncDirectory, dir,
                 [&] { return target().SyncDirectory(dir); });
}

IoStatus FaultInjectionFileSystem::SyncFileSystems(const std::vector<std::string>& paths) {
  // One call counts as one operation however many paths it has, and only the first path is
  // recorded, or an empty one for an empty list.
  return Perform(FileOperation::kSyncFileSystems, paths.empty() ? "" : paths.front(),
                 [&] { return target().SyncFileSystems(paths); });
}

// ---- Locks and directory owners ----

IoStatus FaultInjectionFileSystem::LockFile(const std::string& path,
                                            LockKind kind,
                                            LockAttempt* attempt) {
  const IoStatus status = Perform(FileOperation::kLockFile, path,
                 [&] { return target().LockFile(path, kind, attempt); });
  // The status alone does not say that a lock was obtained, so held is tested as well. Wrapping an
  // empty one would make a held lock out of nothing, and WriteNote would then go through a null
  // pointer.
  if (status.ok() && attempt->held) {
    attempt->held = std::make_unique<InjectedLock>(*this, std::move(attempt->held), path);
  }
  return status;
}

IoStatus FaultInjectionFileSystem::DirectoryChain(
    const std::string& dir, std::vector<DirectoryOwner>* chain) {
  return Perform(FileOperation::kDirectoryChain, dir,
                 [&] { return target().DirectoryChain(dir, chain); });
}

IoStatus FaultInjectionFileSystem::ResolveLink(const std::string& path,
                                               std::string* target) {
  return Perform(FileOperation::kResolveLink, path, [&] {
    // The parameter named target hides the target() method here, so the call goes through the base
    // class instead of target().ResolveLink as elsewhere.
    return FileSystemWrapper::ResolveLink(path, target);
  });
}

}  // namespace brackwen
