// The canvas components' tables, and what a button click does.
#include <algorithm>

#include "platform/core/log.h"
#include "platform/ui/ui.h"

namespace salvo {

// {"target": "Canvas/Panel", "component": "ButtonRestartActive", "method": "restartActiveScene"}
template <>
struct FieldCodec<ButtonBinding> {
  static void read(ButtonBinding& b, const nlohmann::json& j, LoadContext& c) {
    if (!j.is_object()) c.fail("an object with \"target\", \"component\" and \"method\"");
    // Starting from an empty binding means omitted keys end up as empty strings, which click()
    // gives a meaning: no target is the button's own object, no component is the first one
    // offering the method.
    b = ButtonBinding{};
    for (auto it = j.begin(); it != j.end(); ++it) {
      LoadContext::Scope s(c, it.key());
      if (it.key() == "target")
        FieldCodec<std::string>::read(b.target, it.value(), c);
      else if (it.key() == "component")
        FieldCodec<std::string>::read(b.component, it.value(), c);
      else if (it.key() == "method")
        FieldCodec<std::string>::read(b.method, it.value(), c);
      else
        c.fail("one of \"target\", \"component\", \"method\"");
    }
    // The method is the one required key, since nothing can stand in for it. The scope names the
    // key even though it may be absent from the JSON.
    if (b.method.empty()) {
      LoadContext::Scope s(c, "method");
      c.fail("the name of the operation to call");
    }
  }
};

SALVO_CLASS(Canvas, Component) {
  c.field("referenceResolution", &Canvas::referenceResolution);
  c.field("sortOrder", &Canvas::sortOrder);
}

float Canvas::scaleFactor() const {
  return scaleFactorFor(engine().screenSize());
}

// Takes the smaller of the two axis ratios so that the whole reference rectangle fits. For a
// 1080x1920 reference, a 1080x2400 screen gives min(1.25, 1) = 1, and a 1920x1080 screen gives
// min(0.5625, 1.78) = 0.5625. An unusable height gives 1, which matters because the layout divides
// by this factor; an unusable width leaves the height to decide alone.
float Canvas::scaleFactorFor(Vec2 screen) const {
  Vec2 ref = referenceResolution;
  if (ref.y <= 0 || screen.y <= 0) return 1.0f;
  float k = screen.y / ref.y;
  if (ref.x > 0 && screen.x > 0) k = std::min(k, screen.x / ref.x);
  return k;
}

SALVO_CLASS(RectTransform, Component) {
  c.field("anchorMin", &RectTransform::anchorMin);
  c.field("anchorMax", &RectTransform::anchorMax);
  c.field("pivot", &RectTransform::pivot);
  c.field("position", &RectTransform::position);
  c.field("size", &RectTransform::size);
}

SALVO_CLASS(CanvasGroup, Component) {
  c.field("alpha", &CanvasGroup::alpha);
  c.field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
  c.field("interactable", &CanvasGroup::interactable);
}

SALVO_CLASS(Graphic, Component) {
  c.field("color", &Graphic::color);
  c.field("raycastTarget", &Graphic::raycastTarget);
}

SALVO_CLASS(TextLabel, Graphic) {
  c.field("text", &TextLabel::text);
  c.field("font", &TextLabel::font);
  c.field("fontSize", &TextLabel::fontSize);
  c.field("align", &TextLabel::align);
  c.field("outline", &TextLabel::outline);
}

SALVO_CLASS(Text, Graphic) {
  c.field("text", &Text::text);
  c.field("font", &Text::font);
  c.field("fontSize", &Text::fontSize);
  c.field("align", &Text::align);
  c.field("outline", &Text::outline);
}

SALVO_CLASS(Image, Graphic) {
  c.field("shape", &Image::shape);
  c.field("fillAmount", &Image::fillAmount);
  c.field("fillMethod", &Image::fillMethod);
  c.field("cornerRadius", &Image::cornerRadius);
}

// The pressed state is left out of the table because it belongs to the running pointer press.
// "Click" is the name by which a binding can call this operation on another button.
SALVO_CLASS(Button, Component) {
  c.field("interactable", &Button::interactable);
  c.field("onClick", &Button::onClick);
  c.field("pressedTint", &Button::pressedTint);
  c.field("disabledTint", &Button::disabledTint);
  c.method("Click", &Button::click);
}

namespace {

// Follows the base chain, so a binding may name a base class and reach a component derived from
// it.
bool classIs(const ClassInfo* info, const std::string& name) {
  for (; info; info = info->base)
    if (info->name == name) return true;
  return false;
}

// A scene path first; failing that, a path from one of the button's ancestors, so bindings
// written inside a template (relative to its root) work on its copies.
GameObject* bindingTarget(const Button& b, const std::string& path) {
  GameObject& self = b.gameObject();
  if (path.empty()) return &self;
  if (auto* o = self.scene().findPath(path)) return o;
  // The search starts at the button itself and the nearest ancestor that resolves the path wins.
  // For a button at Menu/Panel/Close, the target "Panel/Title" is not found from Close or Panel
  // but is found from Menu.
  for (GameObject* a = &self; a; a = a->parent())
    if (auto* o = a->findPath(path)) return o;
  return nullptr;
}

}  // namespace

namespace {
// Shared by all buttons; it is set only while a click runs its bindings.
GameObject* clicking = nullptr;
}

GameObject* Button::current() {
  return clicking;
}

// Bindings run in order, and one that cannot be resolved is logged and skipped without stopping
// those after it. Group interactability is not checked here; UiSystem does that before it calls.
void Button::click() {
  if (!interactable) return;
  // A binding may load a scene or destroy this button: work on a copy.
  const std::vector<ButtonBinding> bindings = onClick;
  // The path is taken before the bindings run, so the log messages can still name the button after
  // a binding has changed the scene.
  const std::string self = gameObject().path();
  // Saves the previous value because clicks can nest: if a binding of button A clicks button B,
  // current() is B during the inner click and A again afterwards. The destructor restores it on
  // every way out, exceptions included.
  struct Current {
    GameObject* saved;
    explicit Current(GameObject* now) : saved(clicking) { clicking = now; }
    ~Current() { clicking = saved; }
  } current(&gameObject());
  for (const auto& bind : bindings) {
    GameObject* target = bindingTarget(*this, bind.target);
    if (!target) {
      log::line("Button \"" + self + "\": no object \"" + bind.target + "\" for " + bind.method);
      continue;
    }
    Component* comp = nullptr;
    for (auto& cp : target->components()) {
      const ClassInfo& info = cp->classInfo();
      // Without a component name, the first component that has the method is taken; with one, the
      // first whose class or base class matches, whether or not it has the method.
      if (bind.component.empty() ? info.findMethod(bind.method) != nullptr
                                 : classIs(&info, bind.component)) {
        comp = cp.get();
        break;
      }
    }
    if (!comp) {
      log::line("Button \"" + self + "\": \"" + target->path() + "\" has no " +
                (bind.component.empty() ? "component with " + bind.method : bind.component));
      continue;
    }
    // A false result covers the case where the component was found by class name but lacks the
    // operation.
    if (!comp->classInfo().call(*comp, bind.method))
      log::line("Button \"" + self + "\": " + comp->classInfo().name + " has no operation " +
                bind.method);
  }
}

}  // namespace salvo
