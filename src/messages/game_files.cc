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
// new lines take its place. The size is looked at again just before the
// cut: when the game appended meanwhile, its bytes follow the mark and the
// mark stays, so nothing of the game's is cut away.
void CutEndMark(File& file, const std::string& path, Site site) {
  std::uint64_t size = 0;
  CheckAt(file.Size(&size), site, "cannot measure", path);
  const std::string tail = ReadTail(file, size, path, site);
  const auto mark = tail.find(kEndOfFileMark);
  if (mark == std::string::npos) return;
  std::uint64_t now = 0;
  CheckAt(file.Size(&now), site, "cannot measure", path);
  if (now != size) return;
  CheckAt(file.Truncate(size - tail.size() + mark), site,
          "cannot cut the end-of-file mark from", path);
}

// After an append that fell short: the part that reached the file is cut
// off again when nothing was appended behind it; otherwise it stays, and
// the operator learns where.
std::string UndoShortAppend(File& file, std::uint64_t start,
                            std::size_t written) {
  if (written == 0) return "";
  FileInfo info;
  if (file.Info(&info).ok() && info.size == start + written &&
      file.Truncate(start).ok()) {
    return " (the " + std::to_string(written) + " bytes written were cut off again)";
  }
  return " (its first " + std::to_string(written) + " bytes stay at offset " +
         std::to_string(start) + ", with more behind them)";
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

GamePaths::GamePaths(std::string gameDir)
    : gameDir_(std::move(gameDir)),
      playerFile_(gameDir_ + kPlayerFileName),
      news_(gameDir_ + kNewsFileName),
      oldNews_(gameDir_ + kOldNewsFileName),
      marriage_(gameDir_ + kMarriageFileName) {}

std::string GamePaths::Mail(std::string_view playerNumber) const {
  return gameDir_ + "mail" + std::string(playerNumber) + ".dat";
}

std::string GamePaths::Directory() const { return DirectoryOf(playerFile_); }

GameFiles::GameFiles(FileSystem& files, GamePaths paths)
    : files_(files), paths_(std::move(paths)) {}

void GameFiles::AppendNewsEntry(std::string_view messageLine, Site site) {
  AppendLines(paths_.news(),
              {std::string(messageLine), std::string(kNewsSeparator)}, site);
}

void GameFiles::AppendMailEntry(std::string_view playerNumber,
                                const std::vector<std::string>& lines,
                                Site site) {
  AppendMailText(paths_.Mail(playerNumber), JoinLines(lines), site);
}

void GameFiles::AppendMailText(const std::string& path, std::string_view text, Site site) {
  if (FileExists(files_, path)) {
    AppendText(path, text, site);
    return;
  }
  WriteNewMailText(path, text, site);
}

void GameFiles::WriteNewMailText(const std::string& path, std::string_view text, Site site) {
  // Made exclusively, so what is written is a regular file of the night's
  // own, and written straight away, not closed and opened again.
  std::unique_ptr<File> file;
  const IoStatus made = files_.CreateNew(path, like_.mode, &file);
  if (!made.ok()) {
    // Only a file that appeared meanwhile is appended to instead.
    if (!FileExists(files_, path)) CheckAt(made, site, "cannot create", path);
    AppendText(path, text, site);
    return;
  }
  if (like_.group) {
    FileInfo info;
    CheckAt(file->Info(&info), site, "cannot query", path);
    if (info.group != *like_.group) {
      CheckAt(file->SetOwner(kKeepId, *like_.group), site,
              "cannot give the player file's group to", path);
    }
  }
  AppendAndClose(*file, path, text, site, true);
}

void GameFiles::AppendLines(const std::string& path,
                            const std::vector<std::string>& lines, Site site) {
  AppendText(path, JoinLines(lines), site);
}

void GameFiles::AppendText(const std::string& path, std::string_view text, Site site) {
  std::unique_ptr<File> file;
  CheckAt(files_.Open(path, OpenMode::kReadWrite, &file), site,
            "cannot open for appending", path);
  AppendAndClose(*file, path, text, site, false);
}

void GameFiles::AppendAndClose(File& file, const std::string& path,
                               std::string_view text, Site site, bool madeNow) {
  // A file made just now has no end-of-file mark to cut.
  if (!madeNow) CutEndMark(file, path, site);
  // One write at the real end: a line the game appends meanwhile lands
  // before or behind the entry, never inside it or under it.
  std::uint64_t start = 0;
  std::size_t written = 0;
  IoStatus appended = file.Append(text, &start, &written);
  if (!appended.ok()) {
    appended.detail += UndoShortAppend(file, start, written);
    // A mail file made just now stays, if empty: the game may have opened
    // it already, and a mail it wrote to a deleted file would be lost.
    file.Close();
    throw ErrorAt(appended, site, "cannot append to", path);
  }
  CheckAt(file.Close(), site, "cannot close", path);
}

}  // namespace brackwen
