#include "platform/dos_names.h"

#include <vector>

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

}  // namespace

std::string DosNameFileSystem::Resolve(const std::string& path) {
  const std::string base = BaseNameOf(path);
  if (base.empty() || target().Stat(path) != EntryKind::kMissing) return path;
  std::vector<std::string> names;
  if (!target().ListDirectory(DirectoryOf(path), &names).ok()) return path;
  // Listings come sorted, so the choice among several matches is stable.
  for (const std::string& name : names) {
    if (EqualIgnoringCase(name, base)) {
      return path.substr(0, path.size() - base.size()) + name;
    }
  }
  return path;
}

EntryKind DosNameFileSystem::Stat(const std::string& path) {
  return target().Stat(Resolve(path));
}

IoStatus DosNameFileSystem::Open(const std::string& path, OpenMode mode,
                                 std::unique_ptr<File>* file) {
  return target().Open(Resolve(path), mode, file);
}

IoStatus DosNameFileSystem::Create(const std::string& path,
                                   std::unique_ptr<File>* file) {
  return target().Create(Resolve(path), file);
}

IoStatus DosNameFileSystem::Delete(const std::string& path) {
  return target().Delete(Resolve(path));
}

IoStatus DosNameFileSystem::Rename(const std::string& from,
                                   const std::string& to) {
  return target().Rename(Resolve(from), Resolve(to));
}

IoStatus DosNameFileSystem::GetMode(const std::string& path,
                                    std::uint32_t* mode) {
  return target().GetMode(Resolve(path), mode);
}

}  // namespace brackwen
