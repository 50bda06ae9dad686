// A text file of any bytes, read in chunks of any size by any sequence of
// the reader's calls, gives what the plain model of the line rules gives.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "messages/text_reader.h"
#include "platform/memory_platform.h"

namespace brackwen::fuzz {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The reader's rules, one byte at a time, on the readable part of a text.
class ModelReader {
 public:
  explicit ModelReader(std::string_view text) : text_(Readable(text)) {}

  bool AtEnd() const { return at_ >= text_.size(); }

  std::string ReadLineText() {
    std::string line;
    while (line.size() < 255 && !AtEnd() && text_[at_] != '\r' && text_[at_] != '\n') {
      line += Take();
    }
    return line;
  }

  void SkipRestOfLine() {
    while (!AtEnd()) {
      const char c = Take();
      if (c == '\r') {
        if (!AtEnd() && text_[at_] == '\n') Take();
        return;
      }
      if (c == '\n') return;
    }
  }

  bool ReadLine(std::string* line) {
    if (AtEnd()) return false;
    *line = ReadLineText();
    SkipRestOfLine();
    return true;
  }

  bool ReadNumberToken(std::string* token) {
    token->clear();
    while (!AtEnd() && IsBlank(text_[at_])) Take();
    if (AtEnd()) return false;
    while (token->size() < 32 && !AtEnd() && !IsBlank(text_[at_])) *token += Take();
    return true;
  }

  // A CR ends a line, and so does an LF that does not follow a CR.
  int LineNumber() const { return line_; }

 private:
  char Take() {
    const char c = text_[at_];
    if (c == '\r' || (c == '\n' && (at_ == 0 || text_[at_ - 1] != '\r'))) ++line_;
    ++at_;
    return c;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
};

}  // namespace
}  // namespace brackwen::fuzz

// The first byte picks the chunk size, the next ones the calls; the rest
// is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brackwen;
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::size_t calls = std::min<std::size_t>(1 + data[1] % 16, size - 2);
  const std::uint8_t* script = data + 2;
  const std::string text = fuzz::AsText(data + 2 + calls, size - 2 - calls);

  MemoryFileSystem files;
  files.WriteFile("t.txt", text);
  std::unique_ptr<File> file;
  fuzz::Expect(files.Open("t.txt", OpenMode::kRead, &file).ok(), "open");
  TextReader reader(*file, Site{}, chunk);
  fuzz::ModelReader model(text);

  auto sameLine = [&] {
    fuzz::Expect(reader.LineNumber() == model.LineNumber(), "LineNumber",
                 std::to_string(reader.LineNumber()) + " for " +
                     std::to_string(model.LineNumber()));
  };
  auto readLine = [&] {
    std::string got, want;
    const bool more = reader.ReadLine(&got);
    fuzz::Expect(more == model.ReadLine(&want) && got == want, "ReadLine", want);
    return more;
  };
  // The script's calls, then whole lines to the end.
  for (std::size_t step = 0; step < calls; ++step) {
    switch (script[step] % 5) {
      case 0:
        readLine();
        break;
      case 1:
        fuzz::Expect(reader.ReadLineText() == model.ReadLineText(), "ReadLineText");
        break;
      case 2:
        reader.SkipRestOfLine();
        model.SkipRestOfLine();
        break;
      case 3: {
        std::string got, want;
        fuzz::Expect(reader.ReadNumberToken(&got) == model.ReadNumberToken(&want) && got == want,
                     "ReadNumberToken", want);
        break;
      }
      case 4:
        fuzz::Expect(reader.AtEnd() == model.AtEnd(), "AtEnd");
        break;
    }
    sameLine();
  }
  while (readLine()) sameLine();
  fuzz::Expect(reader.AtEnd() && model.AtEnd(), "not at the end");

  // And the lines as the scan of a news file sees them.
  std::vector<std::string> lines;
  {
    std::unique_ptr<File> again;
    files.Open("t.txt", OpenMode::kRead, &again);
    TextReader whole(*again, Site{}, chunk);
    std::string line;
    while (whole.ReadLine(&line)) lines.push_back(line);
  }
  fuzz::Expect(lines == fuzz::ReferenceLines(text), "lines differ from the reference");
  return 0;
}
