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

// Files made through it, and the group the first of them came out with,
// as the first look at it saw it.
class MadeFiles : public FileSystemWrapper {
 public:
  explicit MadeFiles(FileSystem& target) : FileSystemWrapper(target) {}

  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    const IoStatus status = FileSystemWrapper::CreateNew(path, mode, file);
    if (status.ok() && !looked_) {
      *file = std::make_unique<FirstLook>(std::move(*file), *this, DirectoryOf(path));
    }
    return status;
  }
  // True when the first file made, in `dir`, came out with `group`.
  bool Gives(const std::string& dir, const std::optional<std::uint32_t>& group) const {
    return group && firstGroup_ == group && firstDir_ == dir;
  }

 private:
  class FirstLook : public FileWrapper {
   public:
    FirstLook(std::unique_ptr<File> inner, MadeFiles& made, std::string dir)
        : FileWrapper(std::move(inner)), made_(made), dir_(std::move(dir)) {}
    IoStatus Info(FileInfo* info) override {
      const IoStatus status = inner().Info(info);
      if (status.ok() && !made_.looked_) {
        made_.firstGroup_ = info->group;
        made_.firstDir_ = dir_;
      }
      made_.looked_ = true;
      return status;
    }

   private:
    MadeFiles& made_;
    std::string dir_;
  };

  bool looked_ = false;
  std::optional<std::uint32_t> firstGroup_;
  std::string firstDir_;
};

// The game wrote `changed` since the night read it: its change is kept,
// and Roswen's pair is left as it was before the night (a file of it
// replaced already is put back).
void GiveWay(GameFiles& game, std::vector<ReadyReplacement>& ready, const std::string& changed) {
  std::vector<bool> replaced;
  for (ReadyReplacement& other : ready) {
    replaced.push_back(!other.replacement.pending());
    other.replacement.Abandon();
  }
  if (game.notes()) {
    game.notes()->push_back(changed +
                            " changed while the night ran: the game's change is kept, and "
                            "Roswen's files stay as they were before the night");
  }
  for (std::size_t k = 0; k < ready.size(); ++k) {
    if (!replaced[k]) continue;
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
}

// Replaces `next` unless the game wrote its file since the night read it.
void CommitUnlessChanged(GameFiles& game, std::vector<ReadyReplacement>& ready,
                         ReadyReplacement& next) {
  if (!next.replacement.pending()) return;  // the pair gave way already
  if (BytesOf(game.files(), next.replacement.target()) != next.found) {
    GiveWay(game, ready, next.replacement.target());
    return;
  }
  next.replacement.Commit(Durability::kByLaterFlush);
}

}  // namespace

std::vector<ReadyReplacement> PrepareReplacements(const std::vector<PlannedFile>& plan,
                                                  GameFiles& game) {
  std::vector<ReadyReplacement> ready;
  for (const PlannedFile& file : plan) {
    if (file.kind != PlannedFile::Kind::kReplaced) continue;
    ready.push_back({PreparedReplacement(game.files(), file.path, file.bytes,
                                         NewFileLike{file.group, file.mode}, kApplyReplaceBase,
                                         game.notes()),
                     file.found});
  }
  return ready;
}

void ApplyPlan(const std::vector<PlannedFile>& plan, GameFiles& game,
               std::vector<ReadyReplacement>& ready) {
  // Every mail file is made in the game's directory by the same user in
  // the same moment, so each gets the group the first got (his, or the
  // directory's when it is set-group-id): once the first had the player
  // file's group, the others are not looked at for it.
  MadeFiles made(game.files());
  GameFiles mail(made, game.paths());
  const NewFileLike like = game.newFileLike();
  mail.SetNewFileLike(like);
  mail.SetNotes(game.notes());
  std::size_t replaced = 0;
  for (const PlannedFile& file : plan) {
    switch (file.kind) {
      case PlannedFile::Kind::kAppended:
        // The end-of-file mark is looked for again on the real file: the
        // game may have appended behind it since.
        if (!file.bytes.empty()) game.AppendText(file.path, file.bytes, kApplyAppendSite);
        break;
      case PlannedFile::Kind::kCreated:
        mail.SetNewFileLike(made.Gives(DirectoryOf(file.path), like.group)
                                ? NewFileLike{std::nullopt, like.mode}
                                : like);
        mail.WriteNewMailText(file.path, file.bytes, kApplyMailSite);
        break;
      case PlannedFile::Kind::kReplaced:
        // Its bytes are durable already (the flush before the first game
        // write); the flush before the player file's rename makes the
        // rename so.
        if (++replaced < ready.size()) CommitUnlessChanged(game, ready, ready[replaced - 1]);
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
  GiveWay(game, ready, last.replacement.target());
  return false;
}

}  // namespace brackwen
