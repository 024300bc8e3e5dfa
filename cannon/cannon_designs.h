// The five cannon designs: where the chooser shows each, its name in the analytics, the
// template it is created from and the value stored under "CannonId".
#pragma once

namespace salvo {

struct CannonDesign {
  float stop;          // chooser camera z at which the design is shown
  const char* name;    // "cannon_type" of SELECTCANNON
  const char* prefab;  // template resource path
  int cannonId;        // stored under "CannonId"
};

inline constexpr CannonDesign kCannonDesigns[] = {
    {-80, "defaultcannon", "Prefabs/Cannon", 0}, {-60, "stripedcannon", "Prefabs/cannon1", 1},
    {-40, "donatecannon", "Prefabs/cannon3", 2}, {-20, "duckcannon", "Prefabs/cannon4", 3},
    {0, "pigcannon", "Prefabs/cannon5", 4},
};

inline constexpr float kFirstStop = -80;
inline constexpr float kLastStop = 0;
inline constexpr float kStopStep = 20;

}  // namespace salvo
