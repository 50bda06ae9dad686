/*
 * Lets a run read and write files as usual while its writes collect in memory as PlannedFile
 * records. Open, CreateNew and CreateTemporary hand out handles that share a Held record with the
 * maps here, so what one handle writes shows at once in later reads, sizes and the plan. A
 * temporary enters the plan only when Rename moves its record from temporaries_ to files_.
 * Creations lean on state gathered earlier: JudgeDirectory caches a directory's verdict and
 * listing, and Stat leaves its last missing name for the next creation.
 */
#include "platform/plan_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/overlay_file_system.h"
#include "platform/replace_file.h"

namespace brackwen {

// Owned jointly by the maps and the open handles through shared_ptr, so a handle keeps working on
// the same record after Rename has moved it or Delete has dropped it.
struct PlanFileSystem::Held {
  PlannedFile plan;
};

namespace {

// What a held file says of an owner or group it was never given: no one,
// so a step that wants one always asks for it.
constexpr std::uint32_t kNoOne = 0xFFFFFFFEu;

// `what` has to read well between "cannot" and the path, as in "write over the old bytes of".
IoStatus NotPlanned(const std::string& what, const std::string& path) {
  return IoStatus::Error(dos_error::kAccessDenied,
                         "cannot " + what + " " + path + ": not a write a night makes");
}

// `data` over `bytes` from `at`, the gap before it filled with zeros.
void PutAt(std::string* bytes, std::size_t at, std::string_view data) {
  // Growing first makes the replace below swap equal lengths, so nothing behind it shifts. With
  // "ab", `at` 4 and "xy" the size goes from 2 to 6 with two zeros between; `at` 1 over "abcd"
  // gives "axyd".
  if (bytes->size() < at + data.size()) bytes->resize(at + data.size(), '\0');
  bytes->replace(at, data.size(), data);
}

// A file held whole: created, replaced, or a temporary.
class HeldFile : public File {
 public:
  // Each handle has its own position but shares the bytes, so two handles on one file see each
  // other's writes.
  explicit HeldFile(std::shared_ptr<PlanFileSystem::Held> held) : held_(std::move(held)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    const std::string& bytes = held_->plan.bytes;
    // Seek and Truncate may leave the position past the end. The clamp keeps the subtraction below
    // from wrapping: position 10 in a 4-byte file gives `at` 4 and *got 0, the end of the file.
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(position_, bytes.size()));
    *got = std::min(n, bytes.size() - at);
    if (*got > 0) std::memcpy(buffer, bytes.data() + at, *got);
    position_ += *got;
    return IoStatus::Ok();
  }
  IoStatus Write(std::string_view data) override {
    PutAt(&held_->plan.bytes, static_cast<std::size_t>(position_), data);
    position_ += data.size();
    return IoStatus::Ok();
  }
  IoStatus Seek(std::uint64_t offset) override {
    position_ = offset;
    return IoStatus::Ok();
  }
  IoStatus Size(std::uint64_t* size) override {
    *size = held_->plan.bytes.size();
    return IoStatus::Ok();
  }
  IoStatus Truncate(std::uint64_t size) override {
    // The position stays put; a later Write beyond the new end fills the gap with zeros through
    // PutAt.
    held_->plan.bytes.resize(static_cast<std::size_t>(size), '\0');
    return IoStatus::Ok();
  }
  IoStatus Sync() override { return IoStatus::Ok(); }
  IoStatus Close() override { return IoStatus::Ok(); }
  IoStatus Info(FileInfo* info) override {
    // The initialiser is positional, so it must follow the order of FileInfo's fields.
    const PlannedFile& plan = held_->plan;
    *info = FileInfo{EntryKind::kFile, plan.owner.value_or(kNoOne), plan.group.value_or(kNoOne),
                     plan.mode, 1, plan.bytes.size(), 0};
    return IoStatus::Ok();
  }
  // Goes to the end wherever the position stands, and leaves the position alone. *start has to be
  // taken before the bytes grow.
  IoStatus Append(std::string_view data, std::uint64_t* start, std::size_t* written) override {
    *start = held_->plan.bytes.size();
    held_->plan.bytes.append(data);
    *written = data.size();
    return IoStatus::Ok();
  }
  IoStatus SetOwner(std::uint32_t owner, std::uint32_t group) override {
    // A kept id leaves the optional as it was, so the plan can tell "never given" from a real id.
    if (owner != kKeepId) held_->plan.owner = owner;
    if (group != kKeepId) held_->plan.group = group;
    return IoStatus::Ok();
  }
  IoStatus SetMode(std::uint32_t mode) override {
    held_->plan.mode = mode;
    return IoStatus::Ok();
  }

