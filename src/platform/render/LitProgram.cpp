/*
 * Shades meshes with one GLSL program and feeds it its uniforms. setUp links the program and looks
 * up the uniform locations once; after that use() must come before setDraw, which writes to
 * whichever program is current. The order of the five textures is shared by the Unit enum, the
 * sampler names, the table in setDraw and the indices written into the shader, so a change to one
 * has to be made in all of them. In the fragment shader an unshaded material leaves right after
 * the alpha test, while the others go on through the normal, the key light and the fill.
 */
#include "platform/render/LitProgram.h"

#include <array>
#include <cmath>
#include <string>

namespace ovrenta {

namespace {

// Texture units, one a texture of the material.
enum Unit { kBase, kMetallicRoughness, kNormal, kOcclusion, kEmissive, kUnits };
// Sampler names in Unit order: setUp points the sampler at index i to texture unit i, so swapping
// two names would swap their pictures.
const char* const kUnitNames[kUnits] = {"base", "metallicRoughness", "normalMap", "occlusion",
                                        "emissiveMap"};

// The attribute locations match the order in which MeshPass lays out its vertices. The world
// normal leaves here with whatever length the transform gives it, because interpolation would
// change the length anyway; the fragment shader normalises it.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 color;
uniform mat4 toClip;
uniform mat4 toWorld;
uniform mat3 normalToWorld;
out vec3 worldPosition;
out vec3 worldNormal;
out vec2 modelUv;
out vec4 vertexColor;
void main() {
  // Meshes keep v = 1 at a picture's top row; packages count v from the top.
  modelUv = vec2(uv.x, 1.0 - uv.y);
  worldPosition = (toWorld * vec4(position, 1.0)).xyz;
  worldNormal = normalToWorld * normal;
  vertexColor = color;
  gl_Position = toClip * vec4(position, 1.0);
}
)";

// Several limits here keep the maths finite. Roughness stops at 0.04 because at 0 both a2 and q
// would be 0 in the middle of a highlight, making the distribution 0 / 0. The alpha divisor stops
// at 1/255 for clear texels, and the 1e-20 covers triangles whose uv does not change. Occlusion
// dims the fill only, never the key light: strength 0.5 with a texel of 0.4 gives 1 + 0.5 * (0.4 -
// 1) = 0.7. Alpha is forced to 1 unless the material blends.
const char* const kFragmentShader = R"(#version 330 core
in vec3 worldPosition;
in vec3 worldNormal;
in vec2 modelUv;
in vec4 vertexColor;
uniform int withNormals;
uniform int withColors;
uniform vec4 baseColor;
uniform float metallic;
uniform float roughness;
uniform float normalScale;
uniform float occlusionStrength;
uniform vec3 emissive;
uniform float cutoff;
uniform int blend;
uniform int doubleSided;
uniform int unshaded;
uniform int premultiplied;
uniform vec3 toKey;
uniform float keyIntensity;
uniform float fillIntensity;
uniform vec3 eye;
uniform sampler2D base;
uniform sampler2D metallicRoughness;
uniform sampler2D normalMap;
uniform sampler2D occlusion;
uniform sampler2D emissiveMap;
uniform int hasTexture[5];
uniform mat3 uvTransform[5];
out vec4 fragment;

const float PI = 3.14159265;

vec2 at(int unit) { return (uvTransform[unit] * vec3(modelUv, 1.0)).xy; }

vec3 toSrgb(vec3 linear) {
  vec3 c = clamp(linear, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}

// The surface normal: the mesh's (or, without normals, the triangle's), turned by the normal
// map through a tangent frame made from the screen-space change of position and uv.
vec3 surfaceNormal() {
  bool mapped = hasTexture[2] != 0;
  vec3 dx = vec3(0.0);
  vec3 dy = vec3(0.0);
  if (withNormals == 0 || mapped) {
    dx = dFdx(worldPosition);
    dy = dFdy(worldPosition);
  }
  vec3 n = withNormals != 0 ? normalize(worldNormal) : normalize(cross(dy, dx));
  if (withNormals == 0 && dot(n, eye - worldPosition) < 0.0) n = -n;
  if (doubleSided != 0 && !gl_FrontFacing) n = -n;
  if (!mapped) return n;
  vec2 uv = at(2);
  vec2 du = dFdx(uv);
  vec2 dv = dFdy(uv);
  vec3 ax = cross(n, dx);
  vec3 ay = cross(dy, n);
  vec3 t = ay * du.x + ax * dv.x;
  vec3 b = ay * du.y + ax * dv.y;
  float scale = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
  vec3 m = texture(normalMap, uv).xyz * 2.0 - 1.0;
  m.xy *= normalScale;
  // Package v runs down the picture while the frame's runs up.
  return normalize(mat3(t * scale, -b * scale, n) * m);
}

void main() {
  vec4 albedo = baseColor;
  if (withColors != 0) albedo *= vertexColor;
  if (hasTexture[0] != 0) {
    vec4 t = texture(base, at(0));
    // Filtered premultiplied, so clear texels darken nothing; lit as a plain colour.
    if (premultiplied != 0) t.rgb /= max(t.a, 1.0 / 255.0);
    albedo *= t;
  }
  if (cutoff >= 0.0 && albedo.a < cutoff) discard;
  float alpha = blend != 0 ? albedo.a : 1.0;
  if (unshaded != 0) {
    fragment = vec4(toSrgb(albedo.rgb), alpha);
    return;
  }

  float metal = metallic;
  float rough = roughness;
  if (hasTexture[1] != 0) {
    vec4 mr = texture(metallicRoughness, at(1));
    rough *= mr.g;
    metal *= mr.b;
  }
  metal = clamp(metal, 0.0, 1.0);
  rough = clamp(rough, 0.04, 1.0);
  float ao = 1.0;
  if (hasTexture[3] != 0) ao = 1.0 + occlusionStrength * (texture(occlusion, at(3)).r - 1.0);

  vec3 n = surfaceNormal();
  vec3 v = normalize(eye - worldPosition);
  vec3 l = normalize(toKey);
  vec3 h = normalize(l + v);
  float nl = max(dot(n, l), 0.0);
  float nv = max(dot(n, v), 1e-4);
  float nh = max(dot(n, h), 0.0);
  float vh = max(dot(v, h), 0.0);

  vec3 f0 = mix(vec3(0.04), albedo.rgb, metal);
  vec3 diffuseColor = albedo.rgb * (1.0 - metal);
  // Trowbridge-Reitz distribution, Smith visibility, Schlick Fresnel.
  float a = rough * rough;
  float a2 = a * a;
  float q = nh * nh * (a2 - 1.0) + 1.0;
  float d = a2 / (PI * q * q);
  float k = a * 0.5;
  float vis = 0.25 / ((nl * (1.0 - k) + k) * (nv * (1.0 - k) + k));
  float m = 1.0 - vh;
  float m2 = m * m;
  vec3 f = f0 + (1.0 - f0) * (m2 * m2 * m);
  vec3 key = ((1.0 - f) * diffuseColor / PI + f * d * vis) * keyIntensity * nl;

  // The fill: a sky brighter above than the ground below, seen diffusely and, sharper the
  // smoother the surface, in reflection, which is most of what a metal shows.
  float sky = 0.75 + 0.25 * n.y;
  vec3 r = reflect(-v, n);
  float mirrored = mix(0.35, 1.6, clamp(0.5 + 0.5 * r.y, 0.0, 1.0));
  float e = 1.0 - nv;
  float e2 = e * e;
  vec3 fresnelFill = f0 + (max(vec3(1.0 - rough), f0) - f0) * (e2 * e2 * e);
  vec3 fill = (diffuseColor * sky + fresnelFill * mix(mirrored, sky, rough)) * fillIntensity * ao;

  vec3 colour = key + fill;
  if (hasTexture[4] != 0)
    colour += emissive * texture(emissiveMap, at(4)).rgb;
  else
    colour += emissive;
  fragment = vec4(toSrgb(colour), alpha);
}
)";

// The texture coordinate transform as a column-major 3 x 3 matrix: scale, then rotation
// counter-clockwise, then offset.
std::array<float, 9> uvMatrix(const UvTransform& t) {
  float c = std::cos(t.rotation);
  float s = std::sin(t.rotation);
  // Each group of three is a column, with the offset in the last. For example, a quarter turn with
  // scale (2, 1) and offset (0.5, 0) takes uv (1, 0) to (2, 0), turns it to (0, 2) and lands at
  // (0.5, 2).
  return {c * t.scale.x, s * t.scale.x, 0, -s * t.scale.y, c * t.scale.y, 0,
          t.offset.x,    t.offset.y,    1};
}

// Directions of normals in world space: the inverse transpose of the matrix's 3 x 3 part.
std::array<float, 9> normalMatrix(const Mat4& m) {
  auto e = [&](int r, int c) { return m.at(r, c); };
  float cof[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Taking the next two rows and columns cyclically gives each cofactor its sign without a
      // separate factor of -1. For r = 0, c = 1 this yields e(1,2) * e(2,0) - e(1,0) * e(2,2),
      // already negated.
      int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1);
    }
  float det = e(0, 0) * cof[0][0] + e(0, 1) * cof[0][1] + e(0, 2) * cof[0][2];
  // A transform that flattens the object has no inverse; the factor 0 then gives an all-zero
  // matrix instead of dividing by zero.
  float inv = det != 0 ? 1 / det : 0;
  std::array<float, 9> out{};
  // Cofactors over the determinant are the inverse transpose already, so r and c are not swapped;
  // c * 3 + r is only the column-major storage GL expects. A scale of (2, 1, 1) gives a
  // determinant of 2 and a diagonal of (0.5, 1, 1), which keeps normals perpendicular to the
  // stretched surface.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(c * 3 + r)] = cof[r][c] * inv;
  return out;
}

}  // namespace

