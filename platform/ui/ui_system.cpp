// Canvas layout, the UI cast of a screen point, pointer and scripted clicks, the draw list.
//
// Layout runs in reference pixels, y up, from the canvas's rect (the whole screen). Every
// rect is first placed with all scales at 1; an object's local scale then scales it and its
// subtree about its pivot. Those scales are per-axis affine maps, so a whole chain folds into
// one `p * s + t`.
#include <algorithm>

#include "platform/core/log.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

// The rectangle ignores all scales; s and t carry them separately, so children are laid out
// against their parent's unscaled rectangle and a scale never alters anchors or sizes.
struct Placed {
  float x = 0, y = 0, w = 0, h = 0;  // layout rect, reference pixels, y up
  Vec2 pivot{0.5f, 0.5f};
  Vec2 s{1, 1}, t{0, 0};  // layout -> canvas reference pixels
};

struct CanvasFrame {
  float k = 1;        // screen pixels per reference pixel
  float screenH = 0;  // for the flip to y down
};

// The canvas starts at the origin with s = 1 and t = 0; its own local scale and RectTransform play
// no part. A 1080x2400 screen with a 1080x1920 reference has k = 1, so the canvas is 1080 by 2400
// and the extra height goes to the layout.
Placed placeCanvas(const Canvas& canvas, Vec2 screen, CanvasFrame& f) {
  f.k = canvas.scaleFactorFor(screen);
  f.screenH = screen.y;
  Placed p;
  p.w = screen.x / f.k;
  p.h = screen.y / f.k;
  return p;
}

// Finds the anchor span in the parent, then the size, then the pivot, and last the corner from the
// pivot. In a 1080x1920 parent, default anchors, pivot and size with position (0, 200) give the
// pivot (540, 1160) and the corner (490, 1110). With horizontal anchors 0 and 1, a size.x of -40
// gives a width of 1040.
Placed placeChild(const Placed& parent, const GameObject& obj) {
  Placed p;
  if (const auto* rt = obj.get<RectTransform>()) {
    float ax0 = parent.x + parent.w * rt->anchorMin.x, ax1 = parent.x + parent.w * rt->anchorMax.x;
    float ay0 = parent.y + parent.h * rt->anchorMin.y, ay1 = parent.y + parent.h * rt->anchorMax.y;
    p.w = ax1 - ax0 + rt->size.x;
    p.h = ay1 - ay0 + rt->size.y;
    p.pivot = rt->pivot;
    float px = ax0 + (ax1 - ax0) * rt->pivot.x + rt->position.x;
    float py = ay0 + (ay1 - ay0) * rt->pivot.y + rt->position.y;
    p.x = px - p.w * rt->pivot.x;
    p.y = py - p.h * rt->pivot.y;
  } else {
    // No rect of its own: a container over the whole parent.
    p.x = parent.x;
    p.y = parent.y;
    p.w = parent.w;
    p.h = parent.h;
  }
  const Vec3& sc = obj.transform.localScale;
  // An object without a RectTransform keeps the default pivot, so its local scale acts about the
  // centre of the parent's rectangle.
  float pivX = p.x + p.w * p.pivot.x, pivY = p.y + p.h * p.pivot.y;
  p.s = {parent.s.x * sc.x, parent.s.y * sc.y};
  // Scaling about the pivot maps p to p * sc + piv * (1 - sc); putting that through the parent's
  // map gives this s and t. With an identity parent, pivot 540 and scale 0.5, t is 270: the pivot
  // stays at 540 while 490 moves to 515.
  p.t = {parent.s.x * pivX * (1 - sc.x) + parent.t.x, parent.s.y * pivY * (1 - sc.y) + parent.t.y};
  return p;
}

struct Seen {
  ScreenRect rect;  // unscaled, pivot where the hierarchy puts it
  Vec2 scale;
  Vec2 pivotPx;
};

// Only the pivot goes through the full map; the rectangle is then built around it at unscaled
// size, leaving the scale to be applied separately.
Seen toScreen(const Placed& p, const CanvasFrame& f) {
  Seen out;
  float pivX = p.x + p.w * p.pivot.x, pivY = p.y + p.h * p.pivot.y;
  out.pivotPx = {(pivX * p.s.x + p.t.x) * f.k, f.screenH - (pivY * p.s.y + p.t.y) * f.k};
  out.scale = p.s;
  out.rect.w = p.w * f.k;
  out.rect.h = p.h * f.k;
  out.rect.x = out.pivotPx.x - p.pivot.x * out.rect.w;
  // Screen y runs down, so the top edge lies (1 - pivot.y) of the height above the pivot. With k =
  // 1 on a 1920 high screen, a 100 high rectangle with its centred pivot at layout y 1160 has its
  // pivot at 760 and its top at 710.
  out.rect.y = out.pivotPx.y - (1 - p.pivot.y) * out.rect.h;
  return out;
}

