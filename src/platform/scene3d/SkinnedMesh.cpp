/*
 * Recomputes a mesh from its bind pose and gives the result to the MeshRenderer on the same
 * object. Morph offsets are added first and joint matrices then move the vertices, so skinning
 * works on the morphed shape. Each pass begins again from the bind pose, so repeated calls do not
 * add up.
 */
#include "platform/scene3d/SkinnedMesh.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/scene3d/MeshRenderer.h"

namespace ovrenta {

namespace {

// An affine transform: a 3 x 3 part in columns and a translation.
struct Affine {
  std::array<Vec3, 3> axes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  Vec3 move{0, 0, 0};

  Vec3 point(Vec3 p) const { return axes[0] * p.x + axes[1] * p.y + axes[2] * p.z + move; }
  Vec3 direction(Vec3 d) const { return axes[0] * d.x + axes[1] * d.y + axes[2] * d.z; }
  // Applies `o` first: if this scales by 2 and moves by (1, 0, 0), a point that `o` puts at (0, 3,
  // 0) ends at (1, 6, 0).
  Affine operator*(const Affine& o) const {
    return {{direction(o.axes[0]), direction(o.axes[1]), direction(o.axes[2])}, point(o.move)};
  }
  Affine inverse() const {
    Vec3 a = axes[0], b = axes[1], c = axes[2];
    Vec3 r0 = b.cross(c), r1 = c.cross(a), r2 = a.cross(b);
    float det = a.dot(r0);
    // An axis scaled to 0 cannot be undone; the identity is returned rather than dividing by zero.
    if (det == 0) return {};
    float k = 1 / det;
    // Rows of the inverse are r0, r1, r2 scaled; stored here by columns.
    Affine out{{Vec3{r0.x, r1.x, r2.x} * k, Vec3{r0.y, r1.y, r2.y} * k, Vec3{r0.z, r1.z, r2.z} * k},
               {}};
    // Undoing p = R * x + move gives x = R^-1 * p - R^-1 * move, and the last term is the new
    // translation.
    out.move = -out.direction(move);
    return out;
  }
  // Elements 3, 7, 11 and 15 are dropped: they are the bottom row, 0, 0, 0, 1 in an affine matrix.
  static Affine of(const std::array<float, 16>& m) {
    return {{Vec3{m[0], m[1], m[2]}, Vec3{m[4], m[5], m[6]}, Vec3{m[8], m[9], m[10]}},
            {m[12], m[13], m[14]}};
  }
};

// Object space to world space, as Object::transformPoint walks the parents.
Affine toWorld(const Object& o) {
  Quat r = o.localRotation();
  Vec3 s = o.localScale();
  Affine local{{r.rotate({s.x, 0, 0}), r.rotate({0, s.y, 0}), r.rotate({0, 0, s.z})},
               o.localPosition()};
  return o.parent() != nullptr ? toWorld(*o.parent()) * local : local;
}

Object& topOf(Object& o) {
  Object* top = &o;
  while (top->parent() != nullptr) top = top->parent();
  return *top;
}

}  // namespace

void SkinnedMesh::start() {
  deform();
}

void SkinnedMesh::deform() {
  auto* renderer = object().getComponent<MeshRenderer>();
  if (renderer == nullptr || !bindPose || !deformation) return;
  const Mesh& base = *bindPose;
  const MeshDeformation& d = *deformation;
  std::size_t count = base.positions.size();
  // Meshes are shared and read-only, so a new one is filled instead of changing the one on show.
  auto bent = std::make_shared<Mesh>(base);
  for (std::size_t t = 0; t < d.targets.size() && t < weights.size(); ++t) {
    // A target of another length does not match the vertices and would be read out of range.
    if (weights[t] == 0 || d.targets[t].size() != count) continue;
    for (std::size_t i = 0; i < count; ++i)
      bent->positions[i] = bent->positions[i] + d.targets[t][i] * weights[t];
  }
  if (!joints.empty() && d.joints.size() == count && d.weights.size() == count) {
    // Joint matrices in the mesh's own space: from the bind pose to where each joint is now.
    Affine fromWorld = toWorld(object()).inverse();
    Object& top = topOf(object());
    std::vector<Affine> matrices(joints.size());
    for (std::size_t j = 0; j < joints.size(); ++j) {
      const Object* joint = top.findDescendant(joints[j], Inactive::Include);
      Affine bind = j < inverseBind.size() ? Affine::of(inverseBind[j]) : Affine{};
      // A joint that is not found gets the identity, which leaves its share of a vertex at the
      // morphed position.
      matrices[j] = joint != nullptr ? fromWorld * toWorld(*joint) * bind : Affine{};
    }
    bool withNormals = bent->normals.size() == count;
    for (std::size_t i = 0; i < count; ++i) {
      Vec3 p{}, n{};
      float total = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        float w = d.weights[i][k];
        std::size_t j = d.joints[i][k];
        if (w == 0 || j >= matrices.size()) continue;
        p = p + matrices[j].point(bent->positions[i]) * w;
        if (withNormals) n = n + matrices[j].direction(bent->normals[i]) * w;
        total += w;
      }
      if (total <= 0) continue;
      // Skipped joints would otherwise pull the vertex towards the origin. With weights 0.5 and
      // 0.3 used and 0.2 skipped, the total is 0.8 and the shares become 0.625 and 0.375.
      bent->positions[i] = p * (1 / total);
      if (withNormals) bent->normals[i] = n.normalized();
    }
  }
  renderer->mesh = std::move(bent);
}

void SkinnedMesh::dump(nlohmann::json& out) const {
  out["joints"] = joints;
  out["weights"] = weights;
}

}  // namespace ovrenta
