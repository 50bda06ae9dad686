#include "platform/signal_cleanup.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace brackwen::signal_cleanup {
namespace {

// A night holds one temporary at a time; a few slots spare.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kResetBytes = 64;
// A night of 150 players' progress lines, in one write.
constexpr std::size_t kHeldOutputBytes = 16 * 1024;
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The marks apart from the paths: looking for a free or a given slot then
// touches one page, not one a slot.
volatile sig_atomic_t used[kSlots];
char paths[kSlots][PATH_MAX];
char resetBytes[kResetBytes];
volatile sig_atomic_t resetLength = 0;
char heldOutput[kHeldOutputBytes];
volatile sig_atomic_t heldLength = 0;
// Set while the program writes what waits: the handler cannot tell how
// much of it went out, so it leaves it (a stop then loses the rest of that
// write, never repeats a byte of it).
volatile sig_atomic_t heldWriting = 0;

// Only what standard output takes within a short wait: a reader that
// stopped reading must not keep a stopped run alive, one that reads still
// gets every line. A pipe that polls writable has room for PIPE_BUF bytes.
constexpr int kOutputWaitMs = 200;
void WriteOut(const char* bytes, std::size_t size) {
  while (size > 0) {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, kOutputWaitMs) != 1 || (out.revents & POLLOUT) == 0) return;
    const ssize_t w = ::write(STDOUT_FILENO, bytes, std::min<std::size_t>(size, PIPE_BUF));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    size -= static_cast<std::size_t>(w);
  }
}

extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (used[k]) ::unlink(paths[k]);
  }
  if (!heldWriting) WriteOut(heldOutput, static_cast<std::size_t>(heldLength));
  WriteOut(resetBytes, static_cast<std::size_t>(resetLength));
  errno = savedErrno;
  // The handler was reset to the default on entry (SA_RESETHAND), so this
  // ends the program with the signal, as before. raise, not kill: a signal
  // sent to the thread itself is taken before another stop sent to the
  // process meanwhile, whose handler would do all this a second time.
  ::raise(signal);
}

}  // namespace

void Install() {
  // A reader that goes away (| head) never stops a night half-way: the
  // write fails with EPIPE instead, and the console says it lost the text.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int signal : kSignals) {
    struct sigaction old {};
    // A signal the caller set to be ignored (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal, &action, nullptr);
  }
}

namespace {
void MaskStops(int how) {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kSignals) sigaddset(&stops, signal);
  ::sigprocmask(how, &stops, nullptr);
}
}  // namespace

void HoldStops() { MaskStops(SIG_BLOCK); }
void ReleaseStops() { MaskStops(SIG_UNBLOCK); }

bool Remove(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return false;
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (used[k]) continue;
    std::memcpy(paths[k], path.c_str(), path.size() + 1);
    used[k] = 1;  // only now may the handler use the path
    return true;
  }
  return false;
}

void Forget(const std::string& path) {
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (used[k] && path == paths[k]) used[k] = 0;
  }
}

void SetTerminalReset(std::string_view bytes) {
  resetLength = 0;
  const std::size_t n = std::min(bytes.size(), kResetBytes);
  std::memcpy(resetBytes, bytes.data(), n);
  resetLength = static_cast<sig_atomic_t>(n);
}

bool HoldOutput(std::string_view text) {
  const std::size_t held = static_cast<std::size_t>(heldLength);
  if (text.size() > kHeldOutputBytes - held) return false;
  std::memcpy(heldOutput + held, text.data(), text.size());
  heldLength = static_cast<sig_atomic_t>(held + text.size());  // only now is it the handler's
  return true;
}

std::string WriteHeldOutput(std::string (*write)(std::string_view text)) {
  if (heldLength == 0) return "";
  // The stops stay open: a reader that stopped reading must not make the
  // run deaf to a kill while the write waits on it.
  heldWriting = 1;
  const std::string result = write({heldOutput, static_cast<std::size_t>(heldLength)});
  heldLength = 0;
  heldWriting = 0;
  return result;
}

}  // namespace brackwen::signal_cleanup
