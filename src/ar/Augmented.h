#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

// The camera screen's controller.
class Augmented : public Component {};

}  // namespace ovrenta
