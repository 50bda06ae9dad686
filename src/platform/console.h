#pragma once

#include <string>
#include <string_view>

namespace brackwen {

// The operator's console: standard output and standard error.
class Console {
 public:
  virtual ~Console() = default;
  // True on a terminal that takes escape sequences (not TERM=dumb).
  virtual bool IsTerminal() const = 0;
  // True on such a terminal when colours are welcome (NO_COLOR unset).
  virtual bool UsesColour() const = 0;
  // True when the console's locale expects UTF-8.
  virtual bool IsUtf8() const = 0;
  virtual void Write(std::string_view text) = 0;
  virtual void WriteError(std::string_view text) = 0;
  // Bytes that put the terminal back should a stopping signal (SIGINT,
  // SIGTERM, SIGHUP) end the program before it can; empty for none.
  virtual void ResetOnStop(std::string_view bytes) = 0;
  // True for -q: the title block and the progress lines are left out, for
  // logs; the ends' messages stay.
  virtual bool IsQuiet() const { return false; }
  // A line for the log of many nights: standard error, unless that is a
  // terminal, whose screen has already said what happened.
  virtual void WriteLog(std::string_view line) { WriteError(line); }
  // Why standard output lost text (a closed pipe, a full disk), or ""
  // when all of it was written. Once lost, it is written no more.
  virtual std::string OutputLost() const { return ""; }
};

}  // namespace brackwen
