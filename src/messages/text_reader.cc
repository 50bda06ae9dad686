#include "messages/text_reader.h"

#include <algorithm>

#include "platform/io_status.h"

namespace brackwen {
namespace {

constexpr std::uint64_t kMagnitudeOfMinimum = 2147483648u;  // -2^31
constexpr std::size_t kMaxHexDigits = 8;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

ParsedNumber Refused(NumberProblem problem) { return {0, problem}; }

ParsedNumber ParseDecimal(std::string_view digits, bool negative) {
  if (digits.empty()) return Refused(NumberProblem::kNotANumber);
  // Saturates just past the range so that a long run of digits cannot wrap.
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (!IsDecimalDigit(c)) return Refused(NumberProblem::kNotANumber);
    magnitude = std::min<std::uint64_t>(magnitude * 10 + (c - '0'),
                                        kMagnitudeOfMinimum + 1);
  }
  const std::uint64_t limit =
      negative ? kMagnitudeOfMinimum : kMagnitudeOfMinimum - 1;
  if (magnitude > limit) return Refused(NumberProblem::kOutOfRange);
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude)
                                      : static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(value), NumberProblem::kNone};
}

ParsedNumber ParseHex(std::string_view digits, bool negative) {
  if (digits.empty()) return Refused(NumberProblem::kNotANumber);
  for (const char c : digits) {
    if (HexDigitValue(c) < 0) return Refused(NumberProblem::kNotANumber);
  }
  const std::size_t firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant != std::string_view::npos &&
      digits.size() - firstSignificant > kMaxHexDigits) {
    return Refused(NumberProblem::kOutOfRange);
  }
  std::uint32_t bits = 0;
  for (const char c : digits) {
    bits = (bits << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
  }
  // The 32 bits are a signed value; a minus negates it, wrapping as DOS did.
  if (negative) bits = 0u - bits;
  return {static_cast<std::int32_t>(bits), NumberProblem::kNone};
}

bool IsBlankOrControl(int byte) { return byte >= 0 && byte <= 32; }

}  // namespace

ParsedNumber ParseNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '$') {
    return ParseHex(text.substr(1), negative);
  }
  return ParseDecimal(text, negative);
}

std::optional<std::int32_t> ParseNumberText(std::string_view text) {
  const ParsedNumber parsed = ParseNumber(text);
  if (parsed.problem != NumberProblem::kNone) return std::nullopt;
  return parsed.value;
}

TextReader::TextReader(File& file, Site site, std::size_t chunkSize)
    : file_(file), site_(site), chunkSize_(std::max<std::size_t>(chunkSize, 1)) {}

bool TextReader::Fill() {
  if (eof_) return false;
  buffer_.resize(chunkSize_);
  std::size_t got = 0;
  Check(file_.Read(buffer_.data(), buffer_.size(), &got), site_);
  buffer_.resize(got);
  pos_ = 0;
  if (got == 0) eof_ = true;
  return got > 0;
}

int TextReader::Peek() {
  if (pos_ >= buffer_.size() && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

void TextReader::Advance() {
  const char byte = buffer_[pos_++];
  if (byte == kCarriageReturn || (byte == kLineFeed && !afterCr_)) ++line_;
  afterCr_ = byte == kCarriageReturn;
}

bool TextReader::AtEnd() {
  const int byte = Peek();
  return byte < 0 || byte == kEndOfFileMark;
}

std::string TextReader::ReadLineText() {
  std::string text;
  while (text.size() < kMaxLineLength) {
    const int byte = Peek();
    if (byte < 0 || IsLineStop(static_cast<char>(byte))) break;
    text.push_back(static_cast<char>(byte));
    Advance();
  }
  return text;
}

std::size_t TextReader::FindLineEndOrMark() const {
  const char* data = buffer_.data();
  std::size_t at = pos_;
  while (at < buffer_.size() && !IsLineStop(data[at])) ++at;
  return at;
}

void TextReader::SkipRestOfLine() {
  // Searches a chunk at a time: a line may be hundreds of megabytes long.
  while (Peek() >= 0) {
    const std::size_t stop = FindLineEndOrMark();
    if (stop > pos_) afterCr_ = false;
    pos_ = stop;
    if (stop == buffer_.size()) continue;
    const int byte = Peek();
    if (byte == kEndOfFileMark) return;
    Advance();
    if (byte == kCarriageReturn && Peek() == kLineFeed) Advance();
    return;
  }
}

bool TextReader::ReadLine(std::string* line) {
  if (AtEnd()) return false;
  *line = ReadLineText();
  SkipRestOfLine();
  return true;
}

bool TextReader::ReadNumberToken(std::string* token) {
  token->clear();
  while (true) {
    const int byte = Peek();
    if (byte < 0 || byte == kEndOfFileMark) return false;
    if (!IsBlankOrControl(byte)) break;
    Advance();
  }
  while (token->size() < kMaxNumberTextLength) {
    const int byte = Peek();
    if (byte < 0 || IsBlankOrControl(byte)) break;
    token->push_back(static_cast<char>(byte));
    Advance();
  }
  return true;
}

std::int32_t TextReader::ReadNumber(Site numberSite) {
  std::string token;
  if (!ReadNumberToken(&token)) return 0;
  const std::optional<std::int32_t> value = ParseNumberText(token);
  if (!value) {
    throw RuntimeError(dos_error::kInvalidNumber, numberSite,
                       "not a number: \"" + token + "\"");
  }
  return *value;
}

}  // namespace brackwen
