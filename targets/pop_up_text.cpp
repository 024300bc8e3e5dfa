/*
 * Registers the hit text's animator for reflection under the name "animator".
 */
#include "targets/pop_up_text.h"

namespace salvo {

SALVO_CLASS(PopUpText, Component) {
  c.field("animator", &PopUpText::animator);
}

}  // namespace salvo
