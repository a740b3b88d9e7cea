/*
 * Ties the type names used in layouts to component classes and says which of their members a
 * layout may set. Plain members are bound directly, while meshes and materials go through custom
 * setters that turn JSON into an object or return an error. Layouts refer to these strings, so
 * renaming one breaks the layouts that use it.
 */
#include "platform/scene3d/Scene3dKinds.h"

#include "platform/engine/ComponentRegistry.h"
#include "platform/scene3d/AudioSource.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Collider.h"
#include "platform/scene3d/LegacyAnimation.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/MeshRenderer.h"

namespace ovrenta {

namespace {
// Parses first and assigns last, so a bad description leaves `target` as it was. A good one
// replaces the whole material, including members the JSON leaves out.
Result<void> setMaterial(Material& target, const nlohmann::json& j) {
  auto m = Material::fromJson(j);
  OVRENTA_TRY(m);
  target = std::move(*m);
  return {};
}
}  // namespace

void registerScene3dKinds(ComponentRegistry& registry) {
  registry.add<Camera>("Camera")
      .field("fieldOfView", &Camera::fieldOfView)
      .field("isMain", &Camera::isMain);
  registry.add<MeshRenderer>("MeshRenderer")
      .custom("mesh",
              [](MeshRenderer& r, const nlohmann::json& j, const ObjectResolver&) -> Result<void> {
                if (!j.is_string()) return fail("expected the name of a mesh");
                // An unknown name gives null here, so the renderer has no mesh when the error is
                // returned.
                r.mesh = Mesh::builtin(j.get<std::string>());
                if (!r.mesh) return fail("no mesh \"" + j.get<std::string>() + "\"");
                return {};
              })
      .custom("material", [](MeshRenderer& r, const nlohmann::json& j, const ObjectResolver&) {
        return setMaterial(r.material, j);
      });
  registry.add<MaterialAsset>("Material")
      .custom("material", [](MaterialAsset& a, const nlohmann::json& j, const ObjectResolver&) {
        return setMaterial(a.material, j);
      });
  registry.add<Collider>("Collider")
      .field("center", &Collider::center)
      .field("size", &Collider::size);
  registry.add<AudioSource>("AudioSource")
      .field("clip", &AudioSource::clip)
      .field("playOnAwake", &AudioSource::playOnAwake)
      .field("loop", &AudioSource::loop)
      .field("volume", &AudioSource::volume);
  // The clip is not among these fields, so code has to supply it.
  registry.add<LegacyAnimation>("Animation")
      .field("playAutomatically", &LegacyAnimation::playAutomatically)
      .field("loop", &LegacyAnimation::loop);
}

}  // namespace ovrenta
