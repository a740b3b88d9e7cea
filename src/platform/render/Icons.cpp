#include "platform/render/Icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ovrenta {

namespace {

constexpr float kInnerShare = 0.7f;  // inner radius over outer radius
constexpr float kGapDegrees = 90.0f;
constexpr float kStroke = 0.085f;  // line width of the stroked icons, over the side

// A transparent `side` x `side` picture.
Picture clearSquare(int side) {
  Picture p;
  p.width = p.height = side;
  p.pixels.assign(static_cast<std::size_t>(side) * side * 4, 0);
  return p;
}

// Pixel (column, row) in `color`, `cover` of it opaque.
void paint(Picture& p, int column, int row, Color color, float cover) {
  std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(row) * p.width + column) * 4];
  px[0] = channelByte(color.r);
  px[1] = channelByte(color.g);
  px[2] = channelByte(color.b);
  px[3] = channelByte(color.a * cover);
}

// An icon is a few shapes in a unit square (x right, y up, centre 0.5 0.5): stroked lines and
// circles, filled discs and filled convex polygons. Each pixel takes the coverage of the shape
// nearest to covering it, worked out from the distance to the shape's edge.
struct Shape {
  enum class Kind { Line, Ring, Disc, Polygon } kind;
  std::vector<Vec2> points;  // line: ends; ring, disc: centre; polygon: corners, counter-clockwise
  float radius = 0;          // ring, disc
};

struct Icon {
  std::vector<Shape> shapes;
  Icon& line(Vec2 a, Vec2 b) {
    shapes.push_back({Shape::Kind::Line, {a, b}, 0});
    return *this;
  }
  Icon& polyline(std::initializer_list<Vec2> points) {
    for (auto it = points.begin(); it + 1 != points.end(); ++it) line(*it, *(it + 1));
    return *this;
  }
  Icon& ring(Vec2 c, float r) {
    shapes.push_back({Shape::Kind::Ring, {c}, r});
    return *this;
  }
  Icon& disc(Vec2 c, float r) {
    shapes.push_back({Shape::Kind::Disc, {c}, r});
    return *this;
  }
  Icon& polygon(std::initializer_list<Vec2> corners) {
    shapes.push_back({Shape::Kind::Polygon, corners, 0});
    return *this;
  }
};

float dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}

float segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 ab = b - a;
  float len2 = dot(ab, ab);
  float t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return (p - (a + ab * t)).length();
}

// Signed distance to a convex polygon's edge, negative inside.
float polygonDistance(Vec2 p, const std::vector<Vec2>& corners) {
  float outside = -1e9f;
  float nearest = 1e9f;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    Vec2 a = corners[i];
    Vec2 b = corners[(i + 1) % corners.size()];
    Vec2 e = b - a;
    float len = e.length();
    if (len <= 0) continue;
    // Outward normal of a counter-clockwise edge.
    Vec2 n{e.y / len, -e.x / len};
    outside = std::max(outside, dot(p - a, n));
    nearest = std::min(nearest, segmentDistance(p, a, b));
  }
  return outside > 0 ? nearest : outside;
}

// Signed distance in unit-square units from `p` to the shape's edge: negative inside.
float distance(Vec2 p, const Shape& s) {
  const float half = kStroke / 2;
  switch (s.kind) {
    case Shape::Kind::Line:
      return segmentDistance(p, s.points[0], s.points[1]) - half;
    case Shape::Kind::Ring:
      return std::abs((p - s.points[0]).length() - s.radius) - half;
    case Shape::Kind::Disc:
      return (p - s.points[0]).length() - s.radius;
    case Shape::Kind::Polygon:
      return polygonDistance(p, s.points);
  }
  return 1;
}

