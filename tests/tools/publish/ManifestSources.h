#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ovrenta::test {

// What a business hands to the publisher, made small: in `folder`, pictures (client.jpg,
// logo.png, thumb.jpg, campaign.jpg, photo.jpg, promo.jpg, web.png), two printable target pictures
// (poster.png, cartel.png), a video (clip.mkv), a model exported as .gltf with its buffer and
// texture beside it (robot/robot.gltf, robot.bin, skin.png) and a manifest.yaml naming them:
//   client "luna" with campaigns "verano" (poster: picture photo.jpg, link web.png; cartel:
//   the model with clip.mkv on its part "screen") and "invierno" (nieve: the video),
//   client "norte" with no campaign, one promotion opening "verano".
void writeManifestSources(const std::filesystem::path& folder);

// The manifest text writeManifestSources writes.
std::string sampleManifest();

// ovrenta-publish: from $OVRENTA_BIN_DIR, else this build's bin folder.
std::string publishProgram();

// A file's whole content as text.
std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

}  // namespace ovrenta::test
