#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/console.h"

namespace brackwen {

// `bytes` as a JSON string, quotes included. Valid UTF-8 stays as it is;
// a byte that begins no valid sequence is written \u00XX (its Latin-1
// reading), so the output is always valid JSON whatever a file held.
std::string JsonString(std::string_view bytes);
// The same, added to `*out`.
void AppendJsonString(std::string_view bytes, std::string* out);

// One JSON object on one line, its members in the order added: the
// line-per-record form that log shippers and monitors read.
class JsonLine {
 public:
  JsonLine& Add(std::string_view key, std::string_view text);
  JsonLine& Add(std::string_view key, const char* text) {
    return Add(key, std::string_view(text));
  }
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  JsonLine& Add(std::string_view key, T number) {
    return Number(key, static_cast<std::int64_t>(number));
  }
  JsonLine& Add(std::string_view key, bool value);
  JsonLine& Add(std::string_view key, const std::vector<std::string>& texts);
  JsonLine& AddNull(std::string_view key);
  template <typename T>
  JsonLine& Add(std::string_view key, const std::optional<T>& value) {
    return value ? Add(key, *value) : AddNull(key);
  }

  // The object and its line end.
  std::string Text() const { return "{" + members_ + "}\n"; }
  // The same, added to `*out`.
  void AppendTo(std::string* out) const;
  // No members, the room kept for the next line's.
  void Clear();

 private:
  JsonLine& Number(std::string_view key, std::int64_t number);
  // The key of the next member, behind a comma when one stands before.
  JsonLine& Key(std::string_view key);

  std::string members_;
};

// The console of a --json command: standard output holds its JSON lines
// alone (WriteJson), so whatever else it would print goes to standard
// error, without colours.
class JsonConsole : public Console {
 public:
  explicit JsonConsole(Console& console) : console_(console) {}
  void WriteJson(const JsonLine& line) { console_.Write(line.Text()); }

  bool IsTerminal() const override { return false; }
  bool UsesColour() const override { return false; }
  bool IsUtf8() const override { return console_.IsUtf8(); }
  void Write(std::string_view text) override { console_.WriteError(text); }
  void WriteError(std::string_view text) override { console_.WriteError(text); }
  void ResetOnStop(std::string_view) override {}
  std::string OutputLost() const override { return console_.OutputLost(); }

 private:
  Console& console_;
};

}  // namespace brackwen