 private:
  std::shared_ptr<PlanFileSystem::Held> held_;
  std::uint64_t position_ = 0;
};

// An existing file appended to: its real bytes up to the kept length, then
// the held tail.
class AppendedFile : public File {
 public:
  AppendedFile(std::unique_ptr<File> real, std::shared_ptr<PlanFileSystem::Held> held)
      : real_(std::move(real)), held_(std::move(held)) {}

  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    const PlannedFile& plan = held_->plan;
    *got = 0;
    // A read stops at the border between real and held bytes. With keep 100, position 90 and n 50
    // it asks the real file for 10 bytes; the next call starts on the tail. Callers must therefore
    // take a short read as normal and go on until *got is 0.
    if (position_ < plan.keep) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, plan.keep - position_));
      IoStatus status = real_->Seek(position_);
      if (status.ok()) status = real_->Read(buffer, want, got);
      // Moves on by what arrived even when the read failed, so the position matches the bytes
      // handed over.
      position_ += *got;
      return status;
    }
    const std::uint64_t at = position_ - plan.keep;
    if (at >= plan.bytes.size()) return IoStatus::Ok();
    *got = std::min(n, plan.bytes.size() - static_cast<std::size_t>(at));
    std::memcpy(buffer, plan.bytes.data() + at, *got);
    position_ += *got;
    return IoStatus::Ok();
  }
  IoStatus Write(std::string_view data) override {
    PlannedFile& plan = held_->plan;
    // Only the tail is held, so bytes below `keep` have nowhere to go. A write at exactly `keep`
    // lands at offset 0 of the tail.
    if (position_ < plan.keep) return NotPlanned("write over the old bytes of", plan.path);
    PutAt(&plan.bytes, static_cast<std::size_t>(position_ - plan.keep), data);
    position_ += data.size();
    return IoStatus::Ok();
  }
  IoStatus Seek(std::uint64_t offset) override {
    position_ = offset;
    return IoStatus::Ok();
  }
  IoStatus Size(std::uint64_t* size) override {
    *size = held_->plan.keep + held_->plan.bytes.size();
    return IoStatus::Ok();
  }
  IoStatus Truncate(std::uint64_t size) override {
    PlannedFile& plan = held_->plan;
    // With keep 100 and a 20-byte tail, a cut to 110 leaves 10 tail bytes, while a cut to 60 drops
    // the tail and lowers keep to 60. `cut` is then the only sign that real bytes are to go, and
    // it stays set whatever is written afterwards.
    if (size < plan.keep) {
      plan.keep = size;
      plan.cut = true;
      plan.bytes.clear();
    } else {
      plan.bytes.resize(static_cast<std::size_t>(size - plan.keep), '\0');
    }
    return IoStatus::Ok();
  }
  IoStatus Sync() override { return IoStatus::Ok(); }
  IoStatus Close() override { return real_->Close(); }
  IoStatus Info(FileInfo* info) override {
    const IoStatus status = real_->Info(info);
    // Only the size differs from the real file's answer, since the tail is not on disk.
    if (status.ok()) info->size = held_->plan.keep + held_->plan.bytes.size();
    return status;
  }
  IoStatus Append(std::string_view data, std::uint64_t* start, std::size_t* written) override {
    *start = held_->plan.keep + held_->plan.bytes.size();
    held_->plan.bytes.append(data);
    *written = data.size();
    return IoStatus::Ok();
  }
  // Refusing this and SetMode keeps the real file's owner and mode true for an appended file; Info
  // and GetMode both take them from the target.
  IoStatus SetOwner(std::uint32_t, std::uint32_t) override {
    return NotPlanned("give away", held_->plan.path);
  }
  IoStatus SetMode(std::uint32_t) override {
    return NotPlanned("change the mode of", held_->plan.path);
  }

 private:
  std::unique_ptr<File> real_;
  std::shared_ptr<PlanFileSystem::Held> held_;
  std::uint64_t position_ = 0;
};

// files_ and temporaries_ are keyed by this alone, so spellings with the same normal path meet in
// one entry.
std::string Key(const std::string& path) { return OverlayFileSystem::NormalPath(path); }

}  // namespace

