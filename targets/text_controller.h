// The floating-text factory: hit texts ("+18"), the combo text and multiplier texts ("x9"),
// each made from its template under the open scene's canvas.
#pragma once

#include <string>

#include "flow/shared_flags.h"

namespace salvo {

class Engine;
class Transform;

// Static operations only; no instance is made.
//
// Note: the create operations take the caller's placement (`location`) and do not use it.
// Every text shows where its template puts it within the canvas, so the catch ring and the
// finish cube show their texts in the same place.
class TextController : public TextControllerFlags {
 public:
  TextController() = delete;

  // The open scene's "Canvas" and the three templates. Every target piece calls it on start.
  static void Initialize(Engine& engine);
  // A hit text showing `text`.
  static void CreateFloatigText(const std::string& text, const Transform& location);
  // The combo text, with its template's own wording.
  static void CreateFloatigText1(const Transform& location);
  // A multiplier text showing `text`.
  static void CreateFloatigText2(const std::string& text, const Transform& location);
};

}  // namespace salvo
