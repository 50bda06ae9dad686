/*
 * Reads files a block at a time and finds or checks runs of bytes by their CRC-32. The arithmetic
 * rests on the register being linear: Step feeds it one byte, a Map says what a run of zero bytes
 * does to it, and with both a CRC can be joined to another or slid along a file without working
 * its window afresh. ReadRange and CrcOfRange use a file the caller has opened; FindBytes and
 * HoldsWhereWritten open and close their own. A failed open, seek or read goes to CheckAt with the
 * caller's site.
 */
#include "app/undo/text_search.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "journal/line_format.h"
#include "platform/run_error.h"

namespace brackwen {
namespace {

constexpr std::size_t kBlock = 64 << 10;

// Built once, at the first call. Entry n is what byte n makes of a register of zero: for n = 128
// seven shifts leave 1, and the eighth gives 0xEDB88320.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The CRC's register after one more byte (no inversions: the register is
// linear in it and in the bytes).
std::uint32_t Step(std::uint32_t reg, unsigned char byte) {
  return CrcTable()[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

// A linear map of the register, as the images of its 32 bits.
using Map = std::array<std::uint32_t, 32>;

std::uint32_t Apply(const Map& map, std::uint32_t reg) {
  std::uint32_t out = 0;
  for (int bit = 0; reg != 0; ++bit, reg >>= 1) {
    if (reg & 1) out ^= map[static_cast<std::size_t>(bit)];
  }
  return out;
}

// The map that applies `first`, then `then`. Following the 32 single bits is enough, since
// linearity gives the rest.
Map Compose(const Map& first, const Map& then) {
  Map out{};
  for (std::size_t bit = 0; bit < 32; ++bit) out[bit] = Apply(then, first[bit]);
  return out;
}

// What `count` zero bytes do to the register, by squaring: a length of
// any size costs some thousand steps.
Map ZeroBytes(std::uint64_t count) {
  Map power{};
  for (std::size_t bit = 0; bit < 32; ++bit) power[bit] = Step(std::uint32_t{1} << bit, 0);
  Map result{};
  for (std::size_t bit = 0; bit < 32; ++bit) result[bit] = std::uint32_t{1} << bit;
  // In round k `power` stands for 2^k zero bytes: a count of 5 composes the maps of 1 and 4 bytes.
  // A count of 0 leaves the identity.
  for (; count != 0; count >>= 1) {
    if (count & 1) result = Compose(result, power);
    power = Compose(power, power);
  }
  return result;
}

// A file read forward from a place, a block at a time.
class Reader {
 public:
  Reader(File& file, const std::string& path, std::uint64_t at, Site site)
      : file_(file), path_(path), site_(site), buffer_(kBlock) {
    CheckAt(file_.Seek(at), site_, "cannot read", path_);
  }
  // False at the file's end.
  bool Next(unsigned char* byte) {
    // Both start at 0, so the first call fills the buffer.
    if (index_ == got_) {
      CheckAt(file_.Read(buffer_.data(), buffer_.size(), &got_), site_, "cannot read", path_);
      index_ = 0;
      if (got_ == 0) return false;
    }
    *byte = static_cast<unsigned char>(buffer_[index_++]);
    return true;
  }

 private:
  File& file_;
  const std::string& path_;
  Site site_;
  std::vector<char> buffer_;
  std::size_t got_ = 0;
  std::size_t index_ = 0;
};

std::unique_ptr<File> OpenToRead(FileSystem& files, const std::string& path, Site site) {
  std::unique_ptr<File> file;
  CheckAt(files.Open(path, OpenMode::kRead, &file), site, "cannot open", path);
  return file;
}

}  // namespace

std::string ReadRange(File& file, const std::string& path, std::uint64_t at,
                      std::uint64_t length, Site site) {
  std::string bytes;
  CheckAt(file.Seek(at), site, "cannot read", path);
  std::vector<char> buffer(kBlock);
  while (bytes.size() < length) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - bytes.size()));
    std::size_t got = 0;
    CheckAt(file.Read(buffer.data(), want, &got), site, "cannot read", path);
    // The caller's length came from an earlier look at the file; without this check a file cut
    // since then would loop here forever.
    if (got == 0) {
      throw RuntimeError(dos_error::kReadFault, site, "cannot read " + path + ": it got shorter");
    }
    bytes.append(buffer.data(), got);
  }
  return bytes;
}

