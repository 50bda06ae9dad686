/*
 * Walks the player file in blocks of records to search it, sum it or copy it, with chosen records
 * swapped in as if an undo had already put them back. The swaps touch only the block in memory;
 * the one function that writes does so to a file its caller hands in. Record walks go through
 * ForEachBlock, sums over byte ranges call ReadBlock themselves. Each call opens the file anew, so
 * two calls may see different bytes if the game writes in between.
 */
#include "app/undo/player_pages.h"

#include <algorithm>
#include <string_view>

#include "app/undo/checked_files.h"
#include "app/undo/text_search.h"
#include "journal/line_format.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"
#include "roster/record_layout.h"

namespace brackwen {
namespace {

// Held in 64 bits, so that index times size is computed in 64 bits too.
constexpr std::uint64_t kRecord = record_layout::kRecordSize;
// Records read at once: under a megabyte.
constexpr std::uint64_t kBlockRecords = 4096;

std::unique_ptr<File> OpenToRead(FileSystem& files, const std::string& path) {
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), kUndoFileSite, "cannot open", path);
  return file;
}

// [at, at + length) of the file into `block`, whose room is kept from one
// block to the next: a walk over the file allocates once.
void ReadBlock(File& file, const std::string& path, std::uint64_t at, std::uint64_t length,
               std::string* block) {
  block->resize(static_cast<std::size_t>(length));
  CheckAt(file.Seek(at), kUndoFileSite, "cannot read", path);
  // A read may bring fewer bytes than asked for, so it goes on from where the last one stopped.
  for (std::size_t done = 0; done < block->size();) {
    std::size_t got = 0;
    CheckAt(file.Read(block->data() + done, block->size() - done, &got), kUndoFileSite,
            "cannot read", path);
    // No bytes before the block is full means the end of the file; without the throw the loop
    // would never finish.
    if (got == 0) {
      throw RuntimeError(dos_error::kReadFault, kUndoFileSite,
                         "cannot read " + path + ": it got shorter");
    }
    done += got;
  }
}

// Each block of the first `count` records, with its first index.
void ForEachBlock(FileSystem& files, const std::string& path, std::uint64_t count,
                  const std::function<bool(std::uint64_t, std::string&)>& use) {
  const std::unique_ptr<File> file = OpenToRead(files, path);
  std::string block;
  for (std::uint64_t first = 0; first < count; first += kBlockRecords) {
    const std::uint64_t n = std::min(kBlockRecords, count - first);
    ReadBlock(*file, path, first * kRecord, n * kRecord, &block);
    // `first` counts from 0 here, callers get it from 1: 5000 records come as blocks starting at 1
    // (4096 records) and 4097 (904). True from `use` ends the walk early.
    if (use(first + 1, block)) break;
  }
  file->Close();
}

PlayerRecord RecordAt(const std::string& block, std::uint64_t k) {
  PlayerRecord::Bytes bytes;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(block.data()) + k * kRecord, kRecord,
              bytes.begin());
  return PlayerRecord(bytes);
}

void PutInstead(std::uint64_t first, std::string& block, const RecordsByIndex& instead) {
  const std::uint64_t last = first + block.size() / kRecord;
  // Starts at the first replacement inside the block and stops before the next block's. With
  // `first` 4097, index 4100 goes 3 records into the block. Replacements beyond the walked records
  // are never reached.
  for (auto it = instead.lower_bound(first); it != instead.end() && it->first < last; ++it) {
    const auto& bytes = it->second.bytes();
    block.replace(static_cast<std::size_t>((it->first - first) * kRecord), kRecord,
                  reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
}

}  // namespace

RecordsByIndex ReadRecords(FileSystem& files, const std::string& path, std::uint64_t first,
                           std::uint64_t count) {
  const std::unique_ptr<File> file = OpenToRead(files, path);
  // `first` must be at least 1, as 0 would wrap around in the subtraction.
  const std::string bytes =
      ReadRange(*file, path, (first - 1) * kRecord, count * kRecord, kUndoFileSite);
  file->Close();
  RecordsByIndex records;
  std::uint64_t index = first;
  for (const PlayerRecord& record : WholeRecords(bytes)) records.emplace(index++, record);
  return records;
}

bool AnyRecord(FileSystem& files, const std::string& path, std::uint64_t count,
               const RecordsByIndex& instead,
               const std::function<bool(std::uint64_t, const PlayerRecord&)>& see) {
  bool seen = false;
  ForEachBlock(files, path, count, [&](std::uint64_t first, std::string& block) {
    PutInstead(first, block, instead);
    for (std::uint64_t k = 0; k < block.size() / kRecord; ++k) {
      // Sets the result and stops the walk in one step.
      if (see(first + k, RecordAt(block, k))) return seen = true;
    }
    return false;
  });
  return seen;
}

FileSum SumOfStart(FileSystem& files, const std::string& path, std::uint64_t size) {
  const std::optional<std::uint32_t> crc = CrcOfPart(files, path, size, 0, size);
  if (!crc) {
    throw RuntimeError(dos_error::kReadFault, kUndoFileSite,
                       "cannot read " + path + ": it got shorter");
  }
  return FileSum{true, size, *crc};
}

std::optional<std::uint32_t> CrcOfPart(FileSystem& files, const std::string& path,
                                       std::uint64_t size, std::uint64_t at,
                                       std::uint64_t length) {
  // Compared by subtraction, as at + length could overflow: size 100, at 90, length 20 fails
  // because 20 > 10.
  if (at > size || length > size - at) return std::nullopt;
  const std::unique_ptr<File> file = OpenToRead(files, path);
  constexpr std::uint64_t kBlock = kBlockRecords * kRecord;
  std::uint32_t crc = Crc32("");
  std::string block;
  for (std::uint64_t done = 0; done < length; done += kBlock) {
    const std::uint64_t n = std::min(kBlock, length - done);
    ReadBlock(*file, path, at + done, n, &block);
    // Joining needs the length of the part added, and the last block may be short.
    crc = CrcJoined(crc, Crc32(block), n);
  }
  file->Close();
  return crc;
}

std::uint32_t NamesSumOfFirst(FileSystem& files, const std::string& path, std::uint64_t count) {
  std::uint32_t crc = Crc32("");
  std::string names;
  ForEachBlock(files, path, count, [&](std::uint64_t, std::string& block) {
    names.clear();
    for (std::uint64_t k = 0; k < block.size() / kRecord; ++k) {
      names += RecordAt(block, k).name();
      // The line end keeps names apart: "ab", "c" and "a", "bc" would otherwise sum alike.
      names += '\n';
    }
    crc = CrcJoined(crc, Crc32(names), names.size());
    return false;
  });
  return crc;
}

FileSum CopyWithRecords(FileSystem& files, const std::string& path, std::uint64_t count,
                        const RecordsByIndex& instead, File* to) {
  std::uint32_t crc = Crc32("");
  ForEachBlock(files, path, count, [&](std::uint64_t first, std::string& block) {
    PutInstead(first, block, instead);
    // Summed after the replacements are in, so a pass without `to` gives the same sum as the pass
    // that writes, if the file stays unchanged.
    crc = CrcJoined(crc, Crc32(block), block.size());
    if (to) CheckAt(to->Write(block), kUndoFileSite, "cannot write", TemporaryNameOf(path));
    return false;
  });
  return FileSum{true, count * kRecord, crc};
}

}  // namespace brackwen