PlanFileSystem::PlanFileSystem(FileSystem& target) : FileSystemWrapper(target) {}
PlanFileSystem::PlanFileSystem(FileSystem& target, const std::vector<PlannedFile>& planned)
    : FileSystemWrapper(target) {
  // Add makes the entry and its place in the order; the assignment then overwrites the whole
  // record, bringing in keep, cut, bytes and found.
  for (const PlannedFile& file : planned) Add(Key(file.path), file.kind, file.path).plan = file;
}
PlanFileSystem::~PlanFileSystem() = default;

std::vector<PlannedFile> PlanFileSystem::Planned() const {
  std::vector<PlannedFile> planned;
  // Each key in order_ must also be in files_, or at() throws. This holds because nothing erases
  // from files_.
  for (const std::string& key : order_) {
    const PlannedFile& plan = files_.at(key)->plan;
    // A file opened for writing and left as it was is no write.
    if (plan.kind == PlannedFile::Kind::kAppended && plan.bytes.empty() && !plan.cut) continue;
    planned.push_back(plan);
  }
  return planned;
}

PlanFileSystem::Held* PlanFileSystem::Find(const std::string& key) {
  const auto it = files_.find(key);
  if (it != files_.end()) return it->second.get();
  const auto temp = temporaries_.find(key);
  return temp != temporaries_.end() ? temp->second.get() : nullptr;
}

// The key must not be in files_ yet, because order_ takes it without looking. Open and CreateNew
// make sure of that with a lookup first.
PlanFileSystem::Held& PlanFileSystem::Add(const std::string& key, PlannedFile::Kind kind,
                                          const std::string& path) {
  auto held = std::make_shared<Held>();
  held->plan.kind = kind;
  held->plan.path = path;
  files_[key] = held;
  order_.push_back(key);
  return *held;
}

// A directory is judged once a night: the apply meets the real one, and
// a change made to it meanwhile fails there with the real error.
PlanFileSystem::Directory PlanFileSystem::JudgeDirectory(const std::string& dir) {
  // A verdict of kMissing is kept as well, so a directory made later still counts as missing here.
  auto judged = directories_.find(dir);
  if (judged != directories_.end()) return judged->second;
  Directory verdict = Directory::kWritable;
  if (target().Stat(dir) != EntryKind::kDirectory) {
    verdict = Directory::kMissing;
  } else if (!target().CanWrite(dir)) {
    verdict = Directory::kReadOnly;
  }
  // What stands there by name, in any case, for the links that lead nowhere.
  std::vector<std::string> names;
  std::set<std::string>& listed = listed_[dir];
  // A read-only directory is listed too, since its names still decide which error a creation gets.
  // A listing that fails leaves the directory out of listedWhole_, so its names are asked for one
  // by one.
  if (verdict != Directory::kMissing && target().ListDirectory(dir, &names).ok()) {
    for (const std::string& name : names) listed.insert(AsciiLower(name));
    listedWhole_.insert(dir);
  }
  directories_.emplace(dir, verdict);
  return verdict;
}

// A name the file system calls missing may still hold a link that leads
// to no file, which an exclusive creation meets as taken. Only a name the
// directory listed is followed.
bool PlanFileSystem::HoldsALinkToNothing(const std::string& dir, const std::string& path) {
  const auto listed = listed_.find(dir);
  if (listed == listed_.end() || listed->second.count(AsciiLower(BaseNameOf(path))) == 0) {
    return false;
  }
  std::string leadsTo;
  // A link that cannot be resolved counts as taken as well.
  return !target().ResolveLink(path, &leadsTo).ok() || leadsTo != path;
}

IoStatus PlanFileSystem::CheckCreatable(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  const std::string name = dir.empty() ? "." : dir;
  // Has to come before ListedWithout below, which can answer only from the listing gathered here.
  const Directory verdict = JudgeDirectory(name);
  if (verdict == Directory::kMissing) {
    return IoStatus::Error(dos_error::kPathNotFound, "no such directory for " + path);
  }
  // A name just found missing is not looked at twice; the apply's
  // exclusive creation has the last word anyway.
  const bool missing = lastMissing_ == Key(path) || ListedWithout(path) ||
                       target().Stat(path) == EntryKind::kMissing;
  // The hint serves one creation; the next one looks for itself.
  lastMissing_.clear();
  // The target knows nothing of held files, so a name already planned or held as a temporary has
  // to be found here.
  if (Find(Key(path)) || !missing) {
    return IoStatus::Error(dos_error::kAccessDenied, "cannot create " + path + ": it exists");
  }
  if (HoldsALinkToNothing(name, path)) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot create " + path + ": a link that leads to no file is there");
  }
  // Comes last, so that a taken name in a read-only directory is reported as taken.
  if (verdict == Directory::kReadOnly) {
    return IoStatus::Error(dos_error::kAccessDenied,
                           "cannot create " + path + ": the directory may not be written");
  }
  return IoStatus::Ok();
}

