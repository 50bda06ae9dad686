#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace brackwen {

// Where a run-time error happened, shown as SSSS:OOOO. Each subsystem owns
// one segment and numbers its call sites; the codes are stable.
struct Site {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

namespace segment {
inline constexpr std::uint16_t kApp = 0x0001;
inline constexpr std::uint16_t kMessages = 0x0002;
inline constexpr std::uint16_t kRoster = 0x0003;
inline constexpr std::uint16_t kPolice = 0x0004;
inline constexpr std::uint16_t kTown = 0x0005;
}  // namespace segment

// A failure that ends the run with "Runtime error NNN at SSSS:OOOO."
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(std::uint16_t code, Site site, const std::string& detail)
      : std::runtime_error(detail), code_(code), site_(site) {}

  std::uint16_t code() const { return code_; }
  Site site() const { return site_; }
  // What failed, for the operator's log: the exception's own text.
  std::string detail() const { return what(); }

 private:
  std::uint16_t code_;
  Site site_;
};

// Throws a RuntimeError at `site` when `status` is a failure.
inline void Check(const IoStatus& status, Site site) {
  if (!status.ok()) throw RuntimeError(status.dosError, site, status.detail);
}

// The error of a failed operation, its detail led by what was being done
// to which file, for the operator's log.
inline RuntimeError ErrorAt(const IoStatus& status, Site site,
                            std::string_view what, const std::string& path) {
  std::string detail = std::string(what) + " " + path;
  // The seam's own text often names the path already; say it once.
  const std::string named = path + ": ";
  const std::size_t at = path.empty() ? std::string::npos : status.detail.find(named);
  std::string reason =
      at == std::string::npos ? status.detail : status.detail.substr(at + named.size());
  const std::string tail = ": " + path;
  if (!path.empty() && reason.size() > tail.size() &&
      reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0) {
    reason.resize(reason.size() - tail.size());
  }
  if (!reason.empty()) detail += ": " + reason;
  return RuntimeError(status.dosError, site, detail);
}

inline void CheckAt(const IoStatus& status, Site site, std::string_view what,
                    const std::string& path) {
  if (!status.ok()) throw ErrorAt(status, site, what, path);
}

// "Runtime error 002 at 0001:0010." without the line end.
std::string FormatRuntimeErrorLine(std::uint16_t code, Site site);

}  // namespace brackwen
