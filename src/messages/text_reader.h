#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "messages/dos_text.h"
#include "platform/file_system.h"
#include "platform/run_error.h"

namespace brackwen {

inline constexpr std::size_t kMaxNumberTextLength = 32;
inline constexpr std::size_t kReadChunkSize = 64 * 1024;

// Why a number's text was refused; the operator's check shows it.
enum class NumberProblem { kNone, kNotANumber, kOutOfRange };

struct ParsedNumber {
  std::int32_t value = 0;  // 0 unless problem is kNone
  NumberProblem problem = NumberProblem::kNone;
};

// The number rule with the reason for a refusal: kOutOfRange for digits of
// the right form whose value does not fit in 32 bits.
ParsedNumber ParseNumber(std::string_view text);

// Parses a number's text by the settings' rule: optional sign, then decimal
// digits or '$' and hex digits. Empty result means the text is no number.
std::optional<std::int32_t> ParseNumberText(std::string_view text);

// Reads a text file the DOS way, buffered: CR, LF and CR LF each end a line,
// byte 26 ends what can be read. Read failures throw at `site`.
class TextReader {
 public:
  TextReader(File& file, Site site, std::size_t chunkSize = kReadChunkSize);

  // True at the end of the file or in front of byte 26.
  bool AtEnd();
  // The characters up to the next CR, LF, byte 26 or end, at most 255.
  std::string ReadLineText();
  // Passes over everything up to and including the next CR or LF, and an LF
  // right after that CR; stops in front of byte 26 and at the end.
  void SkipRestOfLine();
  // ReadLineText and SkipRestOfLine; false (and nothing read) when AtEnd.
  bool ReadLine(std::string* line);
  // The number rule: skips bytes of code 32 and below (not 26), reads a
  // token of at most 32 bytes; 0 at the end. Bad text throws 106 at
  // `numberSite`.
  std::int32_t ReadNumber(Site numberSite);
  // ReadNumber's first half: skips the blanks and takes the token without
  // judging it; false (token empty) at the end or in front of byte 26.
  bool ReadNumberToken(std::string* token);

  // 1-based number of the line the reader stands on.
  int LineNumber() const { return line_; }

 private:
  // Next byte without taking it; -1 at the end of the file.
  int Peek();
  void Advance();
  // Index of the next CR, LF or byte 26 in the buffer, or its size.
  std::size_t FindLineEndOrMark() const;
  bool Fill();

  File& file_;
  Site site_;
  std::size_t chunkSize_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  int line_ = 1;
  bool afterCr_ = false;  // an LF right after a CR ends no further line
};

}  // namespace brackwen
