/*
 * Settings are read by position: a table of slots is walked in file order, and each slot's member
 * pointer decides both where the value goes and how wide it is kept. Each slot read leaves a
 * SettingLine in the report, and the first bad number ends the walk. A file that ends early is no
 * error: the slots left get 0 or empty text. LoadSettingsWithReport catches run-time errors into
 * the report, and LoadSettings throws the one it finds there.
 */
#include "settings/settings.h"

#include <memory>
#include <type_traits>
#include <variant>

#include "messages/text_reader.h"
#include "platform/io_status.h"

namespace brackwen {
namespace {

constexpr Site kOpenSite{segment::kApp, 0x0020};
constexpr Site kReadSite{segment::kApp, 0x0021};
constexpr Site kNumberSite{segment::kApp, 0x0022};
constexpr Site kCloseSite{segment::kApp, 0x0023};

using SettingField =
    std::variant<std::uint8_t Settings::*, std::int16_t Settings::*,
                 std::int32_t Settings::*, std::string Settings::*>;

// The table below has a fixed length of kSettingCount, so a row left out would still compile, as a
// slot with a null name and a null member pointer.
struct SettingSlot {
  const char* name;
  SettingField field;
};

// Nothing in the file names a setting: its place in this list does.
const SettingSlot kSettingSlots[kSettingCount] = {
    {"visitOdds", &Settings::visitOdds},
    {"gameDir", &Settings::gameDir},
    {"innRaidOdds", &Settings::innRaidOdds},
    {"hitLimit", &Settings::hitLimit},
    {"cashLimit", &Settings::cashLimit},
    {"experienceLimit", &Settings::experienceLimit},
    {"defenseLimit", &Settings::defenseLimit},
    {"strengthLimit", &Settings::strengthLimit},
    {"minorLevelGap", &Settings::minorLevelGap},
    {"assaultFineRate", &Settings::assaultFineRate},
    {"shopRaidOdds", &Settings::shopRaidOdds},
    {"compensationRate", &Settings::compensationRate},
    {"arrestOdds", &Settings::arrestOdds},
    {"jailTermMax", &Settings::jailTermMax},
};

SettingStatus StatusOf(NumberProblem problem) {
  switch (problem) {
    case NumberProblem::kNone:
      return SettingStatus::kRead;
    case NumberProblem::kNotANumber:
      return SettingStatus::kNotANumber;
    case NumberProblem::kOutOfRange:
      return SettingStatus::kOutOfRange;
  }
  return SettingStatus::kNotANumber;
}

void ReadGameDir(TextReader& reader, std::string Settings::*field,
                 Settings& settings, SettingLine& line) {
  line.line = reader.LineNumber();
  if (reader.AtEnd()) line.status = SettingStatus::kFileEnded;
  settings.*field = reader.ReadLineText();
  line.text = settings.*field;
}

// Keeps the number's low bits in the width of its setting.
template <typename T>
void ReadNumberSetting(TextReader& reader, T Settings::*field,
                       Settings& settings, SettingLine& line) {
  line.bits = 8 * sizeof(T);
  line.isSigned = std::is_signed_v<T>;
  const bool found = reader.ReadNumberToken(&line.text);
  line.line = reader.LineNumber();
  if (!found) {
    line.status = SettingStatus::kFileEnded;
    settings.*field = 0;
    return;
  }
  const ParsedNumber parsed = ParseNumber(line.text);
  line.status = StatusOf(parsed.problem);
  // A bad number leaves the field at its default 0; line.text is kept for the error message.
  if (IsFailure(line.status)) return;
  line.readValue = parsed.value;
  // 300 in an 8-bit setting is stored as 44, and 70000 in a signed 16-bit one as 4464; readValue
  // still has the number as written.
  settings.*field = static_cast<T>(parsed.value);
  line.storedValue = settings.*field;
}

SettingLine ReadSetting(TextReader& reader, const SettingSlot& slot,
                        Settings& settings) {
  SettingLine line;
  line.name = slot.name;
  std::visit(
      [&](auto field) {
        using Value = std::remove_reference_t<decltype(settings.*field)>;
        // Decided at compile time, since the lambda is built once per variant type and the number
        // branch does not compile for a string.
        if constexpr (std::is_same_v<Value, std::string>) {
          ReadGameDir(reader, field, settings, line);
        } else {
          ReadNumberSetting(reader, field, settings, line);
        }
      },
      slot.field);
  // Whatever follows a number on its line is dropped, so the next slot starts on a fresh line. A
  // file that ended does not count as a failure here.
  if (!IsFailure(line.status)) reader.SkipRestOfLine();
  return line;
}

RuntimeError NumberError(const SettingLine& line) {
  const char* why = line.status == SettingStatus::kOutOfRange
                        ? "is out of range"
                        : "is not a number";
  return RuntimeError(dos_error::kInvalidNumber, kNumberSite,
                      std::string(kSettingsFileName) + " line " +
                          std::to_string(line.line) + " (" + line.name +
                          "): \"" + line.text + "\" " + why);
}

// Reads until the first bad number; file errors throw.
std::optional<RuntimeError> ReadAllSettings(File& file,
                                            SettingsReport& report) {
  TextReader reader(file, kReadSite);
  for (const SettingSlot& slot : kSettingSlots) {
    // Stored before the check, so a failed line is the last one in the report.
    report.lines.push_back(ReadSetting(reader, slot, report.settings));
    if (IsFailure(report.lines.back().status)) {
      return NumberError(report.lines.back());
    }
  }
  return std::nullopt;
}

}  // namespace

SettingsReport LoadSettingsWithReport(FileSystem& files) {
  SettingsReport report;
  try {
    std::unique_ptr<File> file;
    Check(files.Open(kSettingsFileName, OpenMode::kRead, &file), kOpenSite);
    // A number error is returned, not thrown, so the file is closed first; if that close fails,
    // its error is reported instead.
    std::optional<RuntimeError> failure = ReadAllSettings(*file, report);
    Check(file->Close(), kCloseSite);
    if (failure) report.error = std::move(failure);
  } catch (const RuntimeError& error) {
    report.error = error;
  }
  return report;
}

Settings LoadSettings(FileSystem& files) {
  SettingsReport report = LoadSettingsWithReport(files);
  if (report.error) throw *report.error;
  return report.settings;
}

}  // namespace brackwen
