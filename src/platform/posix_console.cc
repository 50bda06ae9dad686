// The console (standard output and standard error) and the clock.
#include <langinfo.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix_platform.h"
#include "platform/signal_cleanup.h"

namespace brackwen {

namespace {
// A dumb terminal takes no escape sequences: it gets the plain lines.
bool IsCapableTerminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}
}  // namespace

// NO_COLOR, set to anything, asks for no colour.
StdConsole::StdConsole()
    : terminal_(IsCapableTerminal()),
      colour_(terminal_ && std::getenv("NO_COLOR") == nullptr),
      waits_(::isatty(STDOUT_FILENO) != 1) {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void StdConsole::ResetOnStop(std::string_view bytes) {
  signal_cleanup::SetTerminalReset(bytes);
}

namespace {
// A closed console loses the text, never the night: the reason comes
// back, and nothing more is written there.
std::string WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return std::strerror(errno);
    if (w == 0) return "nothing could be written";
    text.remove_prefix(static_cast<std::size_t>(w));
  }
  return "";
}

std::string WriteOut(std::string_view text) { return WriteAll(STDOUT_FILENO, text); }
}  // namespace

StdConsole::~StdConsole() { WriteWaiting(); }

void StdConsole::Write(std::string_view text) {
  if (!outputLost_.empty()) return;
  if (waits_ && signal_cleanup::HoldOutput(text)) return;
  WriteWaiting();
  if (!outputLost_.empty()) return;
  if (waits_ && signal_cleanup::HoldOutput(text)) return;
  outputLost_ = WriteOut(text);
}

void StdConsole::WriteWaiting() const {
  const std::string lost = signal_cleanup::WriteHeldOutput(WriteOut);
  if (outputLost_.empty()) outputLost_ = lost;
}

std::string StdConsole::OutputLost() const {
  WriteWaiting();
  return outputLost_;
}

void StdConsole::WriteLog(std::string_view line) {
  if (::isatty(STDERR_FILENO) != 1) WriteError(line);
}

void StdConsole::WriteError(std::string_view text) {
  WriteWaiting();
  if (!errorLost_) errorLost_ = !WriteAll(STDERR_FILENO, text).empty();
}

CalendarDate SystemClock::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string SystemClock::LocalTimeText(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

std::uint32_t SystemClock::SeedEntropy() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL ^
                        static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(::getpid()) << 20);
  // A final avalanche so that runs a second apart differ in every bit.
  mixed ^= mixed >> 33;
  mixed *= 0xff51afd7ed558ccdULL;
  mixed ^= mixed >> 33;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

}  // namespace brackwen
