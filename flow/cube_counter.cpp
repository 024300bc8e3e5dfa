#include "flow/cube_counter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "flow/cube_script.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "targets/armed_look.h"

namespace salvo {

SALVO_CLASS(CubeCounter, Component) {
  c.field("cube", &CubeCounter::cube);
  c.field("camera", &CubeCounter::camera);
  c.field("hideWhile", &CubeCounter::hideWhile);
  c.field("keepClear", &CubeCounter::keepClear);
  c.field("avoid", &CubeCounter::avoid);
  c.field("cubeClear", &CubeCounter::cubeClear);
  c.field("balls", &CubeCounter::balls);
  c.field("gap", &CubeCounter::gap);
}

namespace {

constexpr float kBumpSeconds = 0.25f;
constexpr float kBump = 0.2f;  // the scale a new arrival adds, at most; it stays inside `gap`

// A rectangle in the canvas's reference pixels, y up.
struct Box {
  float x0, y0, x1, y1;
  bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Where to look for a free spot: the nearest one beside the cube, at its height; when there is
// none, above it; only then diagonally. Straight down is where the lane comes towards the
// player.
constexpr Vec2 kBeside[] = {{1, 0}, {-1, 0}};
constexpr Vec2 kAbove[] = {{0, 1}};
constexpr Vec2 kDiagonal[] = {
    {0.707f, 0.707f}, {-0.707f, 0.707f}, {0.707f, -0.707f}, {-0.707f, -0.707f}};

const GameObject* canvasRootOf(const GameObject& obj) {
  const GameObject* root = nullptr;
  for (const GameObject* o = &obj; o; o = o->parent())
    if (o->get<Canvas>()) root = o;
  return root;
}

bool drawsItself(const GameObject& o) {
  return o.get<MeshRenderer>() != nullptr;
}

// A piece turns about its own up axis: what it sweeps lies in the drum around that axis that
// holds all its meshes, drawn from kAround points on each end circle, on a circle a little
// larger so the chords between them stay outside the true one.
constexpr int kAround = 16;
struct Circle {
  float cos[kAround], sin[kAround];
  Circle() {
    for (int k = 0; k < kAround; ++k) {
      float a = 2 * kPi * static_cast<float>(k) / kAround;
      cos[k] = std::cos(a), sin[k] = std::sin(a);
    }
  }
};
const Circle& circle() {
  static const Circle c;
  return c;
}

// The local values a measure depends on: position, rotation, scale.
void localValues(const Transform& t, float out[10]) {
  const float v[10] = {t.localPosition.x, t.localPosition.y, t.localPosition.z, t.localRotation.w,
                       t.localRotation.x, t.localRotation.y, t.localRotation.z, t.localScale.x,
                       t.localScale.y,    t.localScale.z};
  std::memcpy(out, v, sizeof v);
}

// The scale of everything above a piece (the drum is measured in world units).
Vec3 parentScale(const GameObject& piece) {
  const GameObject* p = piece.parent();
  if (!p) return {1, 1, 1};
  return p->parent() ? p->transform.lossyScale() : p->transform.localScale;  // most: a root
}

// Where a piece stands and the way its own up axis points, from its world matrix.
void placeOf(const Transform& t, Vec3& centre, Vec3& axis) {
  const Mat4 w = t.localToWorld();
  centre = {w.m[12], w.m[13], w.m[14]};
  axis = Vec3{w.m[4], w.m[5], w.m[6]}.normalized();
}

}  // namespace

void CubeCounter::measure(GameObject& root, Piece& piece) {
  piece = Piece{};
  std::vector<Vec3> corners;
  std::vector<const GameObject*> glows;  // halos that breathe: measured at their fullest
  std::vector<Vec3> glowScales;
  // The corners of the boxes around every mesh below `o`, in world space. A broken piece's
  // flying fragments (children with a body of their own) are not the piece.
  auto walk = [&](auto& self, GameObject& o, bool isRoot) -> void {
    Piece::Node n;
    n.obj = &o;
    n.parent = o.parent() ? o.parent()->id() : ObjectId{};
    n.components = o.components().size();
    n.children = o.children().size();
    n.body = !isRoot && o.get<Rigidbody>();
    n.active = !n.body && o.activeInHierarchy();
    if (!n.active) {
      piece.nodes.push_back(n);
      return;
    }
    if (const auto* look = o.get<ArmedLook>(); look && look->glow) {
      glows.push_back(look->glow.get());
      glowScales.push_back(look->glowFullScale());
    }
    auto glow = std::find(glows.begin(), glows.end(), &o);
    // The piece's own place and turn only move the drum; a halo's breathing is measured at
    // its fullest.
    n.compare = isRoot ? Piece::kScale : glow != glows.end() ? Piece::kPlace : Piece::kAll;
    localValues(o.transform, n.local);
    n.firstShape = piece.shapes.size();
    std::optional<Mat4> world;  // looked up once for all the corners
    for (auto& c : o.components())
      if (auto* mr = dynamic_cast<MeshRenderer*>(c.get())) {
        piece.shapes.push_back({mr, mr->enabled()});
        if (!mr->enabled()) continue;
        const float hy = mr->mesh == "cylinder" ? 1.0f : 0.5f;  // the cylinder is 2 tall
        if (!world) {
          if (glow == glows.end()) {
            world = o.transform.localToWorld();
          } else {
            const Transform& t = o.transform;
            Mat4 own = Mat4::trs(t.localPosition, t.localRotation,
                                 glowScales[static_cast<size_t>(glow - glows.begin())]);
            world = o.parent() ? o.parent()->transform.localToWorld() * own : own;
          }
        }
        for (int i = 0; i < 8; ++i)
          corners.push_back(world->transformPoint(
              {i & 1 ? 0.5f : -0.5f, i & 2 ? hy : -hy, i & 4 ? 0.5f : -0.5f}));
      }
    n.shapes = piece.shapes.size() - n.firstShape;
    piece.nodes.push_back(n);
    for (GameObject* ch : o.children()) self(self, *ch, false);
  };
  walk(walk, root, true);
  piece.parentScale = parentScale(root);
  if (corners.empty()) return;
  piece.empty = false;
  Vec3 centre, axis;
  placeOf(root.transform, centre, axis);
  float radius = 0, t0 = 1e9f, t1 = -1e9f;
  for (const Vec3& p : corners) {
    Vec3 v = p - centre;
    float t = v.dot(axis);
    radius = std::max(radius, (v - axis * t).length());
    t0 = std::min(t0, t), t1 = std::max(t1, t);
  }
  piece.radius = radius / std::cos(kPi / kAround);
  piece.t0 = t0, piece.t1 = t1;
}

bool CubeCounter::stillMeasures(Piece& piece) const {
  if (piece.nodes.empty()) return false;
  // Activations, parents, components and their switches change only with the activity stamp;
  // while it stands still the parts' places and scales are all there is to compare.
  const bool full = piece.checkedAt != detail::activityStamp;
  for (const Piece::Node& n : piece.nodes) {
    const GameObject* o = n.obj.get();
    if (!o) return false;
    if (full) {
      if ((o->parent() ? o->parent()->id() : ObjectId{}) != n.parent) return false;
      if (n.body) continue;  // a body stays a body
      if (o->activeInHierarchy() != n.active) return false;
      if (!n.active) continue;
      if (o->components().size() != n.components || o->children().size() != n.children)
        return false;
      for (size_t i = n.firstShape; i < n.firstShape + n.shapes; ++i)
        if (piece.shapes[i].first->enabled() != piece.shapes[i].second) return false;
    } else if (n.body || !n.active) {
      continue;
    }
    const Transform& t = o->transform;
    const float* v = n.local;
    const bool place = t.localPosition.x == v[0] && t.localPosition.y == v[1] &&
                       t.localPosition.z == v[2] && t.localRotation.w == v[3] &&
                       t.localRotation.x == v[4] && t.localRotation.y == v[5] &&
                       t.localRotation.z == v[6];
    const bool scale = t.localScale.x == v[7] && t.localScale.y == v[8] && t.localScale.z == v[9];
    if (((n.compare & Piece::kPlace) && !place) || ((n.compare & Piece::kScale) && !scale))
      return false;
  }
  const GameObject* root = piece.nodes.front().obj.get();
  Vec3 ps = parentScale(*root);
  if (ps.x != piece.parentScale.x || ps.y != piece.parentScale.y || ps.z != piece.parentScale.z)
    return false;
  piece.checkedAt = detail::activityStamp;
  return true;
}

void CubeCounter::layoutInputs(const Clear::Link& link, float v[15]) {
  const RectTransform* rt = link.rect.get();
  const Canvas* canvas = link.canvas.get();
  const Vec3& sc = link.obj->transform.localScale;
  const float now[15] = {rt ? rt->anchorMin.x : 0,
                         rt ? rt->anchorMin.y : 0,
                         rt ? rt->anchorMax.x : 0,
                         rt ? rt->anchorMax.y : 0,
                         rt ? rt->pivot.x : 0,
                         rt ? rt->pivot.y : 0,
                         rt ? rt->position.x : 0,
                         rt ? rt->position.y : 0,
                         rt ? rt->size.x : 0,
                         rt ? rt->size.y : 0,
                         sc.x,
                         sc.y,
                         sc.z,
                         canvas ? canvas->referenceResolution.x : 0,
                         canvas ? canvas->referenceResolution.y : 0};
  std::memcpy(v, now, sizeof now);
}

void CubeCounter::lookUp() {
  lookedUp_ = detail::activityStamp;
  GameObject& self = gameObject();
  pill_ = self.findChild("Pill");
  rect_ = self.get<RectTransform>();
  const GameObject* root = canvasRootOf(self);
  root_ = const_cast<GameObject*>(root);
  canvas_ = root ? root->get<Canvas>() : nullptr;
  avoided_.clear();
  for (const std::string& path : avoid)
    if (GameObject* o = engine().scene().findPath(path)) {
      if (drawsItself(*o) || o->children().empty())
        avoided_.push_back(o);
      else
        for (GameObject* ch : o->children()) avoided_.push_back(ch);
    }
  // What was measured still holds for the same pieces until it shows otherwise.
  std::vector<Piece> pieces(avoided_.size());
  for (size_t i = 0; i < avoided_.size(); ++i)
    for (Piece& old : pieces_)
      if (!old.nodes.empty() && old.nodes.front().obj.id() == avoided_[i].id()) {
        pieces[i] = std::move(old);
        break;
      }
  pieces_ = std::move(pieces);
}

std::string CubeCounter::text(int arrived, int balls) {
  return std::to_string(std::clamp(arrived, 0, balls)) + "/" + std::to_string(balls);
}

void CubeCounter::checkConfiguration(ConfigCheck& check) const {
  if (!cube) check.needNamed("FinishCube");
  if (!camera) check.needNamed("Main Camera");
  check.needOwn<RectTransform>();
  GameObject* p = gameObject().findChild("Pill");
  if (!p)
    check.warn("no child \"Pill\"");
  else if (!p->getInChildren<TextLabel>())
    check.warn("\"Pill\" carries no text label");
  if (balls < 1) check.warn("\"balls\" is below 1");
}

void CubeCounter::onStart() {
  Engine& e = engine();
  if (!cube)
    if (GameObject* o = e.find("FinishCube")) cube = o->get<CubeScript>();
  if (!camera)
    if (GameObject* o = e.find("Main Camera")) camera = o->get<Camera>();
  update();
}

void CubeCounter::update() {
  // Objects made, switched or moved in the hierarchy: what was found by name may be another.
  if (lookedUp_ != detail::activityStamp || !pill_ || !root_) lookUp();
  GameObject* p = pill_.get();
  RectTransform* rt = rect_.get();
  if (!p || !rt || !root_ || !canvas_) return;
  Vec2 at;
  bool covered = std::any_of(hideWhile.begin(), hideWhile.end(),
                             [](const ObjectRef& o) { return o && o->activeInHierarchy(); });
  Vec2 screen = engine().screenSize();
  Vec3 c = cube ? cube->transform().position() : Vec3{};
  bool seen =
      cube && camera && camera->isActiveAndEnabled() && !covered && screen.x > 0 && screen.y > 0;
  // One view-projection for the cube and its corners.
  Mat4 vp = seen ? camera->viewProjection(screen.x / screen.y) : Mat4{};
  seen = seen && Camera::project(vp, c, screen, at);
  if (p->activeSelf() != seen) p->setActive(seen);
  if (!seen) return;

  int k = cube->k;
  if (k != shownCount_) {
    if (auto* label = p->getInChildren<TextLabel>()) label->text = text(k, balls);
    if (shownCount_ >= 0) bump_ = kBumpSeconds;  // not for the first count shown
    shownCount_ = k;
  }
  bump_ = std::max(0.0f, bump_ - Engine::kTick);
  float b = bump_ / kBumpSeconds;
  float s = 1 + kBump * b * b;
  p->transform.localScale = {s, s, 1};

  // Everything in the canvas's reference pixels, y up, origin bottom left.
  float kpx = canvas_->scaleFactor();
  auto toRef = [&](Vec2 px) { return Vec2{px.x / kpx, (screen.y - px.y) / kpx}; };
  // A new view: every box is projected again.
  if (std::memcmp(vp.m, vp_.m, sizeof vp.m) != 0 || screen.x != vpScreen_.x ||
      screen.y != vpScreen_.y || kpx != vpScale_) {
    vp_ = vp, vpScreen_ = screen, vpScale_ = kpx;
    cubeBoxed_ = false;
    for (Piece& piece : pieces_) piece.boxed = false;
  }
  Vec2 from = toRef(at);
  Vec2 canvas{screen.x / kpx, screen.y / kpx};
  Vec2 half{rt->size.x / 2 + gap, rt->size.y / 2 + gap};
  // What the spot depends on, in one row: the search below runs only when it changes.
  std::vector<float>& key = layoutKey_[0];
  key.resize(6 + 4 * (1 + avoided_.size() + keepClear.size()));
  float* out = key.data();
  for (float v : {from.x, from.y, canvas.x, canvas.y, half.x, half.y}) *out++ = v;
  auto block = [&](Vec2 a, Vec2 z) {
    out[0] = a.x, out[1] = a.y, out[2] = z.x, out[3] = z.y;
    out += 4;
  };
  auto blockBox = [&](const float bx[4]) {
    std::memcpy(out, bx, 4 * sizeof(float));
    out += 4;
  };
  // The cube itself, as the corners of a box around it land on screen.
  if (!cubeBoxed_ || c.x != cubeAt_.x || c.y != cubeAt_.y || c.z != cubeAt_.z) {
    Box cubeBox{1e9f, 1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 8; ++i) {
      Vec3 corner = c + Vec3{i & 1 ? cubeClear : -cubeClear, i & 2 ? cubeClear : -cubeClear,
                             i & 4 ? cubeClear : -cubeClear};
      Vec2 q;
      if (!Camera::project(vp, corner, screen, q)) continue;
      Vec2 r = toRef(q);
      cubeBox = {std::min(cubeBox.x0, r.x), std::min(cubeBox.y0, r.y), std::max(cubeBox.x1, r.x),
                 std::max(cubeBox.y1, r.y)};
    }
    cubeAt_ = c, cubeBoxed_ = true;
    cubeBox_[0] = cubeBox.x0, cubeBox_[1] = cubeBox.y0, cubeBox_[2] = cubeBox.x1,
    cubeBox_[3] = cubeBox.y1;
  }
  if (cubeBox_[0] <= cubeBox_[2]) blockBox(cubeBox_);
  // Each piece's drum: measured again only when its meshes changed, projected again only when
  // it moved or tilted (a turn about its own axis leaves the axis, but for the rounding, where
  // it was).
  const Circle& around = circle();
  for (size_t i = 0; i < avoided_.size(); ++i) {
    GameObject* o = avoided_[i].get();
    if (!o) continue;
    Piece& piece = pieces_[i];
    if (!stillMeasures(piece)) measure(*o, piece);
    if (piece.empty) continue;
    Vec3 centre, axis;
    placeOf(o->transform, centre, axis);
    constexpr float kTilt = 1e-5f;
    if (!piece.boxed || centre.x != piece.centre.x || centre.y != piece.centre.y ||
        centre.z != piece.centre.z || std::fabs(axis.x - piece.axis.x) > kTilt ||
        std::fabs(axis.y - piece.axis.y) > kTilt || std::fabs(axis.z - piece.axis.z) > kTilt) {
      Vec3 u = axis.cross(std::fabs(axis.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}).normalized();
      Vec3 w = axis.cross(u);
      Box b{1e9f, 1e9f, -1e9f, -1e9f};
      for (float t : {piece.t0, piece.t1})
        for (int k = 0; k < kAround; ++k) {
          Vec2 q;
          Vec3 p = centre + axis * t + (u * around.cos[k] + w * around.sin[k]) * piece.radius;
          if (!Camera::project(vp, p, screen, q)) continue;
          Vec2 r = toRef(q);
          b = {std::min(b.x0, r.x), std::min(b.y0, r.y), std::max(b.x1, r.x), std::max(b.y1, r.y)};
        }
      piece.box[0] = b.x0, piece.box[1] = b.y0, piece.box[2] = b.x1, piece.box[3] = b.y1;
      piece.centre = centre, piece.axis = axis, piece.boxed = true;
    }
    if (piece.box[0] <= piece.box[2]) blockBox(piece.box);
  }
  if (auto* ui = engine().system<UiSystem>()) {
    clears_.resize(keepClear.size());
    for (size_t i = 0; i < keepClear.size(); ++i) {
      GameObject* o = keepClear[i].get();
      if (!o || !o->activeInHierarchy()) continue;
      Clear& clear = clears_[i];
      bool same = clear.obj.id() == keepClear[i].id() && clear.screen.x == screen.x &&
                  clear.screen.y == screen.y;
      const GameObject* up = o;
      for (size_t l = 0; same && l < clear.chain.size(); ++l) {
        const Clear::Link& link = clear.chain[l];
        float v[15];
        same = link.obj == up && up->components().size() == link.components;
        if (!same) break;
        layoutInputs(link, v);
        same = std::memcmp(v, link.v, sizeof v) == 0;
        up = up->parent();
      }
      if (!same || up) {
        clear.obj = keepClear[i];
        clear.screen = screen;
        clear.chain.clear();
        for (up = o; up; up = up->parent()) {
          Clear::Link& link = clear.chain.emplace_back();
          link.obj = up;
          link.components = up->components().size();
          link.rect = up->get<RectTransform>();
          link.canvas = up->get<Canvas>();
          layoutInputs(link, link.v);
        }
        ScreenRect r = ui->screenRectOf(*o);
        clear.rect[0] = r.x, clear.rect[1] = r.y, clear.rect[2] = r.w, clear.rect[3] = r.h;
      }
      const float* r = clear.rect;
      block(toRef({r[0], r[1] + r[3]}), toRef({r[0] + r[2], r[1]}));
    }
  }
  key.resize(static_cast<size_t>(out - key.data()));
  if (key != layoutKey_[1]) {
    key.swap(layoutKey_[1]);
    spot_ = freeSpot(layoutKey_[1]);
  }
  rt->anchorMin = rt->anchorMax = {0, 0};
  rt->pivot = {0.5f, 0.5f};
  rt->position = spot_;
}

// The nearest free spot for the counter, from the layout's inputs (see update()).
Vec2 CubeCounter::freeSpot(const std::vector<float>& in) {
  Vec2 from{in[0], in[1]}, half{in[4], in[5]};
  float w = in[2], h = in[3];

  auto freeAt = [&](Vec2 m) {
    Box box{m.x - half.x, m.y - half.y, m.x + half.x, m.y + half.y};
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > w || box.y1 > h) return false;
    for (size_t i = 6; i + 4 <= in.size(); i += 4)
      if (box.meets({in[i], in[i + 1], in[i + 2], in[i + 3]})) return false;
    return true;
  };
  Vec2 spot = from;
  bool found = false;
  float reach = std::max(w, h);
  auto search = [&](const auto& directions) {
    for (float d = 0; d <= reach && !found; d += 12)
      for (Vec2 dir : directions)
        if (freeAt({from.x + dir.x * d, from.y + dir.y * d})) {
          spot = {from.x + dir.x * d, from.y + dir.y * d};
          found = true;
          break;
        }
  };
  search(kBeside);
  if (!found) search(kAbove);
  if (!found) search(kDiagonal);
  if (!found) {  // nowhere free: at least on screen
    spot.x = std::clamp(spot.x, half.x, std::max(half.x, w - half.x));
    spot.y = std::clamp(spot.y, half.y, std::max(half.y, h - half.y));
  }
  return spot;
}

}  // namespace salvo
