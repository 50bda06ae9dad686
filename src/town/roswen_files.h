#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/game_files.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"

namespace brackwen {

// Roswen's two number files. Each holds one number as text; only its low
// 8 bits count, as they did for the game.
// The jail term sits in the working directory, not the game's.
inline constexpr const char* kJailTermFileName = "marry.dat";

// The marriage file names the player Roswen is bound to by player number
// (roster entry less one); an arrest binds her to the holding record, which
// is how the game holds her in jail. This value binds her to nobody; it is
// written as -1, and a missing file means it too.
inline constexpr std::uint8_t kRoswenFree = 255;
inline constexpr std::string_view kRoswenFreeText = "-1";
// The jail term file counts the visit nights she is still held; a missing
// file means no term.
inline constexpr std::uint8_t kNoJailTerm = 0;

// True when the marriage value binds her to roster entry `index` (from 1).
bool BindsToEntry(std::uint8_t marriage, std::size_t index);

// A number file longer than this is refused with error 106, unread.
inline constexpr std::uint64_t kMostNumberFileBytes = 4096;

// Reads the one number of a number file and keeps its low 8 bits. Its file
// operations count up from `base`; a failure or bad text throws there.
std::uint8_t ReadNumberFile(FileSystem& files, const std::string& path, Site base);

// The value ReadNumberFile gives for a file of `bytes`; none where it
// would stop with a run-time error.
std::optional<std::uint8_t> NumberOfFileBytes(std::string_view bytes);

// Replaces a number file with one holding one number and CR LF, in one
// rename: it is always the old file or the new one, never empty. A new
// file takes `like`'s group and mode; an owner the old file cannot keep
// adds a line to `notes` (may be null). The replacement's steps count up
// from `base` (0 to 6).
void WriteNumberFile(FileSystem& files, const std::string& path,
                     std::string_view number, Site base,
                     const NewFileLike& like = {},
                     std::vector<std::string>* notes = nullptr);

// Refuses a regular number file longer than kMostNumberFileBytes (error
// 106), reading none of it; anything else is left to its reader.
void CheckNumberFileSize(FileSystem& files, const std::string& path, Site base);

// The marriage value, kRoswenFree when the file is missing.
std::uint8_t ReadMarriage(FileSystem& files, const GamePaths& paths, Site base);
// The jail term, kNoJailTerm when the file is missing.
std::uint8_t ReadJailTerm(FileSystem& files, Site base);

// Both files as the night would read them, for the preview: nothing for a
// file whose read would end the night with a run-time error. The reads
// count up from `base`.
struct RoswenFiles {
  std::optional<std::uint8_t> marriage;
  std::optional<std::uint8_t> jailTerm;
};
RoswenFiles ReadRoswenFiles(FileSystem& files, const GamePaths& paths, Site base);

}  // namespace brackwen