std::optional<Icon> iconShapes(std::string_view name) {
  Icon i;
  if (name == "back") {
    i.polyline({{0.62f, 0.22f}, {0.34f, 0.5f}, {0.62f, 0.78f}});
  } else if (name == "home") {
    i.polyline({{0.15f, 0.5f}, {0.5f, 0.82f}, {0.85f, 0.5f}});
    i.polyline({{0.26f, 0.58f}, {0.26f, 0.18f}, {0.74f, 0.18f}, {0.74f, 0.58f}});
    i.polyline({{0.43f, 0.18f}, {0.43f, 0.38f}, {0.57f, 0.38f}, {0.57f, 0.18f}});
  } else if (name == "options") {
    for (float y : {0.22f, 0.5f, 0.78f}) i.disc({0.5f, y}, 0.08f);
  } else if (name == "close") {
    i.line({0.25f, 0.25f}, {0.75f, 0.75f}).line({0.25f, 0.75f}, {0.75f, 0.25f});
  } else if (name == "info") {
    i.ring({0.5f, 0.5f}, 0.36f).disc({0.5f, 0.67f}, 0.055f).line({0.5f, 0.3f}, {0.5f, 0.52f});
  } else if (name == "camera") {
    i.polyline({{0.14f, 0.25f},
                {0.86f, 0.25f},
                {0.86f, 0.66f},
                {0.66f, 0.66f},
                {0.6f, 0.76f},
                {0.4f, 0.76f},
                {0.34f, 0.66f},
                {0.14f, 0.66f},
                {0.14f, 0.25f}});
    i.ring({0.5f, 0.455f}, 0.13f);
  } else if (name == "share") {
    Vec2 a{0.7f, 0.76f}, b{0.3f, 0.5f}, c{0.7f, 0.24f};
    i.line(a, b).line(b, c).disc(a, 0.09f).disc(b, 0.09f).disc(c, 0.09f);
  } else if (name == "clear") {
    i.line({0.2f, 0.72f}, {0.8f, 0.72f});
    i.polyline({{0.4f, 0.72f}, {0.42f, 0.82f}, {0.58f, 0.82f}, {0.6f, 0.72f}});
    i.polyline({{0.27f, 0.72f}, {0.32f, 0.16f}, {0.68f, 0.16f}, {0.73f, 0.72f}});
    i.line({0.43f, 0.28f}, {0.43f, 0.6f}).line({0.57f, 0.28f}, {0.57f, 0.6f});
  } else if (name == "static") {
    // A push pin: its head, its collar and its point.
    i.polygon({{0.38f, 0.5f}, {0.62f, 0.5f}, {0.6f, 0.84f}, {0.4f, 0.84f}});
    i.polygon({{0.26f, 0.44f}, {0.74f, 0.44f}, {0.74f, 0.52f}, {0.26f, 0.52f}});
    i.line({0.5f, 0.44f}, {0.5f, 0.14f});
  } else if (name == "fullscreen") {
    i.polyline({{0.18f, 0.4f}, {0.18f, 0.18f}, {0.4f, 0.18f}});
    i.polyline({{0.6f, 0.18f}, {0.82f, 0.18f}, {0.82f, 0.4f}});
    i.polyline({{0.82f, 0.6f}, {0.82f, 0.82f}, {0.6f, 0.82f}});
    i.polyline({{0.4f, 0.82f}, {0.18f, 0.82f}, {0.18f, 0.6f}});
  } else if (name == "web") {
    i.ring({0.5f, 0.5f}, 0.34f).line({0.16f, 0.5f}, {0.84f, 0.5f});
    i.line({0.5f, 0.16f}, {0.5f, 0.84f});
    i.line({0.24f, 0.7f}, {0.76f, 0.7f}).line({0.24f, 0.3f}, {0.76f, 0.3f});
  } else if (name == "play") {
    i.polygon({{0.34f, 0.2f}, {0.8f, 0.5f}, {0.34f, 0.8f}});
  } else {
    return std::nullopt;
  }
  return i;
}

}  // namespace

Picture spinnerPicture(int side, float startDegrees, Color color) {
  side = std::clamp(side, 1, kMaxPictureSide);
  Picture p = clearSquare(side);
  const float outer = side / 2.0f;
  const float inner = outer * kInnerShare;
  const float centre = side / 2.0f;
  const float gapStart = std::fmod(std::fmod(startDegrees, 360.0f) + 360.0f, 360.0f);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      // Pixel centres, y up so angles turn as the object does.
      const float dx = column + 0.5f - centre;
      const float dy = centre - (row + 0.5f);
      const float r = std::hypot(dx, dy);
      // Coverage across the ring's two edges, a pixel wide each.
      float cover = std::clamp(outer - r, 0.0f, 1.0f) * std::clamp(r - inner, 0.0f, 1.0f);
      if (cover <= 0) continue;
      float angle = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
      float fromGap = std::fmod(angle - gapStart + 720.0f, 360.0f);
      if (fromGap < kGapDegrees) continue;
      paint(p, column, row, color, cover);
    }
  }
  return p;
}

std::optional<Picture> iconPicture(std::string_view name, int side, float degrees, Color color) {
  if (name == "spinner") return spinnerPicture(side, degrees, color);
  auto icon = iconShapes(name);
  if (!icon) return std::nullopt;
  side = std::clamp(side, 1, kMaxPictureSide);
  Picture p = clearSquare(side);
  const float turn = -degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(turn), s = std::sin(turn);
  const float pixel = 1.0f / static_cast<float>(side);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      // The pixel's centre in the unit square, y up, turned back by the icon's turn.
      float x = (static_cast<float>(column) + 0.5f) * pixel - 0.5f;
      float y = 0.5f - (static_cast<float>(row) + 0.5f) * pixel;
      Vec2 at{0.5f + x * c - y * s, 0.5f + x * s + y * c};
      float nearest = 1;
      for (const Shape& shape : icon->shapes) nearest = std::min(nearest, distance(at, shape));
      // A pixel-wide edge: half a pixel either side of the outline.
      float cover = std::clamp(0.5f - nearest / pixel, 0.0f, 1.0f);
      if (cover <= 0) continue;
      paint(p, column, row, color, cover);
    }
  }
  return p;
}

}  // namespace ovrenta
