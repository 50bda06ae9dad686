#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/night_block.h"
#include "journal/records.h"
#include "platform/file_system.h"
#include "platform/run_error.h"

// The undo's reading of news and mail files: only the parts it needs, a
// block at a time, so that its memory never grows with a file's size.
namespace brackwen {

// How much of a file's end stands for the whole in the sums an undo
// journals for a news or mail file: the game only appends, so a file whose
// size and last bytes are as an undo left them is taken as left so.
inline constexpr std::uint64_t kTailSumBytes = std::uint64_t{64} << 10;

// Each throws RuntimeError (at `site`) when the file cannot be read.

// The bytes [at, at + length) of `file`, which must stand in it.
std::string ReadRange(File& file, const std::string& path, std::uint64_t at,
                      std::uint64_t length, Site site);
// The CRC of [at, at + length); none when the range does not fit in `size`.
std::optional<std::uint32_t> CrcOfRange(File& file, const std::string& path, std::uint64_t size,
                                        std::uint64_t at, std::uint64_t length, Site site);
// {exists, size, CRC of the last kTailSumBytes or fewer}.
FileSum TailSumOf(File& file, const std::string& path, std::uint64_t size, Site site);
FileSum TailSumOfBytes(std::uint64_t size, const std::string& tail);
// The CRC of two runs of bytes one after the other, from theirs.
std::uint32_t CrcJoined(std::uint32_t first, std::uint32_t then, std::uint64_t thenLength);

// The first place in [from, last] where `length` bytes of the file have
// the CRC `crc`: one pass over the file, whatever `length` is.
std::optional<std::uint64_t> FindBytes(FileSystem& files, const std::string& path,
                                       std::uint64_t size, std::uint64_t from, std::uint64_t last,
                                       std::uint64_t length, std::uint32_t crc, Site site);

// Whether `path` is a regular file that holds each of `appends` (every
// one with its place) where it was written.
bool HoldsWhereWritten(FileSystem& files, const std::string& path,
                       const std::vector<Append>& appends, Site site);

}  // namespace brackwen