Result<void> LitProgram::setUp() {
  auto program = linkProgram(kVertexShader, kFragmentShader);
  OVRENTA_TRY(program);
  program_ = std::move(*program);
  GLuint p = program_.get();
  // A uniform the linker dropped as unused gets location -1, and GL ignores writes to -1, so the
  // lookups need no check.
  auto where = [p](const char* name) { return glGetUniformLocation(p, name); };
  toClip_ = where("toClip");
  toWorld_ = where("toWorld");
  normalToWorld_ = where("normalToWorld");
  withNormals_ = where("withNormals");
  withColors_ = where("withColors");
  baseColor_ = where("baseColor");
  metallic_ = where("metallic");
  roughness_ = where("roughness");
  normalScale_ = where("normalScale");
  occlusion_ = where("occlusionStrength");
  emissive_ = where("emissive");
  cutoff_ = where("cutoff");
  blend_ = where("blend");
  doubleSided_ = where("doubleSided");
  unshaded_ = where("unshaded");
  premultiplied_ = where("premultiplied");
  toKey_ = where("toKey");
  key_ = where("keyIntensity");
  fill_ = where("fillIntensity");
  eye_ = where("eye");
  // glUniform calls act on the current program, so it has to be in use before the samplers are
  // assigned. Those assignments are stored in the program, which is why they are made once here
  // while setDraw only rebinds textures.
  glUseProgram(p);
  for (int unit = 0; unit < kUnits; ++unit) {
    glUniform1i(where(kUnitNames[unit]), unit);
    // Array elements have a location each and are looked up by indexed name, such as
    // "hasTexture[2]" for the normal map.
    std::string index = "[" + std::to_string(unit) + "]";
    slots_[unit].has = where(("hasTexture" + index).c_str());
    slots_[unit].transform = where(("uvTransform" + index).c_str());
  }
  return {};
}

