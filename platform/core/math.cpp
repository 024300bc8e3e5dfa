/*
 * Builds, combines and applies the rotations and 4x4 matrices that place objects and cameras.
 * Matrices act on column vectors, so a product applies its right-hand factor first. trs makes a
 * placement, lookAt a view, perspective and ortho a projection; transformPoint and transformVector
 * apply the result and inverse undoes it. Nothing here keeps state between calls.
 */
#include "platform/core/math.h"

#include <algorithm>

namespace salvo {

Vec3 Quat::toEuler() const {
  // Matrix of the rotation, then decompose R = Ry * Rx * Rz.
  Quat q = normalized();
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // In this order m12 is -sin(x), which gives the x angle by itself: a quarter turn about x has w
  // = x = 0.7071, so m12 is -1 and ex is 90 degrees.
  float m12 = 2 * (yz - wx);  // row 1, col 2
  // Rounding can leave the sine a little outside [-1, 1], where asin returns NaN.
  float sx = std::clamp(-m12, -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  // Both atan2 calls below carry a factor cos(x) in their arguments, which fades to noise within
  // about 0.8 degrees of x = +-90.
  if (std::fabs(sx) < 0.9999f) {
    ey = std::atan2(2 * (xz + wy), 1 - 2 * (xx + yy));
    ez = std::atan2(2 * (xy + wz), 1 - 2 * (xx + zz));
  } else {
    // Here y and z turn about the same axis and only their combination can be recovered, so y
    // takes it all: (90, 30, 10) comes back as (90, 20, 0), the same rotation.
    ey = std::atan2(-2 * (xz - wy), 1 - 2 * (yy + zz));
    ez = 0;
  }
  return {ex / kDeg2Rad, ey / kDeg2Rad, ez / kDeg2Rad};
}

Mat4 Mat4::trs(const Vec3& t, const Quat& r, const Vec3& s) {
  Mat4 out;
  Vec3 cx = r.rotate({1, 0, 0}) * s.x, cy = r.rotate({0, 1, 0}) * s.y,
       cz = r.rotate({0, 0, 1}) * s.z;
  // Four values to a column: the scaled axes, then the translation. A point is scaled, rotated,
  // then moved: t = (5, 0, 0) and s = 2 without rotation take (1, 0, 0) to (7, 0, 0).
  float c[16] = {cx.x, cx.y, cx.z, 0, cy.x, cy.y, cy.z, 0, cz.x, cz.y, cz.z, 0, t.x, t.y, t.z, 1};
  std::copy(c, c + 16, out.m);
  return out;
}

Mat4 Mat4::perspective(float fovyDeg, float aspect, float n, float f) {
  Mat4 o;
  float t = 1.0f / std::tan(fovyDeg * kDeg2Rad * 0.5f);
  // A new Mat4 is the identity; its 1 in the last corner would otherwise be added to w.
  std::fill(o.m, o.m + 16, 0.0f);
  o.at(0, 0) = t / aspect;
  o.at(1, 1) = t;
  // z = -n ends at -1 and z = -f at 1 after the division by w. With n = 1, f = 3 the terms are -2
  // and -3, so z = -3 gives (6 - 3) / 3 = 1. n and f must differ.
  o.at(2, 2) = (f + n) / (n - f);
  o.at(2, 3) = 2 * f * n / (n - f);
  o.at(3, 2) = -1;
  return o;
}

Mat4 Mat4::ortho(float l, float r, float b, float t, float n, float f) {
  Mat4 o;
  // Each pair of bounds must differ; it is mapped to -1..1. For l = 0, r = 800 the scale is 0.0025
  // and the offset -1, so x = 800 lands on 1.
  o.at(0, 0) = 2 / (r - l);
  o.at(1, 1) = 2 / (t - b);
  o.at(2, 2) = -2 / (f - n);
  o.at(0, 3) = -(r + l) / (r - l);
  o.at(1, 3) = -(t + b) / (t - b);
  o.at(2, 3) = -(f + n) / (f - n);
  return o;
}

Mat4 Mat4::lookAt(const Vec3& eye, const Vec3& at, const Vec3& up) {
  Vec3 f = (at - eye).normalized();
  // up must not be parallel to the view direction: the cross product would be zero, and s and u
  // with it.
  Vec3 s = f.cross(up).normalized();
  Vec3 u = s.cross(f);
  Mat4 o;
  o.at(0, 0) = s.x, o.at(0, 1) = s.y, o.at(0, 2) = s.z;
  o.at(1, 0) = u.x, o.at(1, 1) = u.y, o.at(1, 2) = u.z;
  o.at(2, 0) = -f.x, o.at(2, 1) = -f.y, o.at(2, 2) = -f.z;
  o.at(0, 3) = -s.dot(eye);
  o.at(1, 3) = -u.dot(eye);
  o.at(2, 3) = f.dot(eye);
  return o;
}

Mat4 Mat4::operator*(const Mat4& o) const {
  // Column by column, each element summed from 0 in k order as the plain triple loop does (so
  // the results are its to the bit), laid out so the four rows go together.
  Mat4 r;
  for (int j = 0; j < 4; ++j) {
    const float* b = o.m + j * 4;
    float* out = r.m + j * 4;
    for (int i = 0; i < 4; ++i) {
      float s = 0;
      s += m[i] * b[0];
      s += m[4 + i] * b[1];
      s += m[8 + i] * b[2];
      s += m[12 + i] * b[3];
      out[i] = s;
    }
  }
  return r;
}

// Takes w as 1 and does not divide by the resulting w, so it suits placements and views, not a
// perspective matrix.
Vec3 Mat4::transformPoint(const Vec3& p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec3 Mat4::transformVector(const Vec3& v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
          at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

Mat4 Mat4::inverse() const {
  // General 4x4 inverse by cofactors.
  const float* a = m;
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Mat4 r;
  // A singular matrix yields the identity. The limit is absolute: uniform scale 1e-7 has
  // determinant 1e-21 and falls under it, while 1e-6 gives 1e-18 and is inverted.
  if (std::fabs(det) < 1e-20f) return r;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
  return r;
}

}  // namespace salvo
