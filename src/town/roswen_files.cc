#include "town/roswen_files.h"

#include <memory>

#include "messages/game_files.h"
#include "messages/text_reader.h"

namespace brackwen {
namespace {

Site Step(Site base, std::uint16_t step) {
  return Site{base.segment, static_cast<std::uint16_t>(base.offset + step)};
}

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

}  // namespace

void CheckNumberFileSize(FileSystem& files, const std::string& path, Site base) {
  if (files.Stat(path) != EntryKind::kFile) return;
  std::unique_ptr<File> file;
  Check(files.Open(path, OpenMode::kRead, &file), Step(base, 0));
  RefuseOversized(*file, path, base);
  Check(file->Close(), Step(base, 3));
}

bool BindsToEntry(std::uint8_t marriage, std::size_t index) {
  return index != 0 && marriage + 1u == index;
}

std::uint8_t ReadNumberFile(FileSystem& files, const std::string& path, Site base) {
  std::unique_ptr<File> file;
  Check(files.Open(path, OpenMode::kRead, &file), Step(base, 0));
  RefuseOversized(*file, path, base);
  std::int32_t number = 0;
  {
    TextReader reader(*file, Step(base, 1));
    number = reader.ReadNumber(Step(base, 2));
  }
  Check(file->Close(), Step(base, 3));
  return static_cast<std::uint8_t>(number);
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
  return {ReadOrNothing([&] { return ReadMarriage(files, paths, base); }),
          ReadOrNothing([&] { return ReadJailTerm(files, base); })};
}

}  // namespace brackwen
