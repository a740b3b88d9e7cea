/*
 * Drives a Runtime in virtual time, one frame per call, and checks what tasks, delayed calls,
 * lifecycle hooks, scene searches, parenting, copying, JSON layouts and rectangles do on exact
 * frames. The fixture registers a Recorder kind whose hooks append "tag:event" lines to one shared
 * list, so the order of events across several objects can be compared as a single sequence.
 * Registration happens in SetUp because both the recorder helper and the layout loader create
 * components by kind name. Every test runs on a fresh runtime, scene and list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/engine/LayoutLoader.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// A component that records what happens to it, in order.
class Recorder : public Component {
 public:
  // Not registered as a field, so a layout cannot set it; a Recorder made from JSON stays silent
  // until a test points it at a list.
  std::vector<std::string>* events = nullptr;
  std::string tag;
  // This and peer are plain pointers that own nothing. As registered fields they can be wired by a
  // layout's path string and are redirected when a template is copied.
  Object* target = nullptr;
  Recorder* peer = nullptr;
  int count = 0;

  void awake() override { note("awake"); }
  void start() override { note("start"); }
  void update() override { note("update"); }
  void onDestroy() override { note("destroy"); }
  void onApplicationPause(bool paused) override { note(paused ? "pause" : "resume"); }
  void onApplicationQuit() override { note("quit"); }
  void poke() { note("poke"); }
  void pokeWith(int n) { note("poke" + std::to_string(n)); }

 private:
  // Without a list the event is dropped, so hooks may run on a recorder that nobody listens to.
  void note(const std::string& what) {
    if (events != nullptr) events->push_back(tag + ":" + what);
  }
};

struct EngineTest : ::testing::Test {
  Log log;
  std::vector<std::string> events;  // outlives the runtime: components note their destruction
  // Declared last and therefore destroyed first, while the log and the event list that its objects
  // use still exist.
  Runtime runtime{log, TimeMode::Virtual, {}};

  void SetUp() override {
    log.silence();
    UiSystem::registerKinds(runtime.registry());
    runtime.registry()
        .add<Recorder>("Recorder")
        .field("tag", &Recorder::tag)
        .field("target", &Recorder::target)
        .field("peer", &Recorder::peer)
        .field("count", &Recorder::count)
        .method("poke", &Recorder::poke)
        .method("pokeWith", &Recorder::pokeWith);
  }

  // Attaches a listening Recorder to the object. The list and tag are filled in before the
  // component is added, so whichever hook comes first is already noted under the right tag. The
  // returned reference stays usable because only the owning pointer is moved, not the component.
  Recorder& recorder(Object& o, std::string tag) {
    auto made = runtime.registry().create("Recorder");
    auto& r = static_cast<Recorder&>(*made);
    r.events = &events;
    r.tag = std::move(tag);
    o.addComponent(std::move(made), "Recorder");
    return r;
  }
};

// A coroutine keeps reference parameters as references, so the list and the clock passed in must
// outlive the task, which goes on after this call has returned.
Task waitSteps(std::vector<std::string>& log, Clock& clock) {
  log.push_back("begin");
  co_await nextFrame();
  log.push_back("frame " + std::to_string(clock.frameCount()));
  co_await seconds(0.5);
  log.push_back("after 0.5s at frame " + std::to_string(clock.frameCount()));
  co_await endOfFrame();
  log.push_back("end of frame " + std::to_string(clock.frameCount()));
}

TEST_F(EngineTest, TaskRunsToFirstWaitAtOnceThenFrameByFrame) {
  Object& o = runtime.scene().createObject("o");
  std::vector<std::string> steps;
  o.startTask(waitSteps(steps, runtime.clock()));
  EXPECT_EQ(steps, std::vector<std::string>{"begin"});
  // Forty frames are more than the 31 the task needs, so it has ended by the time the running
  // tasks are counted.
  for (int i = 0; i < 40; ++i) runtime.frame();
  // Frame 1 resumes the first wait; 0.5 s of virtual time is 30 frames later.
  EXPECT_EQ(steps, (std::vector<std::string>{"begin", "frame 1", "after 0.5s at frame 31",
                                             "end of frame 31"}));
  EXPECT_EQ(runtime.scene().runningTasks(), 0u);
}

Task child(std::vector<std::string>& log) {
  log.push_back("child begins");
  co_await nextFrame();
  log.push_back("child ends");
}

Task parent(std::vector<std::string>& log) {
  log.push_back("parent begins");
  co_await child(log);
  log.push_back("parent resumes");
}

// Starting the parent runs it straight into the child, up to the child's first wait. The single
// frame then ends the child and resumes the parent as well: handing control back costs no extra
// frame.
TEST_F(EngineTest, AwaitedTaskHandsControlBackWhenItEnds) {
  Object& o = runtime.scene().createObject("o");
  std::vector<std::string> steps;
  o.startTask(parent(steps));
  runtime.frame();
  EXPECT_EQ(steps, (std::vector<std::string>{"parent begins", "child begins", "child ends",
                                             "parent resumes"}));
}

// Counts once when started and once more on each frame that resumes it. It has no end of its own,
// so only the loss of its object can stop it.
Task forever(int& ticks) {
  for (;;) {
    ++ticks;
    co_await nextFrame();
  }
}

TEST_F(EngineTest, TasksAndDelayedCallsEndWithTheirObject) {
  Object& o = runtime.scene().createObject("o");
  int ticks = 0;
  bool called = false;
  o.startTask(forever(ticks));
  o.invoke(1.0, [&] { called = true; });
  runtime.frame();
  o.destroy();
  runtime.frame();  // destroyed at the end of this frame
  // Read only after the frame in which the destruction takes effect, because the task may still
  // tick during that frame.
  int before = ticks;
  // The delayed call was due after 1 s, which is 60 frames, so 120 frames go well past the moment
  // at which it would have run.
  for (int i = 0; i < 120; ++i) runtime.frame();
  EXPECT_EQ(ticks, before);
  EXPECT_FALSE(called);
  EXPECT_EQ(runtime.scene().find("o"), nullptr);
}

TEST_F(EngineTest, DelayedCallRunsAfterItsTime) {
  Object& o = runtime.scene().createObject("o");
  double at = -1;
  o.invoke(3.0, [&] { at = runtime.clock().now(); });
  // With 60 frames to a second, 3 s are 180 frames. After 179 the call must still be waiting, with
  // the marker at -1, and the next frame runs it.
  for (int i = 0; i < 179; ++i) runtime.frame();
  EXPECT_LT(at, 0);
  runtime.frame();
  // The clock adds up many fractional steps, so the time is compared with a small tolerance.
  EXPECT_NEAR(at, 3.0, 1e-6);
}

TEST_F(EngineTest, LifecycleHooksInFrameOrder) {
  Object& a = runtime.scene().createObject("a");
  recorder(a, "a");
  Object& hidden = a.addChild("hidden");
  // Switched off before its recorder is added, so the child gets no hook at all, not even awake,
  // pause or quit, until it is activated further down.
  hidden.setActive(false);
  recorder(hidden, "h");
  runtime.frame();
  runtime.pause(true);
  runtime.pause(false);
  runtime.quit();
  EXPECT_EQ(events, (std::vector<std::string>{"a:awake", "a:start", "a:update", "a:pause",
                                              "a:resume", "a:quit"}));
  events.clear();
  // The late activation catches up on awake and start within one frame, ahead of all updates; the
  // updates then run parent first.
  hidden.setActive(true);
  runtime.frame();
  EXPECT_EQ(events, (std::vector<std::string>{"h:awake", "h:start", "a:update", "h:update"}));
}

TEST_F(EngineTest, FindByNameAndPathWithAndWithoutInactive) {
  Object& root = runtime.scene().createObject("Canvas");
  Object& promo = root.addChild("Promo");
  Object& close = promo.addChild("Close");
  // Close keeps its own active flag but hangs below an inactive parent, which is enough to hide it
  // from a search that does not include inactive objects.
  promo.setActive(false);
  EXPECT_EQ(runtime.scene().find("Close"), nullptr);
  EXPECT_EQ(runtime.scene().find("Close", Inactive::Include), &close);
  EXPECT_EQ(runtime.scene().find("Canvas/Promo/Close", Inactive::Include), &close);
  EXPECT_EQ(runtime.scene().find("Canvas/Promo/Close"), nullptr);
  // A path has to name every level: leaving out Promo finds nothing, although Close is somewhere
  // below Canvas.
  EXPECT_EQ(runtime.scene().find("Canvas/Close", Inactive::Include), nullptr);
  EXPECT_EQ(close.path(), "Canvas/Promo/Close");
}

TEST_F(EngineTest, ComponentsByKindWithAndWithoutInactive) {
  Object& root = runtime.scene().createObject("root");
  recorder(root, "r");
  Object& off = root.addChild("off");
  recorder(off, "o");
  off.setActive(false);
  // The search includes the object it starts from, so the one hit is the root's own recorder, and
  // the inactive child adds the second below.
  EXPECT_EQ(root.getComponentsInChildren<Recorder>().size(), 1u);
  EXPECT_EQ(root.getComponentsInChildren<Recorder>(Inactive::Include).size(), 2u);
}

TEST_F(EngineTest, ParentingKeepsWorldOrLocalPlacement) {
  Object& base = runtime.scene().createObject("base");
  base.setLocalPosition({10, 0, 0});
  base.setLocalScale({2, 2, 2});
  base.setLocalRotation(Quat::euler({0, 90, 0}));
  Object& a = runtime.scene().createObject("a");
  a.setLocalPosition({1, 2, 3});
  Object& b = runtime.scene().createObject("b");
  b.setLocalPosition({1, 2, 3});

  // Keeping the world placement means new local values that cancel the base's move, turn and
  // scale; the world scale of 1, for instance, needs a local scale of 0.5 under a base scaled by
  // 2.
  a.setParent(&base, KeepPlacement::World);
  Vec3 pa = a.position();
  EXPECT_NEAR(pa.x, 1, 1e-4);
  EXPECT_NEAR(pa.y, 2, 1e-4);
  EXPECT_NEAR(pa.z, 3, 1e-4);
  EXPECT_NEAR(a.lossyScale().x, 1, 1e-4);

  b.setParent(&base, KeepPlacement::Local);
  EXPECT_EQ(b.localPosition(), (Vec3{1, 2, 3}));
  Vec3 pb = b.position();  // rotated 90° about y, scaled by 2, moved by 10
  // Scaling makes (1, 2, 3) into (2, 4, 6), the turn takes z to x and x to -z, giving (6, 4, -2),
  // and the base's offset makes it (16, 4, -2).
  EXPECT_NEAR(pb.x, 10 + 2 * 3, 1e-4);
  EXPECT_NEAR(pb.y, 4, 1e-4);
  EXPECT_NEAR(pb.z, -2, 1e-4);
}

// Broken promises of the scene graph stop the program, release builds included, instead of
// making a cycle or keeping a child as a root.
using EngineDeathTest = EngineTest;
// EXPECT_DEATH runs its statement in a child process and matches the message against that
// process's error output. The scene here is therefore unchanged after each abort, and the same two
// objects serve all three checks.
TEST_F(EngineDeathTest, ParentingIntoItselfOrKeepingAChildAborts) {
  Object& base = runtime.scene().createObject("base");
  Object& child = runtime.scene().createObject("child", &base);
  const char* cycle = "Object::setParent: an object cannot become its own descendant";
  EXPECT_DEATH(base.setParent(&base), cycle);
  EXPECT_DEATH(base.setParent(&child), cycle);
  EXPECT_DEATH(runtime.scene().keepOnLoad(child),
               "Scene::keepOnLoad: only a root of the scene is kept");
}

// References to objects or components within the template must point at their counterparts in the
// copy, while a reference to something outside it keeps its target. The fields set here cover
// both: target and peer of the top recorder point inward, the target of the inner one points out.
TEST_F(EngineTest, InstantiateCopiesFieldsAndPointsInnerReferencesAtTheCopy) {
  Object& outside = runtime.scene().createObject("outside");
  Object& templ = runtime.scene().createObject("Template");
  templ.setActive(false);
  Object& inner = templ.addChild("Inner");
  Recorder& top = recorder(templ, "t");
  Recorder& in = recorder(inner, "i");
  top.target = &inner;
  top.peer = &in;
  in.target = &outside;
  top.count = 7;

  Object& holder = runtime.scene().createObject("holder");
  Object& copy = runtime.scene().instantiate(templ, &holder);
  auto* copyTop = copy.getComponent<Recorder>();
  ASSERT_NE(copyTop, nullptr);
  Object* copyInner = copy.findChild("Inner");
  ASSERT_NE(copyInner, nullptr);
  EXPECT_EQ(copyTop->count, 7);
  EXPECT_EQ(copyTop->target, copyInner);
  EXPECT_EQ(copyTop->peer, copyInner->getComponent<Recorder>());
  EXPECT_EQ(copyInner->getComponent<Recorder>()->target, &outside);
  EXPECT_FALSE(copy.activeSelf());  // the template's own flag comes along
  EXPECT_EQ(copy.parent(), &holder);
}

TEST_F(EngineTest, LayoutWiresFieldsAndButtonActions) {
  auto layout = nlohmann::json::parse(R"({
    "objects": [
      {"name": "Common", "components": [
        {"kind": "Recorder", "tag": "c", "target": "Canvas/Panel", "count": 3}]},
      {"name": "Canvas", "components": [{"kind": "Canvas"}], "rect": {}, "children": [
        {"name": "Panel", "active": false, "rect": {"anchorMin": [0,0], "anchorMax": [1,1], "size": [0,0]}},
        {"name": "Go", "rect": {"size": [200, 100]}, "components": [
          {"kind": "Image"},
          {"kind": "Button", "onTap": ["Common/Recorder.poke", {"call": "Common/Recorder.pokeWith", "arg": 5}]}]}
      ]}
    ]})");
  // Common comes before Canvas in the list yet refers to Canvas/Panel, so the loader has to
  // resolve references after it has created the objects.
  ASSERT_TRUE(LayoutLoader::loadJson(layout, "Test.json", runtime.scene()));
  Object* common = runtime.scene().find("Common");
  ASSERT_NE(common, nullptr);
  auto* r = common->getComponent<Recorder>();
  // The list must be attached before the tap, since the button's actions show up only as notes of
  // this recorder.
  r->events = &events;
  EXPECT_EQ(r->target, runtime.scene().find("Canvas/Panel", Inactive::Include));
  EXPECT_FALSE(r->target->activeSelf());
  EXPECT_EQ(r->count, 3);

  UiSystem ui(runtime);
  Object* go = runtime.scene().find("Go");
  ASSERT_NE(go, nullptr);
  ASSERT_TRUE(ui.tap(*go));
  // Both actions run in the order listed, and the "arg" of the second arrives as the number 5.
  EXPECT_EQ(events, (std::vector<std::string>{"c:poke", "c:poke5"}));

  // A full-screen panel drawn after the button catches the tap.
  Object& overlay = runtime.scene().find("Canvas")->addChild("Overlay");
  auto& rect = static_cast<RectTransform&>(
      overlay.addComponent(runtime.registry().create("RectTransform"), "RectTransform"));
  rect.anchorMin = {0, 0};
  rect.anchorMax = {1, 1};
  rect.sizeDelta = {0, 0};
  overlay.addComponent(runtime.registry().create("Image"), "Image");
  auto blocked = ui.tap(*go);
  ASSERT_FALSE(blocked);
  // A refused tap names the object in the way by its full path, so a failing script shows what has
  // to be closed first.
  EXPECT_NE(blocked.error().message.find("covered by Canvas/Overlay"), std::string::npos);
  // With the cover gone the same tap works again, which shows that the overlay alone had blocked
  // it. Switching off the button itself then makes the tap fail too.
  overlay.setActive(false);
  ASSERT_TRUE(ui.tap(*go));
  go->setActive(false);
  EXPECT_FALSE(ui.tap(*go));
}

// The texts are all valid JSON, so each error comes from the loader's own checks. The expected
// strings are parts of the message: some spell out the full place, such as objects[0]
// (A)/children[0] (B), others just the reason.
TEST_F(EngineTest, MalformedLayoutsNameTheFileAndThePlace) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({})", "Bad.json: a layout needs an \"objects\" list"},
      {R"({"objects": [{"components": []}]})", "Bad.json: objects[0]: an object needs a \"name\""},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"kind": "Nope"}]}]}]})",
       "Bad.json: objects[0] (A)/children[0] (B): components[0]: unknown component kind \"Nope\""},
      {R"({"objects": [{"name": "A", "components": [{"kind": "Recorder", "target": "Missing"}]}]})",
       "field \"target\": no object \"Missing\""},
      {R"({"objects": [{"name": "A", "components": [{"kind": "Recorder", "count": "x"}]}]})",
       "field \"count\": expected a number"},
      {R"({"objects": [{"name": "A", "components": [{"kind": "Recorder", "colour": 1}]}]})",
       "unknown field \"colour\""},
      {R"({"objects": [{"name": "A", "rect": {}, "components": [{"kind": "Button", "onTap": ["A/Recorder.poke"]}]}]})",
       "object has no Recorder component"},
      {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "\"position\" must be [x, y, z]"},
      // An argument an operation cannot take is refused here, not run as 0.
      {R"({"objects": [{"name": "A", "rect": {}, "components": [{"kind": "Recorder"}, {"kind": "Button",
          "onTap": [{"call": "A/Recorder.pokeWith", "arg": "1"}]}]}]})",
       "Bad.json: objects[0] (A): components[1] Button: field \"onTap\": action "
       "\"A/Recorder.pokeWith\": pokeWith takes a whole number, not \"1\""},
      {R"({"objects": [{"name": "A", "rect": {}, "components": [{"kind": "Recorder"}, {"kind": "Button",
          "onTap": [{"call": "A/Recorder.pokeWith", "arg": 2.5}]}]}]})",
       "pokeWith takes a whole number, not 2.5"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty scene, because several layouts use the name "A" and must not
    // find an object that an earlier one left behind.
    runtime.scene().clear();
    auto r = LayoutLoader::loadJson(nlohmann::json::parse(c.json), "Bad.json", runtime.scene());
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.error().message.find(c.expected), std::string::npos)
        << c.json << " gave: " << r.error().message;
  }
}

// Layout files that are not JSON say so with the reason; a number too large
// for a double (found by fuzzing) once ended the program instead.
TEST_F(EngineTest, UnreadableLayoutFilesAreErrorsNamingTheFile) {
  test::TempDir folder{"layouts"};
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"objects": [)", "Bad.json: [json.exception.parse_error"},
      {R"({"objects": 1e999})", "Bad.json: [json.exception.out_of_range.406]"},
      {R"({"objects": [{"name": "A", "position": [1, 2, -1e400]}]})", "out_of_range.406"},
      {"", "Bad.json: [json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    runtime.scene().clear();
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the loader opens the file; truncating removes the previous case's text.
    std::ofstream(folder / "Bad.json", std::ios::binary | std::ios::trunc) << c.text;
    auto r = LayoutLoader::loadFile(folder / "Bad.json", runtime.scene());
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.expected), std::string::npos)
        << c.text << " gave: " << r.error().message;
  }
}

TEST_F(EngineTest, RectanglesFollowAnchorsAndNotifyChanges) {
  runtime.setScreenSize({1000, 2000});
  Object& canvas = runtime.scene().createObject("Canvas");
  canvas.addComponent(runtime.registry().create("Canvas"), "Canvas");
  Object& panel = canvas.addChild("Panel");
  auto& rect = static_cast<RectTransform&>(
      panel.addComponent(runtime.registry().create("RectTransform"), "RectTransform"));
  rect.anchorMin = {0, 0.5f};
  rect.anchorMax = {1, 0.5f};
  rect.sizeDelta = {-100, 300};
  // The anchors span the full width of 1000 at half the height. A delta of -100 leaves 900 with 50
  // on either side, and the height of 300 around the middle at 1000 starts at 850.
  EXPECT_EQ(rect.worldRect(), (Rect{50, 850, 900, 300}));
  rect.setSizeWithCurrentAnchors(Axis::Horizontal, 500);
  EXPECT_EQ(rect.worldRect().width, 500);
  UiSystem ui(runtime);
  // This frame lets the layout settle before the counting component is added, so the frame after
  // it has no change to report.
  runtime.frame();
  struct Notified : Component {
    int* n;
    explicit Notified(int* c) : n(c) {}
    void onRectChanged() override { ++*n; }
  };
  int notified = 0;
  panel.addComponent<Notified>(&notified);
  runtime.frame();
  EXPECT_EQ(notified, 0);
  // The panel stays anchored to both sides, so a canvas 200 narrower shrinks it from 500 to 300,
  // and that one change must be reported exactly once.
  runtime.setScreenSize({800, 2000});
  runtime.frame();
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace ovrenta

namespace ovrenta {
namespace {

// A screen change destroys the screen's objects but keeps the roots marked to stay, with
// what hangs below them and the tasks they own; hooks see the new screen before it starts.
TEST_F(EngineTest, KeptRootsOutliveAScreenChange) {
  test::TempDir folder{"engine"};
  const std::filesystem::path& assets = folder.path();
  std::filesystem::create_directories(assets / "layouts");
  std::ofstream(assets / "layouts" / "Next.json")
      << R"({"objects": [{"name": "Fresh", "components": [{"kind": "Recorder", "tag": "f"}]}]})";
  // Screens are loaded by name from here: "Next" stands for the layouts/Next.json written above.
  runtime.setAssetsDir(assets);

  Object& kept = runtime.scene().createObject("Target");
  recorder(kept, "kept");
  Object& content = kept.addChild("Content");
  recorder(content, "content");
  int ticks = 0;
  kept.startTask(forever(ticks));
  runtime.scene().keepOnLoad(kept);
  Object& screen = runtime.scene().createObject("Screen");
  recorder(screen, "screen");
  // A kept root moved under a screen object goes with that object.
  Object& moved = runtime.scene().createObject("Moved");
  runtime.scene().keepOnLoad(moved);
  moved.setParent(&screen);
  // Runs the first hooks and one tick of the task, so the objects are in full use when the screen
  // changes.
  runtime.frame();

  std::vector<std::string> seen;
  // Notes, at the moment the hook runs, which roots exist and what the latest event was. The list
  // is not empty then, as the old screen's recorder has already noted its destruction.
  runtime.addHook(FramePhase::ScreenLoaded, [&] {
    for (const auto& root : runtime.scene().roots()) seen.push_back(root->name());
    seen.push_back(events.back());
  });
  events.clear();
  ASSERT_TRUE(runtime.loadScreenNow("Next"));
  // Only the old screen's recorder may add a line: the kept ones must not be destroyed, and the
  // one in Fresh has no list to write to.
  EXPECT_EQ(events, (std::vector<std::string>{"screen:destroy"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"Target", "Fresh", "screen:destroy"}));
  EXPECT_EQ(runtime.scene().find("Target/Content"), &content);
  EXPECT_EQ(runtime.scene().find("Moved"), nullptr);

  int before = ticks;
  runtime.frame();
  // The task of the kept object goes on where it was, with one tick for the frame and no restart.
  EXPECT_EQ(ticks, before + 1);
  // Kept across more than one change, until the run ends.
  ASSERT_TRUE(runtime.loadScreenNow("Next"));
  EXPECT_EQ(runtime.scene().find("Target/Content"), &content);
  // Unlike a screen change, clearing the scene also removes the roots marked to stay.
  runtime.scene().clear();
  EXPECT_EQ(runtime.scene().find("Target"), nullptr);
}

}  // namespace
}  // namespace ovrenta
