#include "messages/game_files.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "messages/dos_text.h"

namespace brackwen {
namespace {

constexpr std::uint64_t kEndMarkWindow = 128;

// Reads the last bytes of the file, at most kEndMarkWindow of them.
std::string ReadTail(File& file, std::uint64_t size, const std::string& path,
                     Site site) {
  const std::uint64_t start = size - std::min(size, kEndMarkWindow);
  CheckAt(file.Seek(start), site, "cannot seek in", path);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  std::size_t done = 0;
  while (done < tail.size()) {
    std::size_t got = 0;
    CheckAt(file.Read(tail.data() + done, tail.size() - done, &got), site,
              "cannot read the end of", path);
    if (got == 0) break;
    done += got;
  }
  tail.resize(done);
  return tail;
}

// A DOS end-of-file mark near the end would hide whatever follows it, so
// new lines take its place. Returns where the new lines go.
std::uint64_t CutEndMark(File& file, const std::string& path, Site site) {
  std::uint64_t size = 0;
  CheckAt(file.Size(&size), site, "cannot measure", path);
  const std::string tail = ReadTail(file, size, path, site);
  const auto mark = tail.find(kEndOfFileMark);
  if (mark == std::string::npos) return size;
  const std::uint64_t end = size - tail.size() + mark;
  CheckAt(file.Truncate(end), site, "cannot cut the end-of-file mark from",
            path);
  return end;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

bool FileExists(FileSystem& files, const std::string& path) {
  if (path.empty()) return false;
  // A device, FIFO or socket exists too; it is never opened, so the step
  // that needs it fails instead of creating over it.
  const EntryKind kind = files.Stat(path);
  return kind == EntryKind::kFile || kind == EntryKind::kOther;
}

GameFiles::GameFiles(FileSystem& files, std::string gameDir)
    : files_(files), gameDir_(std::move(gameDir)) {}

std::string GameFiles::GamePath(std::string_view bareName) const {
  return gameDir_ + std::string(bareName);
}

std::string GameFiles::NewsPath() const { return GamePath("lognow.txt"); }

std::string GameFiles::MailPath(std::string_view playerNumber) const {
  return GamePath("mail" + std::string(playerNumber) + ".dat");
}

void GameFiles::AppendNewsEntry(std::string_view messageLine, Site site) {
  AppendLines(NewsPath(),
              {std::string(messageLine), std::string(kNewsSeparator)}, site);
}

void GameFiles::AppendMailEntry(std::string_view playerNumber,
                                const std::vector<std::string>& lines,
                                Site site) {
  const std::string path = MailPath(playerNumber);
  if (FileExists(files_, path)) {
    AppendLines(path, lines, site);
    return;
  }
  // Most mail files are new tonight: the file just made is written
  // straight away, not closed and opened again.
  std::unique_ptr<File> file;
  CheckAt(files_.Create(path, &file), site, "cannot create", path);
  CheckAt(file->Write(JoinLines(lines)), site, "cannot append to", path);
  CheckAt(file->Close(), site, "cannot close", path);
}

void GameFiles::AppendLines(const std::string& path,
                            const std::vector<std::string>& lines, Site site) {
  std::unique_ptr<File> file;
  CheckAt(files_.Open(path, OpenMode::kReadWrite, &file), site,
            "cannot open for appending", path);
  AppendAndClose(*file, path, lines, site);
}

void GameFiles::AppendAndClose(File& file, const std::string& path,
                               const std::vector<std::string>& lines,
                               Site site) {
  const std::uint64_t end = CutEndMark(file, path, site);
  CheckAt(file.Seek(end), site, "cannot seek in", path);
  CheckAt(file.Write(JoinLines(lines)), site, "cannot append to", path);
  CheckAt(file.Close(), site, "cannot close", path);
}

void GameFiles::CreateEmpty(const std::string& path, Site site) {
  std::unique_ptr<File> file;
  CheckAt(files_.Create(path, &file), site, "cannot create", path);
  CheckAt(file->Close(), site, "cannot close", path);
}

}  // namespace brackwen
