// Every key of the preferences store with the default its readers pass.
#pragma once

namespace salvo::prefkeys {

inline constexpr const char* kLastLevel = "Last_Level";           // level index the next boot opens
inline constexpr const char* kCheckLevel = "checklevel";          // last completed level index
inline constexpr const char* kNShield = "nshield";                // shields in stock
inline constexpr const char* kShieldUsed = "shieldused";          // shield/revive presses, to 15
inline constexpr const char* kLevelFailed = "levelfailednumber";  // failed attempts, to 30
inline constexpr const char* kCannonId = "CannonId";              // chosen cannon design 0..4
inline constexpr const char* kF1 = "f1";                          // design unlocks seen
inline constexpr const char* kF2 = "f2";
inline constexpr const char* kF3 = "f3";
inline constexpr const char* kF4 = "f4";
inline constexpr const char* kMute = "Mute";        // 1 = sound off
inline constexpr const char* kVibr = "Vibr";        // 1 = vibration off
inline constexpr const char* kRecord = "Record";    // best score of a failed attempt
inline constexpr const char* kCoached = "Coached";  // 1: the first-run coach is done

struct KeyDefault {
  const char* key;
  int fallback;
};

inline constexpr KeyDefault kAll[] = {
    {kLastLevel, 0}, {kCheckLevel, 101}, {kNShield, 0}, {kShieldUsed, 0}, {kLevelFailed, 0},
    {kCannonId, 0},  {kF1, 0},           {kF2, 0},      {kF3, 0},         {kF4, 0},
    {kMute, 0},      {kVibr, 0},         {kRecord, 0},  {kCoached, 0},
};

}  // namespace salvo::prefkeys
