// Every shared flag of the game with its initial value. A component class takes its flags by
// deriving from its XxxFlags struct (class Green : public Component, public GreenFlags), so
// the flags read as Green::combo everywhere. They live for the process and survive scene
// loads; only explicit writes change them.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

namespace salvo {

class GameObject;
class TextLabel;
class Prefab;
class AndroidObject;

struct AdsScrFlags {
  static inline TextLabel* shieldnumbertext = nullptr;
  static inline int nshield = 0;
  static inline bool ballcheck = false;
  static inline bool k = true;
  static inline bool m = true;
  static inline bool rewflag = true;
};

struct BoxScriptFlags {
  static inline bool fsh = true;
  static inline int p = 1;
};

struct ButtonShieldFlags {
  static inline bool f = false;
  static inline bool check = true;
  static inline bool n = false;
  static inline int shieldusedcount = 0;
  static inline int addwatchrecovercount = 0;
  static inline int duck = 0;
};

struct CannonButtonBlockFlags {
  static inline int donate = 0;
};

struct CannonScriptFlags {
  static inline bool check5 = false;
};

struct CubeScriptFlags {
  static inline float sec = 0.09f;
  static inline float sec1 = 3.2f;
  static inline bool loaded = false;
  static inline int checklevel = 101;
  static inline bool f = false;
};

struct EasyVibroFlags {
  static inline std::shared_ptr<AndroidObject> vibrator;
};

struct GameFlags {
  static inline bool restartlevel = true;
  static inline int attemptnumber = 1;
};

struct GreenFlags {
  static inline int x = 0;
  static inline int combo = 0;
  static inline int count = 0;
  static inline int check3 = 0;
  static inline bool check6 = false;
};

struct Return1Flags {
  static inline int k = 0;
};

struct RotatorFlags {
  static inline bool check = true;
};
struct RotatorAcFlags {
  static inline bool check = true;
};
struct RotatorAc1Flags {
  static inline bool check = true;
};

struct ScoreBarFlags {
  static inline int hit = 0;
  static inline int hit1 = 0;
};

struct SettingsFlags {
  static inline GameObject* menuSettings = nullptr;
  static inline int mu = 0;
  static inline int vi = 0;
  static inline bool mut = false;
  static inline bool vibr = false;
};

struct Test1Flags {
  static inline bool flag = false;
  static inline bool checkball = false;
  static inline bool check7 = false;
  static inline bool checkball1 = false;
  static inline bool check8 = false;
  static inline bool check4 = false;
  static inline int bonus = 0;
};

struct TextControllerFlags {
  static inline GameObject* canvas = nullptr;
  static inline const Prefab* popUpText = nullptr;
  static inline const Prefab* combotext = nullptr;
  static inline const Prefab* xtext = nullptr;
};

// Every flag back to its initial value: a fresh process, for tests.
void resetSharedFlags();

// {"Class.field": value} for every flag; references as the object's path or null.
nlohmann::json dumpSharedFlags();

}  // namespace salvo
