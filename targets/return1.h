// Brings a level reopened by a revive back to where the attempt stood: on start it hides the
// pieces the attempt already broke and switches on the next one. Its object's direct children
// are the level's pieces in breaking order.
#pragma once

#include <vector>

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Return1 : public Component, public Return1Flags {
  SALVO_COMPONENT(Return1)
 public:
  std::vector<ObjectRef> Children;

  void onStart() override;

 private:
  void armAfterLastPiece(GameObject* last);
};

}  // namespace salvo
