#pragma once

#include <string_view>

namespace ovrenta {

// The endings, in either case, of the files a model target's extras may be to play from the
// model while the target is found; any other extra is a video on a part of the model.
inline constexpr std::string_view kSoundFileEndings[] = {".wav", ".ogg",  ".oga",
                                                         ".mp3", ".flac", ".opus"};

inline bool isSoundFileName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ending = name.substr(dot);
  for (std::string_view known : kSoundFileEndings) {
    if (known.size() != ending.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < known.size() && same; ++i) {
      const char c = ending[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == known[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace ovrenta