// A name its directory did not list, in any case, when the night judged
// it: the mail files of a first night are not looked at one by one. One
// the game makes since meets the apply's exclusive creation, which then
// appends to it.
bool PlanFileSystem::ListedWithout(const std::string& path) const {
  const std::string dir = DirectoryOf(path);
  const std::string name = dir.empty() ? "." : dir;
  // Without a whole listing a name's absence proves nothing. The check also guards at() below, as
  // JudgeDirectory makes the listed_ entry before it marks the directory here.
  if (listedWhole_.count(name) == 0) return false;
  return listed_.at(name).count(AsciiLower(BaseNameOf(path))) == 0;
}

EntryKind PlanFileSystem::Stat(const std::string& path) {
  lastMissing_.clear();
  // Held files come first: the target would call a newly created one missing.
  if (!path.empty() && Find(Key(path))) return EntryKind::kFile;
  // Answers without asking the target, but only once a creation has had the directory judged. If
  // "mail.dat" was listed, "MAIL.DAT" is not ruled out here and the target decides.
  if (!path.empty() && ListedWithout(path)) {
    lastMissing_ = Key(path);
    return EntryKind::kMissing;
  }
  const EntryKind kind = target().Stat(path);
  if (kind == EntryKind::kMissing && !path.empty()) lastMissing_ = Key(path);
  return kind;
}

IoStatus PlanFileSystem::Open(const std::string& path, OpenMode mode,
                              std::unique_ptr<File>* file) {
  const std::string key = Key(path);
  const auto it = files_.find(key);
  std::shared_ptr<Held> held = it != files_.end() ? it->second : nullptr;
  if (!held) {
    const auto temp = temporaries_.find(key);
    if (temp != temporaries_.end()) held = temp->second;
  }
  // Created and replaced files are whole in memory, so the target is not asked, whatever the mode.
  if (held && held->plan.kind != PlannedFile::Kind::kAppended) {
    *file = std::make_unique<HeldFile>(held);
    return IoStatus::Ok();
  }
  if (!held && mode == OpenMode::kRead) return target().Open(path, mode, file);
  // Opened the way the night asked, so that it fails the same; nothing is
  // written through it.
  std::unique_ptr<File> real;
  const IoStatus status = target().Open(path, mode, &real);
  if (!status.ok()) return status;
  // The kept length is measured at the first opening for writing only. Later openings reuse it, so
  // their offsets into the tail agree and real bytes added since stay out of view.
  if (!held) {
    FileInfo info;
    if (const IoStatus queried = real->Info(&info); !queried.ok()) {
      real->Close();
      return queried;
    }
    Held& added = Add(key, PlannedFile::Kind::kAppended, path);
    added.plan.keep = info.size;
    added.plan.mode = info.mode;
    // Add returns a plain reference, but the handle needs a share in the record, so it is fetched
    // from the map.
    held = files_[key];
  }
  *file = std::make_unique<AppendedFile>(std::move(real), held);
  return IoStatus::Ok();
}

IoStatus PlanFileSystem::Create(const std::string& path, std::unique_ptr<File>*) {
  return NotPlanned("empty", path);
}

IoStatus PlanFileSystem::CreateNew(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<File>* file) {
  if (const IoStatus creatable = CheckCreatable(path); !creatable.ok()) return creatable;
  Held& held = Add(Key(path), PlannedFile::Kind::kCreated, path);
  held.plan.mode = mode;
  *file = std::make_unique<HeldFile>(files_[Key(path)]);
  return IoStatus::Ok();
}

IoStatus PlanFileSystem::CreateTemporary(const std::string& path, std::uint32_t mode,
                                         std::unique_ptr<File>* file) {
  if (const IoStatus creatable = CheckCreatable(path); !creatable.ok()) return creatable;
  // Does not go through Add, so a temporary that is never renamed stays out of order_ and the
  // plan, though Stat and Open find it.
  auto held = std::make_shared<Held>();
  held->plan.kind = PlannedFile::Kind::kReplaced;
  held->plan.path = path;
  held->plan.mode = mode;
  temporaries_[Key(path)] = held;
  *file = std::make_unique<HeldFile>(held);
  return IoStatus::Ok();
}