ScreenRect scaledRect(const ScreenRect& r, Vec2 scale, Vec2 pivotPx) {
  ScreenRect o;
  o.x = pivotPx.x + (r.x - pivotPx.x) * scale.x;
  o.y = pivotPx.y + (r.y - pivotPx.y) * scale.y;
  o.w = r.w * scale.x;
  o.h = r.h * scale.y;
  // A negative scale leaves a negative size; moving the corner by it and flipping the sign keeps
  // the same area with a positive size, which contains() relies on.
  if (o.w < 0) o.x += o.w, o.w = -o.w;
  if (o.h < 0) o.y += o.h, o.h = -o.h;
  return o;
}

const Canvas* liveCanvas(const GameObject& obj) {
  const auto* c = obj.get<Canvas>();
  return c && c->enabled() ? c : nullptr;
}

// The outermost canvas above (or at) an object; nested canvases lay out as plain elements.
const GameObject* canvasRoot(const GameObject& obj) {
  // The loop runs to the top without stopping, so the last canvas found is the outermost. Disabled
  // canvases count too.
  const GameObject* root = nullptr;
  for (const GameObject* o = &obj; o; o = o->parent())
    if (o->get<Canvas>()) root = o;
  return root;
}

// Active root canvases in draw order: by sort order, then scene order.
std::vector<const GameObject*> rootCanvases(const Engine& engine) {
  // A nested canvas is not listed, even when the outermost one is disabled, so disabling the outer
  // canvas takes its whole subtree out of drawing and casting.
  std::vector<const GameObject*> out;
  if (!engine.hasScene()) return out;
  for (const auto& o : engine.scene().objects())
    if (liveCanvas(*o) && o->activeInHierarchy() && !o->destroyPending() &&
        canvasRoot(*o) == o.get())
      out.push_back(o.get());
  // The sort must be stable: canvases with equal sortOrder keep their scene order, and with it
  // their overlap.
  std::stable_sort(out.begin(), out.end(), [](const GameObject* a, const GameObject* b) {
    return a->get<Canvas>()->sortOrder < b->get<Canvas>()->sortOrder;
  });
  return out;
}

// Places an object from its canvas down; false when it is not under a canvas.
bool placeObject(const Engine& engine, const GameObject& obj, Placed& out, CanvasFrame& f) {
  const GameObject* root = canvasRoot(obj);
  if (!root) return false;
  // The chain is gathered from the object upwards and applied in reverse, since each placement
  // needs its parent's. Active state is not checked, so hidden objects can be measured as well.
  std::vector<const GameObject*> chain;
  for (const GameObject* o = &obj; o != root; o = o->parent()) chain.push_back(o);
  out = placeCanvas(*root->get<Canvas>(), engine.screenSize(), f);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out = placeChild(out, **it);
  return true;
}

struct Visit {
  const GameObject* obj;
  Seen seen;
  float alpha;
  bool raycastable;
  float k;  // screen pixels per reference pixel
};

// Depth first, parents before children, later siblings after (on top of) earlier ones.
template <class Fn>
void walk(const GameObject& obj, const Placed& p, const CanvasFrame& f, float alpha,
          bool raycastable, Fn& fn) {
  // A group affects its own object as well as those below it. Alphas multiply, so 0.5 inside 0.5
  // gives 0.25, and once raycasts are off no deeper group can turn them on again.
  if (const auto* g = obj.get<CanvasGroup>(); g && g->enabled()) {
    alpha *= g->alpha;
    raycastable = raycastable && g->blocksRaycasts;
  }
  fn(Visit{&obj, toScreen(p, f), alpha, raycastable, f.k});
  // Checking activeSelf is enough here because the root was already active in the hierarchy and
  // inactive branches are never entered.
  for (const GameObject* ch : obj.children())
    if (ch->activeSelf() && !ch->destroyPending())
      walk(*ch, placeChild(p, *ch), f, alpha, raycastable, fn);
}

