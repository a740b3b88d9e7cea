/*
 * Checks two components that place an object anew as frames pass: PinchandZoom moves a camera by
 * the fingers, and CameraJoin holds a follower in the camera's direction. Both are created by name
 * through the runtime's registry, wired through their public pointers and run by runtime.frame().
 * The touch cases each get their own camera and content, while the follower cases share one set of
 * objects and depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/AppHarness.h"
#include "ar/ArKinds.h"
#include "ar/CameraJoin.h"
#include "ar/PinchandZoom.h"

namespace ovrenta::test {
namespace {

struct CameraMoves : ::testing::Test {
  AppHarness app;
  Runtime& runtime = *app.runtime;

  // The kinds must be registered before a test body asks the registry for a component by name.
  CameraMoves() { registerArKinds(runtime.registry()); }

  Object& camera(const std::string& name, Vec3 at) {
    Object& o = runtime.scene().createObject(name);
    o.addComponent(runtime.registry().create("Camera"), "Camera");
    o.setPosition(at);
    return o;
  }
};

void expectVec(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Touch touch(int id, TouchPhase phase, float x, float y) {
  return Touch{id, phase, {x, y}, {}};
}

// The camera looks along +z from 10 units in front of the content, at the screen's centre.
TEST_F(CameraMoves, PanAndZoomMoveTheCameraByTheFingers) {
  using P = TouchPhase;
  const float cx = runtime.screenSize().x / 2, cy = runtime.screenSize().y / 2;
  // Two fingers level with each other around the screen's centre, 2 x half pixels apart. Going
  // from two(100) to two(101) widens the gap from 200 to 202, an offset of 2, so the camera moves
  // 2 x 0.8 x 0.2 = 0.32.
  auto two = [&](float half) {
    return std::vector<Touch>{touch(0, P::Moved, cx - half, cy), touch(1, P::Moved, cx + half, cy)};
  };
  struct Case {
    const char* name;
    bool enabled;
    float distance;  // from the content
    // One inner list is one frame's touches. A three-touch frame breaks the pinch: two(110) after
    // it counts as a first two-touch frame and moves nothing, though the gap grew by 20 since
    // two(100).
    std::vector<std::vector<Touch>> frames;
    // The sum over the whole case: "moved twice" goes 10 and then 20 pixels, so -0.8 - 1.6 = -2.4.
    Vec3 move;
  } cases[] = {
      {"switched off",
       false,
       10,
       {{touch(0, P::Began, 500, 500)}, {touch(0, P::Moved, 510, 500)}},
       {0, 0, 0}},
      // 0.08 units per pixel, against the finger, in the camera's right and up directions.
      {"still, then moved",
       true,
       10,
       {{touch(0, P::Began, 500, 500)},
        {touch(0, P::Stationary, 500, 500)},
        {touch(0, P::Moved, 510, 495)}},
       {-0.8f, 0.4f, 0}},
      {"moved twice",
       true,
       10,
       {{touch(0, P::Began, 500, 500)},
        {touch(0, P::Moved, 510, 500)},
        {touch(0, P::Moved, 530, 500)}},
       {-2.4f, 0, 0}},
      {"another finger",
       true,
       10,
       {{touch(0, P::Began, 500, 500)}, {touch(1, P::Moved, 510, 500)}},
       {0, 0, 0}},
      {"first two-touch frame", true, 10, {two(100)}, {0, 0, 0}},
      // Towards the zoom point 0.2 ahead by offset 2 x 0.8 times its distance.
      {"spread", true, 10, {two(100), two(101)}, {0, 0, 0.32f}},
      {"spread within 1 unit", true, 0.9f, {two(100), two(101)}, {0, 0, 0}},
      {"pinched within 1 unit", true, 0.9f, {two(100), two(99)}, {0, 0, -0.32f}},
      {"distance unchanged",
       true,
       10,
       {two(100), {touch(0, P::Moved, cx - 90, cy), touch(1, P::Moved, cx + 110, cy)}},
       {0, 0, 0}},
      {"three touches, then two",
       true,
       10,
       {two(100),
        {touch(0, P::Moved, cx - 100, cy), touch(1, P::Moved, cx + 100, cy),
         touch(2, P::Began, cx, cy + 300)},
        two(110)},
       {0, 0, 0}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Objects of earlier cases stay in the scene, so the number keeps names distinct.
    std::string tag = std::to_string(n++);
    Object& content = runtime.scene().createObject("content" + tag);
    Object& cam = camera("cam" + tag, {0, 0, -c.distance});
    auto& pinch = static_cast<PinchandZoom&>(
        cam.addComponent(runtime.registry().create("PinchandZoom"), "PinchandZoom"));
    pinch.cam = &cam;
    pinch.modelos = &content;
    pinch.enabledPinchandZoom = c.enabled;
    for (const auto& frame : c.frames) runtime.input().queue(frame);
    // One frame for each queued entry, so a case leaves no touches behind for the next.
    for (std::size_t i = 0; i < c.frames.size(); ++i) runtime.frame();
    expectVec(cam.position() - Vec3{0, 0, -c.distance}, c.move);
    // Switched off so that the next case's touches move only its own camera.
    cam.setActive(false);
  }
}

TEST_F(CameraMoves, FollowerKeepsToTheCamerasDirectionAndFacesItsObject) {
  Object& world = runtime.scene().createObject("World");
  Object& arCamera = world.addChild("ARCamera");
  Object& follower = world.addChild("Follower");
  Object& cube = runtime.scene().createObject("Cube");
  cube.setPosition({0, 0, 0});
  auto& join = static_cast<CameraJoin&>(
      follower.addComponent(runtime.registry().create("CameraJoin"), "CameraJoin"));
  join.ARCamera = &arCamera;
  join.cube = &cube;
  // The follower sits 120 units from the parent's origin in the camera's direction, however far
  // away the camera is. {3, 4, 0} has length 5 and direction {0.6, 0.8, 0}, which gives {72, 96,
  // 0}. The third case relies on the second having run just before it.
  struct Case {
    Vec3 camera;
    Vec3 follower;
  } cases[] = {
      {{0, 0, 3}, {0, 0, 120}},
      {{3, 4, 0}, {72, 96, 0}},
      // On its parent's origin the camera gives no direction: the last placement stays.
      {{0, 0, 0}, {72, 96, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.camera.x << " " << c.camera.y << " " << c.camera.z);
    arCamera.setLocalPosition(c.camera);
    // The roll tilts the camera's up axis away from the world's, which gives the lean check below
    // something to follow.
    arCamera.setRotation(Quat::euler({0, 0, 30}));
    runtime.frame();
    expectVec(follower.localPosition(), c.follower, 1e-3f);
    Vec3 towards = (cube.position() - follower.position()).normalized();
    expectVec(follower.forward(), towards, 1e-4f);
    // Its up axis leans the camera's way as far as facing the cube allows.
    EXPECT_GT(follower.up().dot(arCamera.up()), 0);
    EXPECT_NEAR(follower.up().dot(towards), 0, 1e-4);
  }
}

}  // namespace
}  // namespace ovrenta::test
