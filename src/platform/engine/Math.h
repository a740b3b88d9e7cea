/*
 * Supplies the small value types for positions, rotations, colours and screen areas, with their
 * arithmetic kept in the header. The types hold plain floats, share no state and return new values
 * from their operators. Rotations build on the vectors: axis and angle make a quaternion, the
 * quaternion product chains turns, and rotate() applies the result to a vector. The quaternion
 * maths expects unit length and does not renormalize.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ovrenta {

struct Vec2 {
  float x = 0, y = 0;
  // Equality here and in the types below compares floats exactly, so values reached by different
  // arithmetic may differ in the last bit.
  friend bool operator==(const Vec2&, const Vec2&) = default;
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  float dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(Vec3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float length() const { return std::sqrt(dot(*this)); }
  Vec3 normalized() const {
    // A zero vector comes back as zero instead of being divided by its length; lookRotation tests
    // for that result.
    float l = length();
    return l > 0 ? *this * (1.0f / l) : Vec3{};
  }
  Vec3 scaled(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// A colour channel (0 to 1) as an 8-bit value; out of range is clamped, NaN is 0.
inline std::uint8_t channelByte(float channel) {
  if (!(channel > 0)) return 0;  // NaN too
  // Clamping before rounding keeps the value within a byte: 0.5 gives 127.5 and rounds to 128, 3.0
  // gives 255.
  return static_cast<std::uint8_t>(std::lround(std::min(channel, 1.0f) * 255));
}

// Unit quaternion for rotations; w last.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;

  static Quat identity() { return {}; }
  static Quat axisAngle(Vec3 axis, float radians) {
    Vec3 a = axis.normalized();
    float s = std::sin(radians / 2);
    return {a.x * s, a.y * s, a.z * s, std::cos(radians / 2)};
  }
  // Euler angles in degrees, applied Z, then X, then Y (the usual game-engine order).
  static Quat euler(Vec3 degrees) {
    constexpr float k = 3.14159265358979f / 180.0f;
    Quat qx = axisAngle({1, 0, 0}, degrees.x * k);
    Quat qy = axisAngle({0, 1, 0}, degrees.y * k);
    Quat qz = axisAngle({0, 0, 1}, degrees.z * k);
    // The right-hand factor acts first, so swapping factors changes the rotation.
    return qy * qx * qz;
  }
  Quat operator*(Quat o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  // The conjugate, which equals the inverse only at unit length.
  Quat inverse() const { return {-x, -y, -z, w}; }
  Vec3 rotate(Vec3 v) const {
    Vec3 u{x, y, z};
    // Two cross products replace the full product q * v * inverse. A quarter turn about Z (z = w =
    // 0.707) takes (1, 0, 0) to (0, 1, 0).
    Vec3 t = u.cross(v) * 2.0f;
    return v + t * w + u.cross(t);
  }
  // Rotation whose forward (+Z) looks along `forward` with `up` kept as close as possible.
  static Quat lookRotation(Vec3 forward, Vec3 up = {0, 1, 0});
};

inline Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
  Vec3 f = forward.normalized();
  if (f.length() == 0) return identity();
  Vec3 r = up.cross(f).normalized();
  // When forward is parallel to up, the cross product has no direction. With the default up this
  // happens when looking straight up or down.
  if (r.length() == 0) r = Vec3{1, 0, 0};
  Vec3 u = f.cross(r);
  // Rotation matrix columns r, u, f to quaternion.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quat q;
  // Each branch divides by four times the component it takes from the diagonal, chosen so that the
  // divisor stays well away from zero. Forward (0, 0, -1) has trace -1 and m11 = 1, so s = 4 and
  // the result is y = 1, w = 0.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q;
}

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;  // origin bottom-left, in screen pixels
  friend bool operator==(const Rect&, const Rect&) = default;
  bool contains(Vec2 p) const {
    // All four edges count as inside, so a point on a shared edge is in both rectangles.
    return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
  }
  Vec2 center() const { return {x + width / 2, y + height / 2}; }
};

}  // namespace ovrenta
