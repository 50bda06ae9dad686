#pragma once

#include <cstddef>

namespace brackwen::record_layout {

// One record of the game's player file; bytes not named here are the
// game's own and are carried through untouched.
inline constexpr std::size_t kRecordSize = 236;

// Text fields: a length byte, then the field's size in character bytes.
inline constexpr std::size_t kName = 0;
inline constexpr std::size_t kNameSize = 20;
inline constexpr std::size_t kAltName = 21;
inline constexpr std::size_t kAltNameSize = 50;
inline constexpr std::size_t kWeaponName = 82;
inline constexpr std::size_t kWeaponNameSize = 20;
inline constexpr std::size_t kArmorName = 131;
inline constexpr std::size_t kArmorNameSize = 20;

// Little-endian integers.
inline constexpr std::size_t kHitPoints = 78;    // int16
inline constexpr std::size_t kGold = 113;        // int32
inline constexpr std::size_t kDefense = 117;     // int16
inline constexpr std::size_t kStrength = 119;    // int16
inline constexpr std::size_t kLevel = 127;       // int16
inline constexpr std::size_t kExperience = 158;  // int32
inline constexpr std::size_t kExtraCount = 166;  // uint16

// Single bytes.
inline constexpr std::size_t kStatusByte = 154;
inline constexpr std::size_t kLodging = 155;
inline constexpr std::size_t kOnlineFlag = 170;

}  // namespace brackwen::record_layout
