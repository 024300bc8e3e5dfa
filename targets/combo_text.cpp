/*
 * Registers ComboText and its animator field; the behaviour comes from FloatingText.
 */
#include "targets/combo_text.h"

namespace salvo {

SALVO_CLASS(ComboText, Component) {
  c.field("animator", &ComboText::animator);
}

}  // namespace salvo
