// Small value types shared by every layer: vectors, rotations, colours, matrices.
// Right-handed, +y up; rotations in degrees at the API, radians inside.
#pragma once

#include <cmath>

namespace salvo {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;

  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
  friend bool operator==(const Vec3&, const Vec3&) = default;

  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  float length() const { return std::sqrt(dot(*this)); }
  // A length of 1e-12 or less gives the zero vector, so normalizing a zero vector does not produce
  // NaN.
  Vec3 normalized() const {
    float l = length();
    return l > 1e-12f ? *this / l : Vec3{};
  }
  Vec3 scaled(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
};

inline Vec3 operator*(float s, const Vec3& v) {
  return v * s;
}

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// Unit quaternion. fromEuler applies z, then x, then y (the usual game-engine order), so a
// rotation by (0, a, 0) turns about the local y axis.
struct Quat {
  float w = 1, x = 0, y = 0, z = 0;

  // The axis need not be of unit length. Half the angle goes in: 90 degrees about y gives w = y =
  // 0.7071. A zero axis leaves only w, which rotates nothing.
  static Quat axisAngle(const Vec3& axis, float deg) {
    Vec3 a = axis.normalized();
    float h = deg * kDeg2Rad * 0.5f, s = std::sin(h);
    return {std::cos(h), a.x * s, a.y * s, a.z * s};
  }
  static Quat fromEuler(const Vec3& deg) {
    return axisAngle({0, 1, 0}, deg.y) * axisAngle({1, 0, 0}, deg.x) * axisAngle({0, 0, 1}, deg.z);
  }
  // The right-hand rotation is applied first, as with matrices.
  Quat operator*(const Quat& o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
  }
  // Equals the inverse for a unit quaternion only.
  Quat conjugate() const { return {w, -x, -y, -z}; }
  // Takes off the length error that builds up over repeated products; a quaternion of length 0
  // becomes the identity.
  Quat normalized() const {
    float l = std::sqrt(w * w + x * x + y * y + z * z);
    return l > 0 ? Quat{w / l, x / l, y / l, z / l} : Quat{};
  }
  // Gives q * v * conjugate(q) by two cross products, for a unit quaternion. For 90 degrees about
  // y and v = (1, 0, 0), t is (0, 0, -1.414), v + t * w is (1, 0, -1), and adding u x t = (-1, 0,
  // 0) leaves (0, 0, -1).
  Vec3 rotate(const Vec3& v) const {
    Vec3 u{x, y, z};
    Vec3 t = u.cross(v) * 2.0f;
    return v + t * w + u.cross(t);
  }
  // Inverse of fromEuler (degrees, each in (-180, 180]).
  Vec3 toEuler() const;
  // Compares components, so q and -q differ although they are the same rotation.
  friend bool operator==(const Quat&, const Quat&) = default;
};

// Column-major 4x4 matrix, as OpenGL takes it.
struct Mat4 {
  // The identity. Each group of four is a column, so a translation sits in m[12] to m[14].
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
  static Mat4 trs(const Vec3& t, const Quat& r, const Vec3& s);
  static Mat4 perspective(float fovyDeg, float aspect, float near, float far);
  static Mat4 ortho(float l, float r, float b, float t, float n, float f);
  static Mat4 lookAt(const Vec3& eye, const Vec3& at, const Vec3& up);
  Mat4 operator*(const Mat4& o) const;
  Vec3 transformPoint(const Vec3& p) const;
  Vec3 transformVector(const Vec3& v) const;
  Mat4 inverse() const;
};

}  // namespace salvo
