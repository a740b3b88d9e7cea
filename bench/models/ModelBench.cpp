// A large textured model package, against baselines measured in the same run.
//
//   bench_models
//
// The package: a sphere of 100,352 triangles (50,625 vertices with normals and uvs) under a
// 1024 x 1024 PNG picture, as a publisher would pack it.
// 1. Loading: reading the package, checking it, making its objects and putting it on the GPU
//    (the first frame drawn with it, less an empty frame). Baseline: decoding its picture
//    alone, which no loader can skip. Goal: under 1 s.
// 2. Drawing at 1080 x 1920 on the headless renderer: frames a second with the model over a
//    720p camera picture, against the camera picture alone. Goal: at least 30.

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/media/Picture.h"
#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "platform/render/GlRenderer.h"
#include "platform/scene3d/Camera.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::vector<std::uint8_t> picture() {
  ovrenta::Picture p{1024, 1024, {}};
  p.pixels.resize(1024u * 1024u * 4u);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * 1024 + x) * 4];
      bool check = ((x / 64) + (y / 64)) % 2 == 0;
      px[0] = static_cast<std::uint8_t>(check ? 220 : 40 + (x * 7 + y * 3) % 50);
      px[1] = static_cast<std::uint8_t>((x ^ y) & 0xff);
      px[2] = static_cast<std::uint8_t>(check ? 60 : 200);
      px[3] = 255;
    }
  return *ovrenta::encodePng(p);
}

std::vector<std::uint8_t> package(const std::vector<std::uint8_t>& png) {
  constexpr int kRings = 224;
  ovrenta::GlbMeshData d;
  for (int i = 0; i <= kRings; ++i) {
    float v = static_cast<float>(i) / kRings;
    float theta = v * 3.14159265f;
    for (int j = 0; j <= kRings; ++j) {
      float u = static_cast<float>(j) / kRings;
      float phi = u * 2 * 3.14159265f;
      std::array<float, 3> n{std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi)};
      d.positions.push_back(n);
      d.normals.push_back(n);
      d.uvs.push_back({u, v});
    }
  }
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kRings; ++j) {
      auto a = static_cast<std::uint32_t>(i * (kRings + 1) + j);
      auto b = a + kRings + 1;
      d.indices.insert(d.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  ovrenta::GlbBuilder glb;
  ovrenta::GlbMaterial m;
  m.baseColorTexture.png = png;
  m.roughness = 0.6f;
  int mesh = glb.addMesh("sphere", d, glb.addMaterial(m));
  glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  return glb.build();
}

struct Screen {
  ovrenta::Log log;
  ovrenta::Runtime runtime{log, ovrenta::TimeMode::Virtual, {}};
  std::unique_ptr<ovrenta::GlRenderer> renderer;

  Screen() {
    log.silence();
    runtime.setScreenSize({1080, 1920});
    auto made = ovrenta::GlRenderer::createHeadless(
        runtime, [](const ovrenta::TextDraw& d) -> ovrenta::Result<ovrenta::Picture> {
          return ovrenta::Picture{d.width, d.height, {}};
        });
    if (made) renderer = std::move(*made);
    auto camera = std::make_shared<ovrenta::Picture>();
    camera->width = 1280;
    camera->height = 720;
    camera->pixels.assign(1280u * 720u * 4u, 90);
    runtime.setCameraBackdrop([camera] { return camera; });
    auto& eye = runtime.scene().createObject("Camera");
    eye.setLocalPosition({0, 0, -3});
    eye.addComponent<ovrenta::Camera>();
  }
  // One frame drawn and finished.
  double frame() {
    auto start = Clock::now();
    (void)renderer->draw();
    glFinish();
    return seconds(Clock::now() - start);
  }
  double framesPerSecond(int frames) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) t.push_back(frame());
    std::sort(t.begin(), t.end());
    return 1 / t[t.size() / 2];
  }
};

}  // namespace

int main() {
  auto png = picture();
  auto bytes = package(png);
  std::printf("package: %.1f MB\n", static_cast<double>(bytes.size()) / 1e6);

  Screen screen;
  if (!screen.renderer) {
    std::printf("no renderer\n");
    return 1;
  }
  double empty = 0;
  for (int i = 0; i < 5; ++i) empty = screen.frame();

  auto start = Clock::now();
  auto decoded = ovrenta::decodePicture(png);
  double pictureAlone = seconds(Clock::now() - start);
  if (!decoded) return 1;

  start = Clock::now();
  auto loaded = ovrenta::ModelPackage::loadMemory(bytes, "big.vexelpk");
  if (!loaded) {
    std::printf("does not load: %s\n", loaded.error().message.c_str());
    return 1;
  }
  ovrenta::Object* model = loaded->take("modelo3d", screen.runtime.scene());
  loaded->release();
  double made = seconds(Clock::now() - start);
  double firstFrame = screen.frame() - empty;
  double load = made + firstFrame;
  std::printf(
      "load: %.3f s (read and check %.3f s, first frame on the GPU %.3f s); decoding its "
      "picture alone takes %.3f s, %.1fx of the load (goal < 1 s) %s\n",
      load, made, firstFrame, pictureAlone, load / pictureAlone, load < 1 ? "ok" : "ABOVE GOAL");

  double withModel = screen.framesPerSecond(40);
  model->setActive(false);
  double cameraOnly = screen.framesPerSecond(40);
  std::printf(
      "draw at 1080x1920: %.1f frames a second with the model over the camera picture, "
      "%.1f with the camera picture alone (%.2fx) (goal >= 30) %s\n",
      withModel, cameraOnly, withModel / cameraOnly, withModel >= 30 ? "ok" : "BELOW GOAL");
  return 0;
}