IoStatus PlanFileSystem::Delete(const std::string& path) {
  const std::string key = Key(path);
  // Dropping the record is all it takes, since a held temporary was never on disk.
  if (temporaries_.erase(key) != 0) return IoStatus::Ok();
  // A killed night's leftover is not the game's: it goes now.
  if (IsTemporaryName(path) && !Find(key)) return target().Delete(path);
  return NotPlanned("remove", path);
}

// The real file's bytes, none when there is none.
IoStatus PlanFileSystem::ReadReal(const std::string& path, std::optional<std::string>* found) {
  found->reset();
  if (target().Stat(path) == EntryKind::kMissing) return IoStatus::Ok();
  std::unique_ptr<File> file;
  IoStatus status = target().Open(path, OpenMode::kRead, &file);
  if (!status.ok()) return status;
  std::string bytes;
  status = ReadToEnd(*file, &bytes);
  // Closes even after a failed read, whose error then wins over the close's. `found` is set only
  // when both succeed.
  const IoStatus closed = file->Close();
  if (status.ok()) status = closed;
  if (status.ok()) *found = std::move(bytes);
  return status;
}

IoStatus PlanFileSystem::Rename(const std::string& from, const std::string& to) {
  const auto temp = temporaries_.find(Key(from));
  if (temp == temporaries_.end()) return NotPlanned("rename", from);
  const std::string key = Key(to);
  // The game may write the file before the night does: the night's bytes
  // stand only over the ones they were worked out from.
  std::optional<std::string> found;
  const Held* earlier = Find(key);
  // On a second replacement the first `found` is carried over. If the file held "A" and the night
  // planned "B" and then "C", "C" still rests on "A", and a fresh read could pick up a change made
  // meanwhile.
  if (earlier && earlier->plan.kind == PlannedFile::Kind::kReplaced) {
    found = earlier->plan.found;
  } else if (const IoStatus read = ReadReal(to, &found); !read.ok()) {
    return read;
  }
  // Takes its own share before the erase, which ends both the iterator and the map's share. A
  // failed read above returns earlier and leaves the temporary in place.
  std::shared_ptr<Held> held = temp->second;
  temporaries_.erase(temp);
  held->plan.path = to;
  held->plan.found = std::move(found);
  // A file already planned keeps its first place in the order, though its record is replaced.
  if (files_.count(key) == 0) order_.push_back(key);
  files_[key] = held;
  return IoStatus::Ok();
}

IoStatus PlanFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  const IoStatus status = target().ListDirectory(dir, names);
  if (!status.ok()) return status;
  const std::string dirKey = Key(dir);
  for (const auto& [key, held] : files_) {
    // The search by name avoids a double entry when a file of that name has since appeared in the
    // real directory.
    if (held->plan.kind == PlannedFile::Kind::kCreated && DirectoryOf(key) == dirKey &&
        std::find(names->begin(), names->end(), BaseNameOf(key)) == names->end()) {
      names->push_back(BaseNameOf(key));
    }
  }
  std::sort(names->begin(), names->end());
  return IoStatus::Ok();
}

IoStatus PlanFileSystem::GetMode(const std::string& path, std::uint32_t* mode) {
  if (const Held* held = Find(Key(path)); held && held->plan.kind != PlannedFile::Kind::kAppended) {
    *mode = held->plan.mode;
    return IoStatus::Ok();
  }
  return target().GetMode(path, mode);
}

IoStatus PlanFileSystem::SyncFileSystems(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // Asks this class's own Stat, so files that are only planned count as present. Nothing is
    // flushed.
    if (Stat(path.empty() ? "." : path) == EntryKind::kMissing) {
      return IoStatus::Error(dos_error::kPathNotFound, "no such file or directory: " + path);
    }
  }
  return IoStatus::Ok();
}

IoStatus PlanFileSystem::SyncDirectory(const std::string& dir) {
  // The target is asked directly because the plan holds no directories.
  if (target().Stat(dir.empty() ? "." : dir) == EntryKind::kDirectory) return IoStatus::Ok();
  return IoStatus::Error(dos_error::kPathNotFound, "no such directory: " + dir);
}

}  // namespace brackwen
