#pragma once

#include <nlohmann/json.hpp>

namespace ovrenta {

class Runtime;

// The scene as JSON: the screen, every object with its components' observable
// state, the settings-store keys, the overlay, toasts, browser opens and shares.
nlohmann::json dumpScene(Runtime& runtime);

}  // namespace ovrenta
