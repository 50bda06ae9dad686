#pragma once

#include <string>
#include <string_view>

#include "app/common/json_line.h"
#include "platform/console.h"

namespace brackwen {

// What the check found that tonight's night would meet, in the night's
// order: the first decides the verdict, and every one is said.
// A caution leaves the night running but deserves the operator's eye.
enum class Outcome { kFails, kDoesNothing, kCaution };

inline const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kFails: return "fails";
    case Outcome::kDoesNothing: return "does-nothing";
    case Outcome::kCaution: return "caution";
  }
  return "";
}

// The sentence of a verdict: a text that ends with its own full stop
// does not get a second.
inline std::string Sentence(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text + ".";
}

// The settings table and the game's files make no JSON: under --json only
// standard error hears of them.
class ErrorsOnly : public Console {
 public:
  explicit ErrorsOnly(Console& console) : console_(console) {}
  bool IsTerminal() const override { return false; }
  bool UsesColour() const override { return false; }
  bool IsUtf8() const override { return console_.IsUtf8(); }
  void Write(std::string_view) override {}
  void WriteError(std::string_view text) override { console_.WriteError(text); }
  void ResetOnStop(std::string_view) override {}

 private:
  Console& console_;
};

// The findings and the verdict, as text or as JSON lines.
class VerdictWriter {
 public:
  VerdictWriter(Console& console, bool json) : console_(console), json_(json) {}

  void Finding(Outcome outcome, const std::string& text) {
    if (json_) console_.Write(JsonLine().Add("finding", OutcomeName(outcome)).Add("text", text).Text());
  }
  int Verdict(const char* name, int exitCode, const std::string& text) {
    if (json_) {
      console_.Write(JsonLine().Add("verdict", name).Add("exit", exitCode).Add("text", text).Text());
    } else {
      console_.Write("Verdict: " + Sentence(text) + "\n");
    }
    return exitCode;
  }

 private:
  Console& console_;
  bool json_;
};


}  // namespace brackwen