template <class Fn>
void walkAll(const Engine& engine, Fn fn) {
  for (const GameObject* root : rootCanvases(engine)) {
    CanvasFrame f;
    Placed p = placeCanvas(*root->get<Canvas>(), engine.screenSize(), f);
    walk(*root, p, f, 1.0f, true, fn);
  }
}

// One enabled non-interactable group anywhere above is enough to forbid interaction; an inner
// group cannot lift it.
bool groupsAllowInteraction(const GameObject& obj) {
  for (const GameObject* o = &obj; o; o = o->parent())
    if (const auto* g = o->get<CanvasGroup>(); g && g->enabled() && !g->interactable) return false;
  return true;
}

// Lets a hit on an icon or label inside a button count for the button. The nearest button is
// returned even if it is disabled, so the caller must check its state.
Button* buttonAbove(GameObject* obj) {
  for (GameObject* o = obj; o; o = o->parent())
    if (auto* b = o->get<Button>()) return b;
  return nullptr;
}

Color mul(Color a, Color b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

}  // namespace

ScreenRect UiDrawItem::screenRect() const {
  return scaledRect(rect, scale, pivotPx);
}

// An object outside any canvas gives an empty rectangle at the origin.
ScreenRect UiSystem::rectOf(const GameObject& obj) const {
  Placed p;
  CanvasFrame f;
  if (!placeObject(engine_, obj, p, f)) return {};
  return toScreen(p, f).rect;
}

ScreenRect UiSystem::screenRectOf(const GameObject& obj) const {
  Placed p;
  CanvasFrame f;
  if (!placeObject(engine_, obj, p, f)) return {};
  Seen s = toScreen(p, f);
  return scaledRect(s.rect, s.scale, s.pivotPx);
}

// Unlike the rectangles, the fallback is neutral: an object outside any canvas reports scale 1,
// which afterInput() does not mistake for shrunk away.
Vec2 UiSystem::scaleOf(const GameObject& obj) const {
  Placed p;
  CanvasFrame f;
  if (!placeObject(engine_, obj, p, f)) return {1, 1};
  return p.s;
}

// Uses the same walk as drawList(), so what is drawn on top is also hit first. Transparency is not
// considered: a graphic with zero alpha can still be hit.
std::vector<GameObject*> UiSystem::raycast(Vec2 point) const {
  std::vector<GameObject*> hits;
  walkAll(engine_, [&](const Visit& v) {
    if (!v.raycastable) return;
    ScreenRect r = scaledRect(v.seen.rect, v.seen.scale, v.seen.pivotPx);
    // Empty rectangles are rejected explicitly because contains() includes the edges and would
    // accept a point lying exactly on one.
    if (r.w <= 0 || r.h <= 0 || !r.contains(point)) return;
    for (auto* g : v.obj->getAll<Graphic>())
      if (g->enabled() && g->raycastTarget) {
        // Returning after the first suitable graphic lists an object once even if it carries
        // several.
        hits.push_back(const_cast<GameObject*>(v.obj));
        return;
      }
  });
  // The walk goes from back to front, while callers want the topmost element first.
  std::reverse(hits.begin(), hits.end());
  return hits;
}

std::vector<UiDrawItem> UiSystem::drawList() const {
  std::vector<UiDrawItem> items;
  walkAll(engine_, [&](const Visit& v) {
    if (v.seen.scale.x == 0 || v.seen.scale.y == 0) return;  // shrunk away
    // The button tint reaches only graphics on the button's own object; children keep their
    // colours. The disabled tint takes precedence over the pressed one.
    Color tint{1, 1, 1, 1};
    if (const auto* b = v.obj->get<Button>(); b && b->enabled()) {
      if (!b->interactable || !groupsAllowInteraction(*v.obj))
        tint = b->disabledTint;
      else if (pressed_ == b)
        tint = b->pressedTint;
    }
    // Inherited alpha joins the tint before it meets the graphic's colour: a default disabled tint
    // of 0.6 in a group of 0.5 draws an opaque graphic at 0.3.
    tint.a *= v.alpha;
    for (auto* g : v.obj->getAll<Graphic>()) {
      if (!g->enabled()) continue;
      // Strings are copied, but object, graphic and image point into the scene, so an item must
      // not be used after its object is destroyed.
      UiDrawItem it{};
      it.object = const_cast<GameObject*>(v.obj);
      it.graphic = g;
      it.rect = v.seen.rect;
      it.scale = v.seen.scale;
      it.pivotPx = v.seen.pivotPx;
      it.color = mul(g->color, tint);
      if (const auto* img = dynamic_cast<const Image*>(g)) {
        it.kind = UiDrawItem::kImage;
        it.image = img;
      } else if (const auto* label = dynamic_cast<const TextLabel*>(g)) {
        it.kind = UiDrawItem::kText;
        it.text = label->text;
        it.rich = true;
        it.font = label->font;
        // Only the canvas factor goes into the font size; the object's own scale travels in
        // it.scale and would otherwise count twice.
        it.fontSizePx = label->fontSize * v.k;
        it.align = label->align;
        it.outline = label->outline;
      } else if (const auto* text = dynamic_cast<const Text*>(g)) {
        it.kind = UiDrawItem::kText;
        it.text = text->text;
        it.font = text->font;
        it.fontSizePx = text->fontSize * v.k;
        it.align = text->align;
        it.outline = text->outline;
      } else {
        continue;
      }
      items.push_back(std::move(it));
    }
  });
  return items;
}

