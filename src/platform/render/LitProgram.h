#pragma once

#include "platform/render/GlDrawing.h"
#include "platform/render/GlMatrix.h"
#include "platform/render/GlObjects.h"
#include "platform/scene3d/Material.h"

namespace ovrenta {

// The light every lit material is shaded under: a key light and a fill, both white.
struct SceneLight {
  // Towards the key light, in world space.
  Vec3 toKey{0, 1, 0};
  float keyIntensity = 2.6f;
  float fillIntensity = 0.45f;
  Vec3 eye{0, 0, 0};
};

// The program that shades metallic-roughness materials: a base colour (factor, texture and
// vertex colours), metallic and roughness, a tangent-space normal map, occlusion and emission,
// each texture read through its own transform. It works in linear light and writes sRGB, so
// what it draws sits with the camera picture and the UI, which are sRGB as they are. Unshaded
// materials take the same path without the light.
class LitProgram {
 public:
  Result<void> setUp();
  void use() const;
  // Sets the object's matrices and the material's numbers and textures for the next draw.
  void setDraw(GlDrawing& drawing, const Mat4& toClip, const Mat4& toWorld,
               const Material& material, bool withNormals, bool withColors,
               const SceneLight& light) const;

 private:
  GlProgram program_;
  GLint toClip_ = -1, toWorld_ = -1, normalToWorld_ = -1, withNormals_ = -1, withColors_ = -1;
  GLint baseColor_ = -1, metallic_ = -1, roughness_ = -1, normalScale_ = -1, occlusion_ = -1;
  GLint emissive_ = -1, cutoff_ = -1, blend_ = -1, doubleSided_ = -1, unshaded_ = -1;
  GLint premultiplied_ = -1;
  GLint toKey_ = -1, key_ = -1, fill_ = -1, eye_ = -1;
  struct Slot {
    GLint has = -1;
    GLint transform = -1;
  };
  Slot slots_[5];
};

}  // namespace ovrenta
