#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "journal/records.h"
#include "platform/file_system.h"
#include "roster/player_record.h"

// The player file as the undo works on it: a block of records at a time,
// never whole, whatever the game has grown it to. Each throws
// RuntimeError when the file cannot be read or written.
namespace brackwen {

// Records by their 1-based index: those that stand in place of the file's.
using RecordsByIndex = std::map<std::uint64_t, PlayerRecord>;

// The records [first, first + count), 1-based, which must stand in it.
RecordsByIndex ReadRecords(FileSystem& files, const std::string& path, std::uint64_t first,
                           std::uint64_t count);

// Each of the first `count` records in turn, `instead`'s in their places,
// until `see` says true; whether it did.
bool AnyRecord(FileSystem& files, const std::string& path, std::uint64_t count,
               const RecordsByIndex& instead,
               const std::function<bool(std::uint64_t, const PlayerRecord&)>& see);

// The sum of the file's first `size` bytes.
FileSum SumOfStart(FileSystem& files, const std::string& path, std::uint64_t size);
// The CRC of [at, at + length); none when the range is not in `size`.
std::optional<std::uint32_t> CrcOfPart(FileSystem& files, const std::string& path,
                                       std::uint64_t size, std::uint64_t at,
                                       std::uint64_t length);
// The names' checksum of the first `count` records, as the journal holds it.
std::uint32_t NamesSumOfFirst(FileSystem& files, const std::string& path, std::uint64_t count);

// The file cut to `count` records, `instead`'s in their places: its sum,
// and its bytes written, a block at a time, to `to` when given.
FileSum CopyWithRecords(FileSystem& files, const std::string& path, std::uint64_t count,
                        const RecordsByIndex& instead, File* to);

}  // namespace brackwen
