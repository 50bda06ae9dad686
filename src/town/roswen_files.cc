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

}  // namespace

bool BindsToEntry(std::uint8_t marriage, std::size_t index) {
  return index != 0 && marriage + 1u == index;
}

std::uint8_t ReadNumberFile(FileSystem& files, const std::string& path, Site base) {
  std::unique_ptr<File> file;
  Check(files.Open(path, OpenMode::kRead, &file), Step(base, 0));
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