void LitProgram::use() const {
  glUseProgram(program_.get());
}

// Writes every uniform that varies and rebinds all five units on each call, so nothing carries
// over from the material drawn before. The two flags must tell whether the bound vertex buffer
// holds real normals and colours, since missing ones are filled with defaults.
void LitProgram::setDraw(GlDrawing& drawing, const Mat4& toClip, const Mat4& toWorld,
                         const Material& material, bool withNormals, bool withColors,
                         const SceneLight& light) const {
  glUniformMatrix4fv(toClip_, 1, GL_FALSE, toClip.m.data());
  glUniformMatrix4fv(toWorld_, 1, GL_FALSE, toWorld.m.data());
  auto normals = normalMatrix(toWorld);
  glUniformMatrix3fv(normalToWorld_, 1, GL_FALSE, normals.data());
  glUniform1i(withNormals_, withNormals ? 1 : 0);
  glUniform1i(withColors_, withColors ? 1 : 0);
  const Color& c = material.color;
  glUniform4f(baseColor_, c.r, c.g, c.b, c.a);
  glUniform1f(metallic_, material.metallic);
  glUniform1f(roughness_, material.roughness);
  glUniform1f(normalScale_, material.normalScale);
  glUniform1f(occlusion_, material.occlusionStrength);
  glUniform3f(emissive_, material.emissive.x, material.emissive.y, material.emissive.z);
  // The shader tests alpha only when the cutoff is at least 0, so -1 stands for no cutoff at all.
  glUniform1f(cutoff_, material.alphaCutoff ? *material.alphaCutoff : -1.0f);
  glUniform1i(blend_, material.transparent ? 1 : 0);
  glUniform1i(doubleSided_, material.doubleSided ? 1 : 0);
  // Only Unshaded takes the shader's early way out. MeshPass sends Unlit materials to the flat
  // program, so they do not arrive here from it.
  glUniform1i(unshaded_, material.shading == Shading::Unshaded ? 1 : 0);
  glUniform1i(premultiplied_, material.premultiplied ? 1 : 0);
  Vec3 toKey = light.toKey.normalized();
  glUniform3f(toKey_, toKey.x, toKey.y, toKey.z);
  glUniform1f(key_, light.keyIntensity);
  glUniform1f(fill_, light.fillIntensity);
  glUniform3f(eye_, light.eye.x, light.eye.y, light.eye.z);

  // Points into the caller's material without taking ownership, which is enough because the table
  // does not outlive the call.
  struct Bound {
    const std::shared_ptr<const Picture>* picture;
    const UvTransform* transform;
    TextureUse use;
  };
  // Rows must follow Unit, since the loop uses the unit as the index. Base and emissive pictures
  // are requested as colour, the others as data because they hold numbers such as roughness or
  // directions. The shader works in linear light yet decodes no texel itself, so it depends on
  // this choice being right.
  const Bound bound[kUnits] = {
      {&material.mainTexture, &material.mainTransform, TextureUse::Colour},
      {&material.metallicRoughness.picture, &material.metallicRoughness.transform,
       TextureUse::Data},
      {&material.normal.picture, &material.normal.transform, TextureUse::Data},
      {&material.occlusion.picture, &material.occlusion.transform, TextureUse::Data},
      {&material.emissiveTexture.picture, &material.emissiveTexture.transform, TextureUse::Colour},
  };
  for (int unit = 0; unit < kUnits; ++unit) {
    GLuint texture = drawing.pictureTexture(*bound[unit].picture, bound[unit].use);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    // Texture 0 means there is no picture. The flag then makes the shader skip the sample and use
    // the material's factors alone, or the unturned normal and full occlusion light.
    glUniform1i(slots_[unit].has, texture != 0 ? 1 : 0);
    auto uv = uvMatrix(*bound[unit].transform);
    glUniformMatrix3fv(slots_[unit].transform, 1, GL_FALSE, uv.data());
  }
  // Selects GL's default unit again, so a later bind that names no unit does not replace the
  // emissive texture's binding.
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace ovrenta
