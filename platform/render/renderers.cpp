// Mesh renderers and cameras: state only; the GL renderer reads it.
#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/render/render.h"

namespace salvo {

SALVO_CLASS(MeshRenderer, Component) {
  c.field("mesh", &MeshRenderer::mesh);
  c.field("color", &MeshRenderer::color);
  c.field("inner", &MeshRenderer::inner);
  c.field("arc", &MeshRenderer::arc);
  c.field("castShadows", &MeshRenderer::castShadows);
  c.field("unlit", &MeshRenderer::unlit);
  c.field("emission", &MeshRenderer::emission);
}

bool MeshRenderer::knownMesh(const std::string& name) {
  static const char* const kMeshes[] = {"box",   "sphere", "cylinder", "torus",
                                        "plane", "wedge",  "ring"};
  for (const char* m : kMeshes)
    if (name == m) return true;
  return false;
}

// Only logs; the unknown name stays in the field.
void MeshRenderer::onLoad() {
  if (!knownMesh(mesh))
    log::line("MeshRenderer on \"" + gameObject().path() + "\": unknown mesh \"" + mesh +
              "\", drawn as a box");
}

SALVO_CLASS(Camera, Component) {
  c.field("fov", &Camera::fov);
  c.field("widthAspect", &Camera::widthAspect);
  c.field("nearClip", &Camera::nearClip);
  c.field("farClip", &Camera::farClip);
  c.field("background", &Camera::background);
  c.field("skyTop", &Camera::skyTop);
  c.field("fogStart", &Camera::fogStart);
  c.field("fogEnd", &Camera::fogEnd);
  c.field("depth", &Camera::depth);
  c.field("shake", &Camera::shake);
}

// Half the view's width goes with tan(fov / 2) * aspect, so holding it means scaling the tangent
// by widthAspect / aspect. With fov 60, widthAspect 0.5625 and aspect 0.45, the tangent grows from
// 0.577 to 0.722 and the result is about 71.6 degrees.
float Camera::verticalFov(float aspect) const {
  float f = std::clamp(fov, 1.0f, 179.0f);
  if (widthAspect > 0 && aspect > 0 && aspect < widthAspect) {
    float half = std::atan(std::tan(f * kDeg2Rad * 0.5f) * widthAspect / aspect);
    f = std::clamp(2 * half / kDeg2Rad, 1.0f, 179.0f);
  }
  return f;
}

Mat4 Camera::viewProjection(float aspect, const Vec3& shakeOffset) const {
  const Transform& t = transform();
  Quat r = t.rotation();
  Vec3 eye = t.position() + shakeOffset;
  Vec3 fwd = r.rotate({0, 0, 1}), up = r.rotate({0, 1, 0});
  // Keeps near above 0 and far beyond near, since a perspective matrix divides by their
  // difference.
  float n = std::max(nearClip, 0.001f), f = std::max(farClip, n + 0.01f);
  // The target is taken from the shaken eye, so a shake shifts the view without turning it.
  return Mat4::perspective(verticalFov(aspect), aspect, n, f) * Mat4::lookAt(eye, eye + fwd, up);
}

// Uses the view without the shake offset, so projected points do not jitter with the picture.
bool Camera::worldToScreen(const Vec3& p, Vec2 screen, Vec2& out) const {
  if (screen.x <= 0 || screen.y <= 0) return false;
  return project(viewProjection(screen.x / screen.y), p, screen, out);
}

bool Camera::project(const Mat4& vp, const Vec3& p, Vec2 screen, Vec2& out) {
  if (screen.x <= 0 || screen.y <= 0) return false;
  float cx = vp.at(0, 0) * p.x + vp.at(0, 1) * p.y + vp.at(0, 2) * p.z + vp.at(0, 3);
  float cy = vp.at(1, 0) * p.x + vp.at(1, 1) * p.y + vp.at(1, 2) * p.z + vp.at(1, 3);
  float cw = vp.at(3, 0) * p.x + vp.at(3, 1) * p.y + vp.at(3, 2) * p.z + vp.at(3, 3);
  // At or behind the eye the divide would fail or mirror the point; `out` is left untouched.
  if (cw <= 0) return false;
  // Maps -1..1 to pixels and flips y: on 540 x 960, (0.5, 0.5) lands at (405, 240). Points outside
  // the view still return true, with coordinates off the screen.
  out = {(cx / cw * 0.5f + 0.5f) * screen.x, (1 - (cy / cw * 0.5f + 0.5f)) * screen.y};
  return true;
}

}  // namespace salvo
