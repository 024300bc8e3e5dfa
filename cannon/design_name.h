// The chooser's page marker: the name of the design at the chooser camera's stop, and one dot
// per stop with the current one lit. Names and stops come with the scene.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class ChooseCannon;
class TextLabel;

class DesignName : public Component {
  SALVO_COMPONENT(DesignName)
 public:
  std::vector<float> stops;        // chooser camera z of each design
  std::vector<std::string> names;  // shown at the stop of the same place
  Ref<TextLabel> label;            // the name
  ObjectRef dots;                  // its children: one dot per stop, in order
  Color dotOn{1, 1, 1, 1};
  Color dotOff{1, 1, 1, 0.4f};
  ObjectRef inUse;  // shown at the stop of the design in play

  void onStart() override;
  void update() override;

 private:
  ObjectRef camera_;  // "SecondCamera" under "ChooseCannon"
  Ref<ChooseCannon> chooser_;
};

}  // namespace salvo
