// An alpha video drawn over the camera picture, read back pixel by pixel.
#include <gtest/gtest.h>

#include "platform/engine/Runtime.h"
#include "platform/render/GlRenderer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/video/VideoFixture.h"
#include "platform/video/VideoPlayer.h"
#include "support/TempDir.h"

namespace ovrenta::test {
namespace {

TEST(VideoComposite, TheClearPartOfAnAlphaVideoShowsTheCameraPictureWithNoDarkFringe) {
  TempDir dir{"composite"};
  // Opaque red on the left, clear black on the right; each pixel of the clip is seen large, so
  // filtering mixes the two across the edge.
  VideoFixture recipe{"png", "rgba", 2, 10, 8, 4};
  recipe.clearRight = true;
  auto file = dir / "alpha.mov";
  ASSERT_EQ(writeVideoFixture(file, recipe), "");
  Rgba red = fixtureColour(0);

  Log log;
  log.silence();
  Runtime runtime{log, TimeMode::Virtual, {}};
  runtime.setScreenSize({160, 160});
  auto blue = std::make_shared<const Picture>(Picture{1, 1, {0, 0, 255, 255}});
  runtime.setCameraBackdrop([&] { return blue; });
  auto renderer = GlRenderer::createHeadless(runtime, [](const TextDraw& d) -> Result<Picture> {
    return Picture{d.width, d.height, {}};
  });
  ASSERT_TRUE(renderer) << renderer.error().message;

  // A layout's flat quad, and a model's part whose material is unlit but still in linear light.
  for (Shading shading : {Shading::Unlit, Shading::Unshaded}) {
    SCOPED_TRACE(shading == Shading::Unlit ? "flat" : "model part");
    runtime.scene().clear();
    Camera& camera = runtime.scene().createObject("Camera").addComponent<Camera>();
    Object& screen = runtime.scene().createObject("screen");
    screen.setLocalPosition({0, 0, 2});
    screen.setLocalScale({1.6f, 0.8f, 1});
    auto& surface = screen.addComponent<MeshRenderer>();
    surface.mesh = Mesh::builtin("quad");
    surface.material.shading = shading;
    auto& player = runtime.scene().createObject("Player").addComponent<VideoPlayer>();
    player.url = "file://" + file.string();
    player.renderTargets = {&screen};
    player.play();
    ASSERT_TRUE((*renderer)->draw());
    auto frame = (*renderer)->readFrame();
    ASSERT_TRUE(frame) << frame.error().message;

    auto at = [&](float localX) {
      Vec3 p = camera.worldToScreenPoint(screen.transformPoint({localX, 0, 0}));
      int column = static_cast<int>(p.x);
      int row = frame->height - 1 - static_cast<int>(p.y);
      const std::uint8_t* px =
          &frame->pixels[(static_cast<std::size_t>(row) * frame->width + column) * 4];
      return std::array<int, 3>{px[0], px[1], px[2]};
    };
    auto left = at(-0.35f);
    EXPECT_NEAR(left[0], red[0], 6);
    EXPECT_NEAR(left[2], red[2], 6);
    EXPECT_EQ(at(0.35f), (std::array<int, 3>{0, 0, 255}));
    // Across the edge every pixel is red and blue mixed in proportion: a straight-alpha blend of
    // filtered texels would darken it.
    for (float x = -0.2f; x <= 0.2f; x += 0.01f) {
      auto c = at(x);
      float t = c[0] / float(red[0]);
      EXPECT_NEAR(c[2], t * red[2] + (1 - t) * 255, 8)
          << "at " << x << ": " << c[0] << " " << c[1] << " " << c[2];
    }
  }
}

}  // namespace
}  // namespace ovrenta::test
