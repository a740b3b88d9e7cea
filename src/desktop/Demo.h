#pragma once

#include <iosfwd>

#include "desktop/Launch.h"

namespace ovrenta {

// `ovrenta demo`: publishes assets/demo/manifest.yaml with ovrenta-publish build, serves
// it with ovrenta-serve on a free loopback port (both found beside this
// program) and runs the viewer against it with the demo walk.
int runDemo(LaunchOptions options, std::ostream& out, std::ostream& err);

}  // namespace ovrenta
