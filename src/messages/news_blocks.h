#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/run_error.h"

namespace brackwen {

// Reads a news file a chunk at a time and hands it out as blocks of whole
// lines, for a search that looks at few of them. Every CR and every LF ends
// a line (the LF of a CR LF thus ends an empty one, which no search finds);
// byte 26 ends the file. Within a block the lines stand as in the file,
// separated by CR or LF; only the first 255 characters of each count, and
// a line longer than that may come cut to those. Memory stays at one chunk.
class NewsBlocks {
 public:
  // Small enough to stay in the cache: reading into chunks of 256 KB cost
  // the kernel about four times as much, once most of the search's time.
  static constexpr std::size_t kChunkSize = 64 * 1024;

  NewsBlocks(File& file, Site readSite, std::size_t chunkSize = kChunkSize);

  // The next block, valid until the next call; false at the end of the
  // file or at byte 26.
  bool Next(std::string_view* block);
  // Reads the rest of the file without looking at it, up to byte 26 or the
  // end, so that a read failure there still surfaces.
  void Drain();

 private:
  // Reads the next chunk and queues its blocks; false at the end.
  bool ReadChunk();
  // Reads the next chunk, up to byte 26; marks the end when it meets it.
  std::string_view ReadRaw();
  // Adds to the line that runs over from the chunk before, up to 255.
  void ExtendCarry(std::string_view text);

  File& file_;
  Site site_;
  std::size_t chunkSize_;
  std::string chunk_;
  std::string carry_;      // start of a line that the chunk cut off
  std::string completed_;  // that line once its end was read
  std::string lastLine_;   // a last line without a line end
  std::vector<std::string_view> queued_;
  std::size_t nextQueued_ = 0;
  bool finished_ = false;  // end of file or byte 26 read
};

// The first CR, LF or byte 26 in [from, to), or `to`.
const char* FindLineStop(const char* from, const char* to);

}  // namespace brackwen
