// brackwen.cfg of any bytes: the reader and its report agree, every value
// is the number rule's, and the only failure is error 106.
#include <cstddef>
#include <cstdint>

#include "settings/settings.h"
#include "fuzz_support.h"
#include "messages/text_reader.h"
#include "platform/memory_platform.h"

namespace brackwen::fuzz {
namespace {

// What a setting of `bits` keeps of a 32-bit value.
std::int64_t Kept(std::int32_t value, int bits, bool isSigned) {
  // Eight bits are read as unsigned whatever isSigned says: 300 is kept as 44 and -1 as 255. In 16
  // bits 40000 becomes -25536 when signed and stays 40000 when not.
  if (bits == 8) return static_cast<std::uint8_t>(value);
  if (bits == 16) return isSigned ? static_cast<std::int16_t>(value)
                                  : static_cast<std::uint16_t>(value);
  return value;
}

void CheckReport(const SettingsReport& report) {
  Expect(report.lines.size() <= static_cast<std::size_t>(kSettingCount), "too many lines");
  int lastLine = 1;
  for (const SettingLine& line : report.lines) {
    // Equal line numbers pass; only a step back is wrong.
    Expect(line.line >= lastLine, "settings read from an earlier line", line.name);
    lastLine = line.line;
    if (line.bits == 0) {  // gameDir
      // The directory is text, so the number checks below do not apply to it.
      Expect(line.text.size() <= 255, "gameDir longer than 255");
      Expect(line.text.find_first_of("\r\n\x1a") == std::string::npos, "gameDir holds a line end or 26");
      continue;
    }
    const std::optional<std::int32_t> reference = ReferenceNumber(line.text);
    switch (line.status) {
      case SettingStatus::kRead:
        Expect(line.text.size() <= 32, "number text longer than 32", line.text);
        Expect(reference && *reference == line.readValue, "number read differs", line.text);
        Expect(line.storedValue == Kept(line.readValue, line.bits, line.isSigned),
               "value not kept by its low bits", line.text);
        break;
      case SettingStatus::kFileEnded:
        // A setting the file no longer reaches still gets its entry, with value 0, so a short file
        // can fill the list without an error.
        Expect(line.storedValue == 0, "an ended file gave a value");
        break;
      case SettingStatus::kNotANumber:
      case SettingStatus::kOutOfRange:
        Expect(!reference, "a number was refused", line.text);
        // Compares addresses, so `line` has to stay a reference into report.lines; a copy would
        // never match.
        Expect(&line == &report.lines.back(), "reading went on after a refusal");
        break;
    }
  }
  if (!report.error) {
    // Without an error each setting has its entry; with one, the list may be shorter.
    Expect(report.lines.size() == static_cast<std::size_t>(kSettingCount), "lines missing");
  } else {
    Expect(report.error->code() == dos_error::kInvalidNumber, "error other than 106");
  }
}

}  // namespace
}  // namespace brackwen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brackwen;
  const std::string text = fuzz::AsText(data, size);

  // The number rule on its own, on the raw bytes.
  const std::optional<std::int32_t> parsed = ParseNumberText(text);
  const std::optional<std::int32_t> reference = fuzz::ReferenceNumber(text);
  fuzz::Expect(parsed == reference, "number rule differs from the reference");

  MemoryFileSystem files;
  files.WriteFile(kSettingsFileName, text);
  const SettingsReport report = LoadSettingsWithReport(files);
  fuzz::CheckReport(report);
  // LoadSettings throws where the report only notes the error, so both must accept the same files,
  // give equal settings, and refuse with the same code.
  try {
    const Settings settings = LoadSettings(files);
    fuzz::Expect(!report.error, "LoadSettings took what the report refused");
    fuzz::Expect(settings == report.settings, "LoadSettings and the report differ");
  } catch (const RuntimeError& error) {
    fuzz::Expect(report.error && report.error->code() == error.code(),
                 "LoadSettings refused what the report took");
  }
  return 0;
}
