/*
 * Builds on disk a small, complete set of publisher input that tests can read as it stands or
 * spoil on purpose. writeManifestSources is the entry point: it encodes generated pictures, has a
 * short video made, writes a glTF model with its own buffer and texture, and finally the manifest
 * text that names them by relative path. Byte data goes through writeBytes and text through
 * writeText, and both replace a file already there. Manifest text, file names and picture sizes
 * must agree, so a change in one needs a matching change in the others.
 */
#include "ManifestSources.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/media/Picture.h"
#include "platform/video/VideoFixture.h"
#include "publish/PatternPicture.h"
#include "publish/TargetPicture.h"

namespace ovrenta::test {

namespace {

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The extension picks the encoder: exactly ".png" gives PNG, anything else JPEG. When the encoder
// returns nothing, no file is written and no error is raised here.
void writePicture(const std::filesystem::path& file, const Picture& picture) {
  auto bytes = file.extension() == ".png" ? encodePng(picture) : encodeJpeg(picture);
  if (bytes) writeBytes(file, *bytes);
}

// A square on a node "screen" under a node "body", as a modelling program exports it: no
// "modelo3d", the buffer and the texture in files of their own, an animation.
void writeGltfModel(const std::filesystem::path& folder) {
  std::vector<std::uint8_t> buffer;
  // Appends the raw memory of a vector of numbers, in the byte order of the machine. The element
  // size comes from the vector, so the 12 floats of `positions` add 48 bytes and the 6 short
  // indices add 12.
  auto put = [&buffer](const auto& values) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    buffer.insert(buffer.end(), bytes, bytes + values.size() * sizeof(values[0]));
  };
  // Four corners of a unit square in the z = 0 plane, three floats each. The indices below cut it
  // into triangles 0-1-2 and 0-2-3. Texture v runs downwards in glTF, so the corner at (0, 0)
  // takes uv (0, 1).
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
  const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
  const std::vector<float> times = {0, 1};
  const std::vector<float> moves = {0, 0, 0, 0, 1, 0};
  put(positions);
  put(uvs);
  put(indices);
  buffer.resize(buffer.size() + 2);  // four-byte alignment for the floats after
  // Remembered here because the buffer keeps growing; the two animation views below start at this
  // offset and 8 bytes after it, past the two floats of `times`.
  const std::size_t timesAt = buffer.size();
  put(times);
  put(moves);
  writeBytes(folder / "robot.bin", buffer);
  writePicture(folder / "skin.png", makePatternPicture(16, 16, 3));
  using nlohmann::json;
  // In these braces a list of pairs that start with a string becomes an object, and one more pair
  // of braces makes an array of it: {{"version", "2.0"}} is an object, {{{"nodes", {0}}}} an array
  // holding one. The first three view offsets are written by hand from the vectors above: 48 bytes
  // of positions, then 32 of uvs, so the indices start at 80. The animation moves node 0, "body",
  // and its child "screen" goes with it.
  json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"name", "body"}, {"children", {1}}}, {{"name", "screen"}, {"mesh", 0}}}},
      {"meshes",
       {{{"primitives",
          {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
            {"indices", 2},
            {"material", 0}}}}}}},
      {"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
      {"textures", {{{"source", 0}}}},
      {"images", {{{"uri", "skin.png"}}}},
      {"buffers", {{{"uri", "robot.bin"}, {"byteLength", buffer.size()}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
        {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 32}},
        {{"buffer", 0}, {"byteOffset", 80}, {"byteLength", 12}},
        {{"buffer", 0}, {"byteOffset", timesAt}, {"byteLength", 8}},
        {{"buffer", 0}, {"byteOffset", timesAt + 8}, {"byteLength", 24}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", 4},
         {"type", "VEC3"},
         {"min", {0, 0, 0}},
         {"max", {1, 1, 0}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC2"}},
        {{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}},
        {{"bufferView", 3},
         {"componentType", 5126},
         {"count", 2},
         {"type", "SCALAR"},
         {"min", {0}},
         {"max", {1}}},
        {{"bufferView", 4}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}}}},
      {"animations",
       {{{"name", "bob"},
         {"samplers", {{{"input", 3}, {"output", 4}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}}}},
  };
  writeText(folder / "robot.gltf", doc.dump(2));
}

}  // namespace

std::string publishProgram() {
  // An empty variable counts as unset; taken literally it would give "/ovrenta-publish", at the
  // root of the disk.
  if (const char* dir = std::getenv("OVRENTA_BIN_DIR"); dir != nullptr && *dir != '\0') {
    return std::string(dir) + "/ovrenta-publish";
  }
  return OVRENTA_BINARY_DIR "/bin/ovrenta-publish";
}

// A file that cannot be opened reads as an empty string, with no error. Binary mode keeps line
// ends as they are on disk.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent check lets a bare file name through, which has no folder to create. Binary mode
// writes "\n" unchanged on every platform.
void writeText(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Tests edit this text by searching for "name: poster" and "name: cartel", and look up lines by
// their words, so those words must stay and the first match must be the one meant. Both targets
// are 40 by 30 cm, the 4:3 shape of their 640 by 480 pictures.
std::string sampleManifest() {
  return R"(# A client with two campaigns and one without.
clients:
  - name: Cafe Luna
    code: luna
    picture: client.jpg
    logo: logo.png
    campaigns:
      - name: Verano
        code: verano
        picture: campaign.jpg
        thumbnail: thumb.jpg
        about: https://example.com/about
        target_page: https://example.com/verano
        targets:
          - name: poster
            picture: poster.png
            width_cm: 40
            height_cm: 30
            content:
              - picture: photo.jpg
            links:
              - picture: web.png
                address: https://example.com/luna
          - name: cartel
            picture: cartel.png
            width_cm: 40
            height_cm: 30
            content:
              - model: robot/robot.gltf
                part_videos:
                  - part: screen
                    video: clip.mkv
      - name: Invierno
        code: invierno
        picture: campaign.jpg
        thumbnail: thumb.jpg
        targets:
          - name: nieve
            picture: poster.png
            width_cm: 40
            height_cm: 30
            content:
              - video: clip.mkv
  - name: Libreria Norte
    code: norte
    picture: client.jpg
    logo: logo.png
promotions:
  - name: Verano en Luna
    picture: promo.jpg
    code: verano
    first_day: 2000-01-01
    last_day: 2999-12-31
)";
}

// Existing files of the same names are overwritten. The video has a pixel format without alpha,
// which the check of a clip marked transparent relies on.
void writeManifestSources(const std::filesystem::path& folder) {
  writePicture(folder / "client.jpg", makePatternPicture(64, 36, 1));
  writePicture(folder / "logo.png", makePatternPicture(32, 32, 2));
  writePicture(folder / "thumb.jpg", makePatternPicture(32, 18, 4));
  writePicture(folder / "campaign.jpg", makePatternPicture(64, 36, 5));
  writePicture(folder / "photo.jpg", makePatternPicture(48, 36, 8));
  writePicture(folder / "promo.jpg", makePatternPicture(36, 64, 6));
  writePicture(folder / "web.png", makePatternPicture(16, 16, 7));
  writePicture(folder / "poster.png", makeTargetPicture(640, 480, 11));
  writePicture(folder / "cartel.png", makeTargetPicture(640, 480, 12));
  writeVideoFixture(folder / "clip.mkv", {.encoder = "mpeg4", .pixelFormat = "yuv420p"});
  writeGltfModel(folder / "robot");
  writeText(folder / "manifest.yaml", sampleManifest());
}

}  // namespace ovrenta::test