std::optional<std::uint32_t> CrcOfRange(File& file, const std::string& path, std::uint64_t size,
                                        std::uint64_t at, std::uint64_t length, Site site) {
  // Subtracting only once `at` is known to be within `size` keeps the unsigned arithmetic from
  // wrapping, as at + length could.
  if (at > size || length > size - at) return std::nullopt;
  Reader reader(file, path, at, site);
  std::uint32_t reg = 0xFFFFFFFFu;
  unsigned char byte = 0;
  for (std::uint64_t k = 0; k < length; ++k) {
    if (!reader.Next(&byte)) return std::nullopt;
    reg = Step(reg, byte);
  }
  return reg ^ 0xFFFFFFFFu;
}

std::uint32_t CrcJoined(std::uint32_t first, std::uint32_t then, std::uint64_t thenLength) {
  // The inversions at both ends cancel: only the zeros' map is left.
  return Apply(ZeroBytes(thenLength), first) ^ then;
}

FileSum TailSumOfBytes(std::uint64_t size, const std::string& tail) {
  return FileSum{true, size, Crc32(tail)};
}

// For 100000 bytes it reads the last 65536, from 34464 on; a file shorter than that is read whole.
FileSum TailSumOf(File& file, const std::string& path, std::uint64_t size, Site site) {
  const std::uint64_t length = std::min(size, kTailSumBytes);
  return TailSumOfBytes(size, ReadRange(file, path, size - length, length, site));
}

std::optional<std::uint64_t> FindBytes(FileSystem& files, const std::string& path,
                                       std::uint64_t size, std::uint64_t from, std::uint64_t last,
                                       std::uint64_t length, std::uint32_t crc, Site site) {
  if (length == 0 || length > size || from > size - length) return std::nullopt;
  last = std::min(last, size - length);
  if (from > last) return std::nullopt;
  // The register of a window worked from zero: a window matches when it
  // equals ~crc less what the CRC's start value gives after `length` bytes.
  const Map shift = ZeroBytes(length);
  const std::uint32_t wanted = ~crc ^ Apply(shift, 0xFFFFFFFFu);
  // What the byte that leaves the window took part in.
  std::array<std::uint32_t, 256> leaving{};
  // A byte enters as its table entry and, when it leaves, `length` more bytes have followed it;
  // `shift` carries the entry that far.
  for (std::size_t b = 0; b < 256; ++b) leaving[b] = Apply(shift, CrcTable()[b]);
  const std::unique_ptr<File> head = OpenToRead(files, path, site);
  // A second open file, because the two readers stand `length` bytes apart and each needs its own
  // position.
  const std::unique_ptr<File> tail = OpenToRead(files, path, site);
  Reader in(*head, path, from, site);
  Reader out(*tail, path, from, site);
  std::uint32_t reg = 0;
  unsigned char byte = 0;
  for (std::uint64_t k = 0; k < length; ++k) {
    if (!in.Next(&byte)) return std::nullopt;
    reg = Step(reg, byte);
  }
  std::optional<std::uint64_t> found;
  for (std::uint64_t at = from;; ++at) {
    if (reg == wanted) {
      found = at;
      break;
    }
    unsigned char gone = 0;
    // The test for `last` comes before the reads, so no byte past the last window is asked for.
    if (at == last || !in.Next(&byte) || !out.Next(&gone)) break;
    // Step makes the window one byte too long; the XOR then takes its oldest byte out again.
    reg = Step(reg, byte) ^ leaving[gone];
  }
  head->Close();
  tail->Close();
  return found;
}

bool HoldsWhereWritten(FileSystem& files, const std::string& path,
                       const std::vector<Append>& appends, Site site) {
  // A missing file is a plain no here, where opening it would throw.
  if (files.Stat(path) != EntryKind::kFile) return false;
  const std::unique_ptr<File> file = OpenToRead(files, path, site);
  FileInfo info;
  CheckAt(file->Info(&info), site, "cannot look at", path);
  bool all = true;
  // After the first append that fails, the rest are not read. An empty list gives true.
  for (const Append& append : appends) {
    all = all && append.at &&
          CrcOfRange(*file, path, info.size, *append.at, append.length, site) == append.crc;
  }
  file->Close();
  return all;
}

}  // namespace brackwen
