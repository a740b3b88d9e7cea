#pragma once

#include <gtest/gtest.h>

#include "platform/engine/Runtime.h"
#include "platform/render/GlRenderer.h"
#include "platform/scene3d/Camera.h"

namespace ovrenta {

// A 160 x 160 headless renderer over a runtime with a main camera at the origin looking along
// +Z, for pixel tests of the 3D pass; texts come out blank.
struct HeadlessScene : ::testing::Test {
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};
  std::unique_ptr<GlRenderer> renderer;
  Camera* camera = nullptr;

  void SetUp() override {
    log.silence();
    runtime.setScreenSize({160, 160});
    auto made = GlRenderer::createHeadless(runtime, [](const TextDraw& d) -> Result<Picture> {
      return Picture{d.width, d.height, {}};
    });
    ASSERT_TRUE(made) << made.error().message;
    renderer = std::move(*made);
    camera = &runtime.scene().createObject("Camera").addComponent<Camera>();
  }

  // Drawn afresh: cases of a table change the scene within one frame of the loop.
  Picture frame() {
    auto drawn = renderer->draw();
    EXPECT_TRUE(drawn) << drawn.error().message;
    auto f = renderer->readFrame();
    EXPECT_TRUE(f) << f.error().message;
    return f ? *f : Picture{};
  }
};

}  // namespace ovrenta
