#include "platform/dos_names.h"

#include <algorithm>

namespace brackwen {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool NotFound(const IoStatus& status) {
  return status.dosError == dos_error::kFileNotFound;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

const std::vector<std::string>* DosNameFileSystem::Listing(
    const std::string& dir) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) {
    std::vector<std::string> names;
    if (!target().ListDirectory(dir, &names).ok()) return nullptr;
    std::sort(names.begin(), names.end());
    it = listings_.emplace(dir, std::move(names)).first;
  }
  return &it->second;
}

void DosNameFileSystem::NoteAdded(const std::string& path) {
  auto it = listings_.find(DirectoryOf(path));
  if (it == listings_.end()) return;
  const std::string base = BaseNameOf(path);
  auto& names = it->second;
  const auto at = std::lower_bound(names.begin(), names.end(), base);
  if (at == names.end() || *at != base) names.insert(at, base);
}

void DosNameFileSystem::NoteRemoved(const std::string& path) {
  auto it = listings_.find(DirectoryOf(path));
  if (it == listings_.end()) return;
  const std::string base = BaseNameOf(path);
  auto& names = it->second;
  const auto at = std::lower_bound(names.begin(), names.end(), base);
  if (at != names.end() && *at == base) names.erase(at);
}

std::string DosNameFileSystem::OtherCase(const std::string& path) {
  const std::string base = BaseNameOf(path);
  if (base.empty()) return "";
  const std::vector<std::string>* names = Listing(DirectoryOf(path));
  if (names == nullptr) return "";
  // Listings are sorted, so the choice among several matches is stable.
  for (const std::string& name : *names) {
    if (name != base && EqualIgnoringCase(name, base)) {
      return path.substr(0, path.size() - base.size()) + name;
    }
  }
  return "";
}

// Told by the directory's one listing, kept up to date with what passes
// through here, so that naming many files costs no call a name.
std::string DosNameFileSystem::Resolve(const std::string& path) {
  const std::string base = BaseNameOf(path);
  const std::vector<std::string>* names = base.empty() ? nullptr : Listing(DirectoryOf(path));
  if (names == nullptr) {
    if (target().Stat(path) != EntryKind::kMissing) return path;
  } else if (std::binary_search(names->begin(), names->end(), base)) {
    return path;
  }
  const std::string other = OtherCase(path);
  return other.empty() ? path : other;
}

EntryKind DosNameFileSystem::Stat(const std::string& path) {
  const EntryKind kind = target().Stat(path);
  if (kind != EntryKind::kMissing) return kind;
  const std::string other = OtherCase(path);
  return other.empty() ? EntryKind::kMissing : target().Stat(other);
}

IoStatus DosNameFileSystem::Identify(const std::string& path, FileIdentity* identity) {
  return target().Identify(Resolve(path), identity);
}

IoStatus DosNameFileSystem::Open(const std::string& path, OpenMode mode,
                                 std::unique_ptr<File>* file) {
  const IoStatus status = target().Open(path, mode, file);
  if (!NotFound(status)) return status;
  const std::string other = OtherCase(path);
  return other.empty() ? status : target().Open(other, mode, file);
}

IoStatus DosNameFileSystem::Create(const std::string& path,
                                   std::unique_ptr<File>* file) {
  const std::string name = Resolve(path);
  const IoStatus status = target().Create(name, file);
  if (status.ok()) NoteAdded(name);
  return status;
}

IoStatus DosNameFileSystem::CreateNew(const std::string& path,
                                      std::uint32_t mode,
                                      std::unique_ptr<File>* file) {
  // The name under another case is the same file to the game.
  if (const std::string other = OtherCase(path); !other.empty()) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot create " + path + ": it exists as " + other);
  }
  const IoStatus status = target().CreateNew(path, mode, file);
  if (status.ok()) NoteAdded(path);
  return status;
}

IoStatus DosNameFileSystem::CreateTemporary(const std::string& path,
                                           std::uint32_t mode,
                                           std::unique_ptr<File>* file) {
  const IoStatus status = target().CreateTemporary(path, mode, file);
  if (status.ok()) NoteAdded(path);
  return status;
}

IoStatus DosNameFileSystem::Delete(const std::string& path) {
  std::string name = path;
  IoStatus status = target().Delete(name);
  if (NotFound(status)) {
    const std::string other = OtherCase(path);
    if (!other.empty()) status = target().Delete(name = other);
  }
  if (status.ok()) NoteRemoved(name);
  return status;
}

IoStatus DosNameFileSystem::Rename(const std::string& from,
                                   const std::string& to) {
  const std::string source = Resolve(from);
  const std::string destination = Resolve(to);
  const IoStatus status = target().Rename(source, destination);
  if (status.ok()) {
    NoteRemoved(source);
    NoteAdded(destination);
  }
  return status;
}

IoStatus DosNameFileSystem::GetMode(const std::string& path,
                                    std::uint32_t* mode) {
  const IoStatus status = target().GetMode(path, mode);
  if (!NotFound(status)) return status;
  const std::string other = OtherCase(path);
  return other.empty() ? status : target().GetMode(other, mode);
}

bool DosNameFileSystem::CanWrite(const std::string& path) {
  return target().CanWrite(Resolve(path));
}

// ---- Locks and directory owners ----

IoStatus DosNameFileSystem::LockFile(const std::string& path, LockKind kind,
                                     LockAttempt* attempt) {
  const std::string dir = DirectoryOf(path);
  if (dir.empty()) return target().LockFile(path, kind, attempt);
  const std::string resolved = Resolve(dir);
  return target().LockFile(resolved + (resolved.back() == '/' ? "" : "/") + BaseNameOf(path),
                           kind, attempt);
}

IoStatus DosNameFileSystem::DirectoryChain(const std::string& dir,
                                           std::vector<DirectoryOwner>* chain) {
  return target().DirectoryChain(dir.empty() ? dir : Resolve(dir), chain);
}

IoStatus DosNameFileSystem::ResolveLink(const std::string& path, std::string* resolved) {
  return target().ResolveLink(Resolve(path), resolved);
}

}  // namespace brackwen
