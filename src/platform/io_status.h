#pragma once

#include <cstdint>
#include <string>

namespace brackwen {

// The DOS error numbers a run can meet; the game's operators know them.
namespace dos_error {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kReadFault = 100;    // a read that falls short
inline constexpr std::uint16_t kWriteFault = 101;   // a write that falls short
inline constexpr std::uint16_t kInvalidNumber = 106;
}  // namespace dos_error

// Result of one file operation: 0 or a DOS error number, and plain words
// for the operator's log.
struct IoStatus {
  std::uint16_t dosError = 0;
  std::string detail;

  bool ok() const { return dosError == 0; }
  static IoStatus Ok() { return {}; }
  static IoStatus Error(std::uint16_t code, std::string what) {
    return IoStatus{code, std::move(what)};
  }
};

}  // namespace brackwen
