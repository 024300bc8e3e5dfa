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

float Camera::verticalFov(float aspect) const {
  float f = std::clamp(fov, 1.0f, 179.0f);
  if (widthAspect > 0 && aspect > 0 && aspect < widthAspect) {
    float half = std::atan(std::tan(f * kDeg2Rad * 0.5f) * widthAspect / aspect);
    f = std::clamp(2 * half / kDeg2Rad, 1.0f, 179.0f);
  }
  return f;
}

}  // namespace salvo
