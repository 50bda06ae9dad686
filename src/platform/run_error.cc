/*
 * Builds the "Runtime error" line from a code and a site, padding each number to a fixed minimum
 * width.
 */
#include "platform/run_error.h"

#include <array>

namespace brackwen {
namespace {

std::string Hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  // Fills from the right, lowest four bits first: 0x001A gives "001A".
  for (int i = 3; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return text;
}

std::string Decimal3(std::uint16_t value) {
  // Pads but never cuts: 5 gives "005", 1234 stays "1234".
  std::string text = std::to_string(value);
  while (text.size() < 3) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

std::string FormatRuntimeErrorLine(std::uint16_t code, Site site) {
  return "Runtime error " + Decimal3(code) + " at " + Hex4(site.segment) +
         ":" + Hex4(site.offset) + ".";
}

}  // namespace brackwen
