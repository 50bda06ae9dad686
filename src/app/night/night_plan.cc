#include "app/night/night_plan.h"

#include <memory>
#include <utility>

namespace brackwen {
namespace {

// Where the apply's steps report; a replacement's count up from its base.
constexpr Site kApplyAppendSite{segment::kApp, 0x0120};
constexpr Site kApplyMailSite{segment::kApp, 0x0121};
constexpr Site kApplyReplaceBase{segment::kApp, 0x0128};
constexpr Site kGiveWayBase{segment::kApp, 0x0130};
constexpr Site kLookAgainSite{segment::kApp, 0x0138};

// A small file's bytes (a number file), none when it is missing.
std::optional<std::string> BytesOf(FileSystem& files, const std::string& path) {
  if (files.Stat(path) == EntryKind::kMissing) return std::nullopt;
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kLookAgainSite, "cannot open", path);
  std::string bytes;
  const IoStatus read = ReadToEnd(*file, &bytes);
  const IoStatus closed = file->Close();
  CheckAt(read, kLookAgainSite, "cannot read", path);
  CheckAt(closed, kLookAgainSite, "cannot close", path);
  return bytes;
}

}  // namespace

std::vector<ReadyReplacement> PrepareReplacements(const std::vector<PlannedFile>& plan,
                                                  GameFiles& game) {
  std::vector<ReadyReplacement> ready;
  for (const PlannedFile& file : plan) {
    if (file.kind != PlannedFile::Kind::kReplaced) continue;
    std::optional<std::string> found = BytesOf(game.files(), file.path);
    ready.push_back({PreparedReplacement(game.files(), file.path, file.bytes,
                                         NewFileLike{file.group, file.mode}, kApplyReplaceBase,
                                         game.notes()),
                     std::move(found)});
  }
  return ready;
}

void ApplyPlan(const std::vector<PlannedFile>& plan, GameFiles& game,
               std::vector<ReadyReplacement>& ready) {
  std::size_t replaced = 0;
  for (const PlannedFile& file : plan) {
    switch (file.kind) {
      case PlannedFile::Kind::kAppended:
        // The end-of-file mark is looked for again on the real file: the
        // game may have appended behind it since.
        if (!file.bytes.empty()) game.AppendText(file.path, file.bytes, kApplyAppendSite);
        break;
      case PlannedFile::Kind::kCreated:
        game.WriteNewMailText(file.path, file.bytes, kApplyMailSite);
        break;
      case PlannedFile::Kind::kReplaced:
        // Its bytes are durable already (the flush before the first game
        // write); the flush before the player file's rename makes the
        // rename so.
        if (++replaced < ready.size()) {
          ready[replaced - 1].replacement.Commit(Durability::kByLaterFlush);
        }
        break;
    }
  }
}

bool LastReplacement(GameFiles& game, std::vector<ReadyReplacement>& ready) {
  if (ready.empty() || !ready.back().replacement.pending()) return true;
  ReadyReplacement& last = ready.back();
  if (BytesOf(game.files(), last.replacement.target()) == last.found) {
    last.replacement.Commit(Durability::kByLaterFlush);
    return true;
  }
  last.replacement.Abandon();
  if (game.notes()) {
    game.notes()->push_back(last.replacement.target() +
                            " changed while the night ran: the game's change is kept, and "
                            "Roswen's files stay as they were before the night");
  }
  for (std::size_t k = 0; k + 1 < ready.size(); ++k) {
    const ReadyReplacement& other = ready[k];
    const std::string& path = other.replacement.target();
    if (other.found) {
      ReplaceFile(game.files(), path, *other.found, NewFileLike{}, kGiveWayBase, game.notes());
    } else {
      CheckAt(game.files().Delete(path), kGiveWayBase, "cannot remove", path);
      CheckAt(game.files().SyncDirectory(DirectoryOf(path)), kGiveWayBase,
              "cannot flush the directory of", path);
    }
  }
  return false;
}

}  // namespace brackwen