// Scripted clicks are handled before the pointer. A press and a release reported together still
// make a click, because the two are checked one after the other.
void UiSystem::afterInput() {
  if (!engine_.hasScene()) return;
  const InputState& in = engine_.input();

  for (const std::string& path : in.clicks) {
    GameObject* obj = engine_.scene().findPath(path);
    Button* b = obj ? obj->get<Button>() : nullptr;
    // Holds the first reason for refusing the click. Scripted clicks do not use the raycast, so an
    // element covering the button does not block them.
    const char* why = nullptr;
    if (!obj)
      why = "no such object";
    else if (!b)
      why = "no button there";
    else if (!obj->activeInHierarchy() || !b->enabled())
      why = "the button is not active";
    else if (Vec2 s = scaleOf(*obj); s.x == 0 || s.y == 0)
      why = "the button is shrunk to nothing";
    else if (!b->interactable || !groupsAllowInteraction(*obj))
      why = "the button is not interactable";
    if (why) {
      log::line("UI click \"" + path + "\" ignored: " + why);
      continue;
    }
    clicked(*b);
    // A binding may have closed the scene, and both the next path lookup and the pointer code need
    // one.
    if (!engine_.hasScene()) return;
  }

  // Only the topmost hit is considered, so a raycast target lying over a button and not belonging
  // to it blocks the press.
  auto buttonUnderPointer = [&]() -> Button* {
    auto hits = raycast(in.pointer);
    if (hits.empty()) return nullptr;
    Button* b = buttonAbove(hits.front());
    if (!b || !b->isActiveAndEnabled() || !b->interactable ||
        !groupsAllowInteraction(b->gameObject()))
      return nullptr;
    return b;
  };

  if (in.pointerDown) {
    // Clears the flag of a button still held from an earlier press, so that no more than one is
    // marked as pressed.
    if (pressed_) pressed_->pressed_ = false;
    pressed_ = buttonUnderPointer();
    if (pressed_) pressed_->pressed_ = true;
  }
  if (in.pointerUp && pressed_) {
    Button* b = pressed_ && !pressed_->gameObject().destroyPending() ? pressed_.get() : nullptr;
    // The press is cleared before the click runs, so bindings already see the button as released.
    pressed_ = nullptr;
    if (b) {
      b->pressed_ = false;
      // The release must land on the button that was pressed; sliding off it before letting go
      // cancels the click.
      if (buttonUnderPointer() == b) clicked(*b);
    }
  }
}

// The button is not touched after click(), since its bindings may have destroyed it. Both callers
// check interactable first, because the hook runs even when click() returns early.
void UiSystem::clicked(Button& b) {
  b.click();
  if (onPress_) onPress_();
}

// Texts come in scene order with their rich text tags intact. An object with several enabled text
// components appears once for each, under the same path.
std::vector<std::pair<std::string, std::string>> activeTexts(const Scene& scene) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& o : scene.objects()) {
    if (o->destroyPending() || !o->activeInHierarchy()) continue;
    for (const auto& c : o->components()) {
      if (!c->enabled()) continue;
      if (const auto* l = dynamic_cast<const TextLabel*>(c.get()))
        out.emplace_back(o->path(), l->text);
      else if (const auto* t = dynamic_cast<const Text*>(c.get()))
        out.emplace_back(o->path(), t->text);
    }
  }
  return out;
}

}  // namespace salvo
