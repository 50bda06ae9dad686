/*
 * Reads and replaces small text files that hold one number, kept as its low 8 bits. A read opens
 * the file, refuses it if it is too long, parses it and closes it, each step with a site counted
 * up from the caller's base. ReadMarriage and ReadJailTerm add the value a missing file stands
 * for; ReadRoswenFiles turns their run-time errors into empty values. Bytes already in memory go
 * through the same parser by way of BytesFile.
 */
#include "town/roswen_files.h"

#include <algorithm>
#include <memory>

#include "messages/game_files.h"
#include "messages/text_reader.h"

namespace brackwen {
namespace {

// With base offset 0x0040, a read reports its open at 0x0040, size and read errors at 0x0041, an
// overlong file or bad text at 0x0042 and the close at 0x0043.
Site Step(Site base, std::uint16_t step) {
  return Site{base.segment, static_cast<std::uint16_t>(base.offset + step)};
}

// Only RuntimeError becomes an empty value; any other exception passes through.
template <typename Read>
std::optional<std::uint8_t> ReadOrNothing(Read read) {
  try {
    return read();
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

// The game's user can write these files: one grown huge is refused
// before it is read, so no night's time or memory hangs on it.
void RefuseOversized(File& file, const std::string& path, Site base) {
  std::uint64_t size = 0;
  Check(file.Size(&size), Step(base, 1));
  if (size > kMostNumberFileBytes) {
    throw RuntimeError(dos_error::kInvalidNumber, Step(base, 2),
                       path + " is " + std::to_string(size) + " bytes long; a number file holds "
                       "one number and a line end (at most " +
                           std::to_string(kMostNumberFileBytes) + " bytes): it was not read");
  }
}

// A file of bytes in memory, for reading only.
class BytesFile : public File {
 public:
  // Keeps a view, so the bytes must outlive this object.
  explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
  // At the end of the bytes *got is 0 with an Ok status, not an error.
  IoStatus Read(void* buffer, std::size_t n, std::size_t* got) override {
    *got = std::min(n, bytes_.size() - at_);
    bytes_.copy(static_cast<char*>(buffer), *got, at_);
    at_ += *got;
    return IoStatus::Ok();
  }
  IoStatus Seek(std::uint64_t offset) override {
    at_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    return IoStatus::Ok();
  }
  IoStatus Size(std::uint64_t* size) override {
    *size = bytes_.size();
    return IoStatus::Ok();
  }
  IoStatus Close() override { return IoStatus::Ok(); }
  IoStatus Write(std::string_view) override { return ReadOnly(); }
  IoStatus Truncate(std::uint64_t) override { return ReadOnly(); }
  IoStatus Sync() override { return ReadOnly(); }
  IoStatus Info(FileInfo*) override { return ReadOnly(); }
  IoStatus Append(std::string_view, std::uint64_t* start, std::size_t* written) override {
    *start = 0;
    *written = 0;
    return ReadOnly();
  }
  IoStatus SetOwner(std::uint32_t, std::uint32_t) override { return ReadOnly(); }
  IoStatus SetMode(std::uint32_t) override { return ReadOnly(); }

 private:
  static IoStatus ReadOnly() { return IoStatus::Error(dos_error::kAccessDenied, "read only"); }
  std::string_view bytes_;
  // Never beyond bytes_.size(): Read advances by at most what is left, and Seek clamps. Otherwise
  // the subtraction in Read would wrap.
  std::size_t at_ = 0;
};

std::uint8_t ReadNumberOf(File& file, Site base) {
  std::int32_t number = 0;
  {
    TextReader reader(file, Step(base, 1));
    number = reader.ReadNumber(Step(base, 2));
  }
  // -1 becomes 255, which is kRoswenFree, so the text written for a free Roswen reads back as
  // free; 256 becomes 0.
  return static_cast<std::uint8_t>(number);
}

// Two number files share their words: the operator must learn which one.
RuntimeError NamingFile(const RuntimeError& error, const std::string& path) {
  // Code and site are kept; only the detail gains the path, and not twice.
  if (error.detail().find(path) != std::string::npos) return error;
  return RuntimeError(error.code(), error.site(), path + ": " + error.detail());
}

}  // namespace

void CheckNumberFileSize(FileSystem& files, const std::string& path, Site base) {
  // A missing file or a directory passes here without an error.
  if (files.Stat(path) != EntryKind::kFile) return;
  std::unique_ptr<File> file;
  Check(files.Open(path, OpenMode::kRead, &file), Step(base, 0));
  RefuseOversized(*file, path, base);
  Check(file->Close(), Step(base, 3));
}

bool BindsToEntry(std::uint8_t marriage, std::size_t index) {
  // Player numbers are one less than roster entries: marriage 4 matches entry 5.
  return index != 0 && marriage + 1u == index;
}

std::uint8_t ReadNumberFile(FileSystem& files, const std::string& path, Site base) {
  std::unique_ptr<File> file;
  Check(files.Open(path, OpenMode::kRead, &file), Step(base, 0));
  RefuseOversized(*file, path, base);
  std::uint8_t number = 0;
  try {
    number = ReadNumberOf(*file, base);
  } catch (const RuntimeError& error) {
    throw NamingFile(error, path);
  }
  Check(file->Close(), Step(base, 3));
  return number;
}

std::optional<std::uint8_t> NumberOfFileBytes(std::string_view bytes) {
  BytesFile file(bytes);
  // The error is dropped, so its site is never seen and can be empty.
  return ReadOrNothing([&] { return ReadNumberOf(file, Site{}); });
}

void WriteNumberFile(FileSystem& files, const std::string& path,
                     std::string_view number, Site base,
                     const NewFileLike& like, std::vector<std::string>* notes) {
  ReplaceFile(files, path, std::string(number) + "\r\n", like, base, notes);
}

std::uint8_t ReadMarriage(FileSystem& files, const GamePaths& paths, Site base) {
  const std::string& path = paths.marriage();
  if (!FileExists(files, path)) return kRoswenFree;
  return ReadNumberFile(files, path, base);
}

std::uint8_t ReadJailTerm(FileSystem& files, Site base) {
  if (!FileExists(files, kJailTermFileName)) return kNoJailTerm;
  return ReadNumberFile(files, kJailTermFileName, base);
}

RoswenFiles ReadRoswenFiles(FileSystem& files, const GamePaths& paths, Site base) {
  // Each file is read on its own, so a bad marriage file does not hide the jail term.
  return {ReadOrNothing([&] { return ReadMarriage(files, paths, base); }),
          ReadOrNothing([&] { return ReadJailTerm(files, base); })};
}

}  // namespace brackwen
