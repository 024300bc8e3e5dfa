// The canvas: rect transforms, text labels (rich text), basic texts, images with a fill
// fraction, buttons, and the UI cast of a screen point. Works the same headless and windowed;
// the GL renderer draws from drawList().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace salvo {

// A root of UI: everything below it is laid out in reference pixels. The reference rectangle
// fits the screen whole (scaled by its width on a narrower screen, by its height on a wider
// one), and the canvas grows along the other axis, so anchored elements keep their reference
// sizes and distances and nothing of a layout made at the reference shape leaves the screen.
class Canvas : public Component {
  SALVO_COMPONENT(Canvas)
 public:
  Vec2 referenceResolution{1080, 1920};
  int sortOrder = 0;  // higher draws on top and is cast first
  // Screen pixels per reference pixel at the current screen size.
  float scaleFactor() const;
  float scaleFactorFor(Vec2 screen) const;
};

// Placement inside the parent's rectangle. The rectangle's scale is the object's local scale
// (transform.localScale), applied about the pivot.
class RectTransform : public Component {
  SALVO_COMPONENT(RectTransform)
 public:
  Vec2 anchorMin{0.5f, 0.5f};  // 0..1 of the parent rect, y up
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 position;        // offset of the pivot from the anchor point, reference pixels, y up
  Vec2 size{100, 100};  // added to the anchors' span
};

struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;  // screen pixels, y down
  bool contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
};

// Fades and blocks a whole subtree: alpha multiplies into every graphic below it, and with
// blocksRaycasts off nothing below it is hit.
class CanvasGroup : public Component {
  SALVO_COMPONENT(CanvasGroup)
 public:
  float alpha = 1;
  bool blocksRaycasts = true;
  bool interactable = true;  // off: buttons below it ignore clicks
};

// Something the canvas draws; a raycast target unless switched off.
class Graphic : public Component {
  SALVO_ABSTRACT_COMPONENT(Graphic)
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;

 protected:
  Graphic() = default;
  Graphic(const Graphic&) = default;
};

enum class TextAlign { kLeft, kCenter, kRight };

// A text label with rich text: <font="Name">, <color=#rrggbb>, <size=N>, <b>.
class TextLabel : public Graphic {
  SALVO_COMPONENT(TextLabel)
 public:
  TextLabel() { raycastTarget = false; }
  TextLabel(const TextLabel&) = default;
  std::string text;
  std::string font = "NotoSansDisplay-Bold SDF";
  float fontSize = 64;           // reference pixels
  std::string align = "center";  // "left", "center", "right"
  bool outline = false;
};

// A basic text element: plain text, one font.
class Text : public Graphic {
  SALVO_COMPONENT(Text)
 public:
  Text() { raycastTarget = false; }
  Text(const Text&) = default;
  std::string text;
  std::string font = "NotoSansDisplay-Bold SDF";
  float fontSize = 64;
  std::string align = "center";
  bool outline = false;
};

class Image : public Graphic {
  SALVO_COMPONENT(Image)
 public:
  Image() = default;
  Image(const Image&) = default;
  std::string shape = "rect";       // "rect", "rounded", "circle", "ring", "icon:<name>"
  float fillAmount = 1;             // 0..1; below 0 draws nothing
  std::string fillMethod = "none";  // "none", "horizontal", "vertical", "radial"
  float cornerRadius = 24;          // for "rounded", reference pixels
};

struct ButtonBinding {
  std::string target;     // object path in the scene (or relative to a template's root)
  std::string component;  // class name
  std::string method;     // operation name
};

class Button : public Component {
  SALVO_COMPONENT(Button)
 public:
  Button() = default;
  // A copy starts released.
  Button(const Button& o)
      : Component(o),
        interactable(o.interactable),
        onClick(o.onClick),
        pressedTint(o.pressedTint),
        disabledTint(o.disabledTint) {}
  bool interactable = true;
  std::vector<ButtonBinding> onClick;
  Color pressedTint{0.8f, 0.8f, 0.8f, 1};
  Color disabledTint{0.55f, 0.55f, 0.55f, 0.6f};
  bool pressed() const { return pressed_; }
  // Runs the bindings (a click).
  void click();
  // The object whose button is running its bindings now (the pressed object, which a bound
  // operation may ask for); nullptr outside a click.
  static GameObject* current();

 private:
  friend class UiSystem;
  bool pressed_ = false;
};

// One drawable of the canvas, in draw order.
// rect is the object's own size in screen pixels, placed so that its pivot sits where the
// scaled hierarchy puts it; drawing it scaled by `scale` about pivotPx gives what is seen.
// `scale` is the product of the local scales from the canvas down.
struct UiDrawItem {
  enum Kind { kImage, kText } kind;
  GameObject* object;
  ScreenRect rect;   // unscaled rectangle
  Vec2 scale{1, 1};  // the rectangle's scale about pivotPx
  Vec2 pivotPx;
  Color color;  // tinted (button states, inherited alpha)
  const Image* image = nullptr;
  std::string text;  // rich text for labels, plain for basic texts
  bool rich = false;
  std::string font;
  float fontSizePx = 0;  // screen pixels
  std::string align;
  bool outline = false;
  const Graphic* graphic = nullptr;
  ScreenRect screenRect() const;  // after the scale, normalised for mirrored scales
};

// Font tags: the runs of a rich text with the font and colour in force for each.
struct TextRun {
  std::string text;
  std::string font;
  bool hasColor = false;
  Color color;
  float sizeScale = 1;  // from <size=N%>
  float sizePx = 0;     // from <size=N>, reference pixels; 0 = the label's own size
  bool bold = false;
};
// Unknown tags are dropped; a '<' that does not open a tag stays as text.
std::vector<TextRun> parseRichText(const std::string& text, const std::string& defaultFont);
// Text with every tag removed.
std::string plainText(const std::string& rich);

class UiSystem : public EngineSystem {
 public:
  explicit UiSystem(Engine& engine) : engine_(engine) {}

  // Elements under a screen point (pixels, y down), topmost first: active graphics that are
  // raycast targets.
  std::vector<GameObject*> raycast(Vec2 screenPoint) const;
  // Screen rectangle of a UI object (before its scale, see UiDrawItem).
  ScreenRect rectOf(const GameObject& obj) const;
  // What is seen of it: after the scales of the object and its ancestors.
  ScreenRect screenRectOf(const GameObject& obj) const;
  // Product of the local scales from the canvas down to the object.
  Vec2 scaleOf(const GameObject& obj) const;
  std::vector<UiDrawItem> drawList() const;

  // Scripted clicks by path, and pointer press/release on buttons.
  void afterInput() override;
  void sceneUnloading(Scene&) override { pressed_ = nullptr; }
  Button* pressedButton() const { return pressed_.get(); }
  // Runs after every click a press or a scripted click gave a button, once its bindings have
  // run (a switch that turns the sound on is heard). One hook for all buttons: the game hangs
  // its press sound here, so a new button has it without asking.
  void setOnPress(std::function<void()> hook) { onPress_ = std::move(hook); }

 private:
  void clicked(Button& b);
  Engine& engine_;
  Ref<Button> pressed_;  // a handle: the button may be destroyed while held
  std::function<void()> onPress_;
};

// Every active text of the open scene by object path (labels and basic texts).
std::vector<std::pair<std::string, std::string>> activeTexts(const Scene& scene);

}  // namespace salvo
