#pragma once

#include <filesystem>

#include "platform/render/TextDraw.h"

namespace ovrenta {

// The UI's text drawn with the UI font (the first font in <assetsDir>/fonts, else the
// system's), centred in its box and wrapped at spaces. The font is loaded on the first text;
// when it cannot be, every text gets that error.
TextRasterizer uiTextRasterizer(std::filesystem::path assetsDir);

}  // namespace ovrenta
