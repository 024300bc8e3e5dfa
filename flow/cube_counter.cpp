#include "flow/cube_counter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "flow/cube_script.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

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

// The corners of the boxes around every mesh below `o`, in world space. A broken piece's
// flying fragments (children with a body of their own) are not the piece.
void meshCorners(const GameObject& o, std::vector<Vec3>& out) {
  if (!o.activeInHierarchy()) return;
  std::optional<Mat4> world;  // looked up once for all the corners
  for (auto& c : o.components())
    if (auto* mr = dynamic_cast<MeshRenderer*>(c.get()); mr && mr->enabled()) {
      const float hy = mr->mesh == "cylinder" ? 1.0f : 0.5f;  // the cylinder is 2 tall
      if (!world) world = o.transform.localToWorld();
      for (int i = 0; i < 8; ++i)
        out.push_back(
            world->transformPoint({i & 1 ? 0.5f : -0.5f, i & 2 ? hy : -hy, i & 4 ? 0.5f : -0.5f}));
    }
  for (const GameObject* ch : o.children())
    if (!ch->get<Rigidbody>()) meshCorners(*ch, out);
}

bool drawsItself(const GameObject& o) {
  return o.get<MeshRenderer>() != nullptr;
}

}  // namespace

std::vector<GameObject*> CubeCounter::avoided() const {
  std::vector<GameObject*> out;
  for (const std::string& path : avoid)
    if (GameObject* o = engine().scene().findPath(path)) {
      if (drawsItself(*o) || o->children().empty())
        out.push_back(o);
      else
        for (GameObject* ch : o->children()) out.push_back(ch);
    }
  return out;
}

std::string CubeCounter::text(int arrived, int balls) {
  return std::to_string(std::clamp(arrived, 0, balls)) + "/" + std::to_string(balls);
}

void CubeCounter::checkConfiguration(ConfigCheck& check) const {
  if (!cube) check.needNamed("FinishCube");
  if (!camera) check.needNamed("Main Camera");
  check.needOwn<RectTransform>();
  GameObject* p = pill();
  if (!p)
    check.warn("no child \"Pill\"");
  else if (!p->getInChildren<TextLabel>())
    check.warn("\"Pill\" carries no text label");
  if (balls < 1) check.warn("\"balls\" is below 1");
}

GameObject* CubeCounter::pill() const {
  return gameObject().findChild("Pill");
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
  GameObject* p = pill();
  auto* rt = gameObject().get<RectTransform>();
  const GameObject* root = canvasRootOf(gameObject());
  if (!p || !rt || !root) return;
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
  float kpx = root->get<Canvas>()->scaleFactor();
  auto toRef = [&](Vec2 px) { return Vec2{px.x / kpx, (screen.y - px.y) / kpx}; };
  Vec2 from = toRef(at);
  Vec2 canvas{screen.x / kpx, screen.y / kpx};
  Vec2 half{rt->size.x / 2 + gap, rt->size.y / 2 + gap};
  // What the spot depends on, in one row: the search below runs only when it changes.
  std::vector<float>& key = layoutKey_[0];
  key.assign({from.x, from.y, canvas.x, canvas.y, half.x, half.y});
  auto block = [&](Vec2 a, Vec2 z) { key.insert(key.end(), {a.x, a.y, z.x, z.y}); };
  // The cube itself, as the corners of a box around it land on screen.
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
  if (cubeBox.x0 <= cubeBox.x1) block({cubeBox.x0, cubeBox.y0}, {cubeBox.x1, cubeBox.y1});
  // A piece turns about its own up axis: what it sweeps lies in the drum around that axis
  // that holds all its meshes, drawn here from 16 points on each end circle, on a circle a
  // little larger so the chords between them stay outside the true one.
  std::vector<Vec3> corners;
  for (GameObject* o : avoided()) {
    corners.clear();
    meshCorners(*o, corners);
    if (corners.empty()) continue;
    Vec3 centre = o->transform.position();
    Vec3 axis = (o->transform.transformPoint({0, 1, 0}) - centre).normalized();
    float radius = 0, t0 = 1e9f, t1 = -1e9f;
    for (const Vec3& p : corners) {
      Vec3 v = p - centre;
      float t = v.dot(axis);
      radius = std::max(radius, (v - axis * t).length());
      t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
    Vec3 u = axis.cross(std::fabs(axis.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0}).normalized();
    Vec3 w = axis.cross(u);
    constexpr int kAround = 16;
    radius /= std::cos(kPi / kAround);
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (float t : {t0, t1})
      for (int k = 0; k < kAround; ++k) {
        float a = 2 * kPi * static_cast<float>(k) / kAround;
        Vec2 q;
        Vec3 p = centre + axis * t + (u * std::cos(a) + w * std::sin(a)) * radius;
        if (!Camera::project(vp, p, screen, q)) continue;
        Vec2 r = toRef(q);
        b = {std::min(b.x0, r.x), std::min(b.y0, r.y), std::max(b.x1, r.x), std::max(b.y1, r.y)};
      }
    if (b.x0 <= b.x1) block({b.x0, b.y0}, {b.x1, b.y1});
  }
  if (auto* ui = engine().system<UiSystem>())
    for (const ObjectRef& o : keepClear) {
      if (!o || !o->activeInHierarchy()) continue;
      ScreenRect r = ui->screenRectOf(*o);
      block(toRef({r.x, r.y + r.h}), toRef({r.x + r.w, r.y}));
    }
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
