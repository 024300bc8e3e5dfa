// Every shared flag of the game, in one table: class, field, type, initial value, meaning. The
// table generates the XxxFlags structs, resetSharedFlags() and dumpSharedFlags(), so a flag
// exists in all three or in none. A component class takes its flags by deriving from its
// struct (class Green : public Component, public GreenFlags), so they read as Green::combo
// everywhere. They live for the process and survive scene loads; only explicit writes change
// them. References are handles: one kept from a scene that has gone reads null.
//
// To add a flag: one FLAG row under its class (a new class: CLASS(Name) ... END(Name) around
// its rows). Names are the game's own (content and saves use them); the meaning says what
// they stand for.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/object.h"

namespace salvo {

class TextLabel;
class Prefab;
class AndroidObject;

// clang-format off
#define SALVO_SHARED_FLAGS(CLASS, FLAG, END) \
  CLASS(AdsScr) \
    FLAG(AdsScr, shieldnumbertext, Ref<TextLabel>, nullptr, "label showing the shield stock") \
    FLAG(AdsScr, nshield, int, 0, "shields in stock (pref \"nshield\")") \
    FLAG(AdsScr, ballcheck, bool, false, "a shield protects the next ball") \
    FLAG(AdsScr, k, bool, true, "a revive video may reload the level") \
    FLAG(AdsScr, m, bool, true, "no video-won shield is pending") \
    FLAG(AdsScr, rewflag, bool, true, "the next rewarded-video open is to be reported") \
  END(AdsScr) \
  CLASS(BoxScript) \
    FLAG(BoxScript, fsh, bool, true, "the attempt is live: a shield may be offered") \
    FLAG(BoxScript, p, int, 1, "1 until the first game-over panel of the process") \
  END(BoxScript) \
  CLASS(ButtonShield) \
    FLAG(ButtonShield, f, bool, false, "shield used, no ball fired since") \
    FLAG(ButtonShield, check, bool, true, "a fresh attempt, not one resumed by a revive") \
    FLAG(ButtonShield, n, bool, false, "a revive reload is to restore broken pieces") \
    FLAG(ButtonShield, shieldusedcount, int, 0, "shield presses on this level") \
    FLAG(ButtonShield, addwatchrecovercount, int, 0, "revive presses on this level") \
    FLAG(ButtonShield, duck, int, 0, "shield and revive presses ever, to 15 (\"shieldused\")") \
  END(ButtonShield) \
  CLASS(CannonButtonBlock) \
    FLAG(CannonButtonBlock, donate, int, 0, "failed attempts ever, to 30 (\"levelfailednumber\")") \
  END(CannonButtonBlock) \
  CLASS(CannonScript) \
    FLAG(CannonScript, check5, bool, false, "the fire latch: the cannon may fire") \
    FLAG(CannonScript, heldover, bool, false, "a press held across a restart: no shot until let go") \
  END(CannonScript) \
  CLASS(CubeScript) \
    FLAG(CubeScript, sec, float, 0.09f, "seconds the finish cube's flash stays") \
    FLAG(CubeScript, sec1, float, 3.2f, "seconds before the finishing particles") \
    FLAG(CubeScript, loaded, bool, false, "the boot step has run in this process") \
    FLAG(CubeScript, checklevel, int, 101, "index of the last completed level, 101 for none") \
    FLAG(CubeScript, f, bool, false, "a level advance: the progress bar is to clear") \
  END(CubeScript) \
  CLASS(EasyVibro) \
    FLAG(EasyVibro, vibrator, std::shared_ptr<AndroidObject>, nullptr, "the Android vibrator") \
  END(EasyVibro) \
  CLASS(Game) \
    FLAG(Game, restartlevel, bool, true, "\"STARTLEVEL\" is due at the first break") \
    FLAG(Game, attemptnumber, int, 1, "number of the current attempt") \
  END(Game) \
  CLASS(Green) \
    FLAG(Green, x, int, 0, "points per break: the level number") \
    FLAG(Green, combo, int, 0, "points since the last combo bonus") \
    FLAG(Green, count, int, 0, "pieces broken this attempt") \
    FLAG(Green, check3, int, 0, "1 while the return throw carries the ball back") \
    FLAG(Green, check6, bool, false, "this shot has broken something") \
  END(Green) \
  CLASS(Return1) \
    FLAG(Return1, k, int, 0, "children counted while picking pieces to hide") \
  END(Return1) \
  CLASS(Rotator) \
    FLAG(Rotator, check, bool, true, "constant rotators turn") \
  END(Rotator) \
  CLASS(RotatorAc) \
    FLAG(RotatorAc, check, bool, true, "first oscillating rotators turn") \
  END(RotatorAc) \
  CLASS(RotatorAc1) \
    FLAG(RotatorAc1, check, bool, true, "second oscillating rotators turn") \
  END(RotatorAc1) \
  CLASS(ScoreBar) \
    FLAG(ScoreBar, hit, int, 0, "the running score") \
    FLAG(ScoreBar, hit1, int, 0, "pieces broken this attempt, for the progress bar") \
  END(ScoreBar) \
  CLASS(Settings) \
    FLAG(Settings, menuSettings, ObjectRef, nullptr, "the settings menu") \
    FLAG(Settings, mu, int, 0, "pref \"Mute\" as read at start") \
    FLAG(Settings, vi, int, 0, "pref \"Vibr\" as read at start") \
    FLAG(Settings, mut, bool, false, "sound is on") \
    FLAG(Settings, vibr, bool, false, "vibration is on") \
  END(Settings) \
  CLASS(Test1) \
    FLAG(Test1, flag, bool, false, "the ball in the catch ring is to be removed") \
    FLAG(Test1, checkball, bool, false, "the return throw may move the ball copy") \
    FLAG(Test1, check7, bool, false, "nothing broken since fire was last held") \
    FLAG(Test1, checkball1, bool, false, "the returned copy flies to the cannon") \
    FLAG(Test1, check8, bool, false, "a break awaits its combo bonus") \
    FLAG(Test1, check4, bool, false, "a ball reached the ring: pieces ignore balls") \
    FLAG(Test1, bonus, int, 0, "the last combo bonus in points") \
  END(Test1) \
  CLASS(TextController) \
    FLAG(TextController, canvas, ObjectRef, nullptr, "canvas the floating texts go on") \
    FLAG(TextController, popUpText, const Prefab*, nullptr, "template of the score pop-up") \
    FLAG(TextController, combotext, const Prefab*, nullptr, "template of the combo text") \
    FLAG(TextController, xtext, const Prefab*, nullptr, "template of the multiplier text") \
  END(TextController)
// clang-format on

#define SALVO_FLAGS_CLASS(C) struct C##Flags {
#define SALVO_FLAGS_FIELD(C, F, T, V, M) static inline T F = V;
#define SALVO_FLAGS_END(C) \
  }                        \
  ;
SALVO_SHARED_FLAGS(SALVO_FLAGS_CLASS, SALVO_FLAGS_FIELD, SALVO_FLAGS_END)
#undef SALVO_FLAGS_CLASS
#undef SALVO_FLAGS_FIELD
#undef SALVO_FLAGS_END

// Every flag back to its initial value: a fresh process, for tests.
void resetSharedFlags();

// {"Class.field": value} for every flag; references as the object's path or null.
nlohmann::json dumpSharedFlags();

// The table itself: "Class.field", its type as written and its meaning.
struct SharedFlagInfo {
  std::string name, type, meaning;
};
const std::vector<SharedFlagInfo>& sharedFlagTable();

}  // namespace salvo
