/*
 * Switches the tracked target's content between hanging below its target and standing detached.
 * toolsFunc("static") is the toggle: the first press takes the target from CurrentTracker,
 * detaches its first child through StaticImage and hands it either to the full-screen player or to
 * PinchandZoom. The next press undoes this from the remembered Element and behavior, whatever is
 * tracked by then. toolEstate[1] records which half comes next, and onDestroy() uses it to put
 * back content that is still detached.
 */
#include "ar/Logic.h"

#include <nlohmann/json.hpp>

#include "ar/CurrentTracker.h"
#include "ar/PinchandZoom.h"
#include "platform/arsession/ArTrackable.h"
#include "platform/engine/Object.h"
#include "platform/engine/Scene.h"
#include "platform/ui/Widgets.h"
#include "platform/video/VideoPlayer.h"

namespace ovrenta {

namespace {
const Color kSelectedRawImage{145.0f / 255.0f, 186.0f / 255.0f, 209.0f / 255.0f, 1};
const Color kUnselectedRawImage{1, 1, 1, 1};

// The player is searched for among inactive objects too, since the view is only activated once a
// video is shown.
VideoPlayer* fullPlayer(Object* view) {
  return view != nullptr ? view->getComponentInChildren<VideoPlayer>(Inactive::Include) : nullptr;
}
}  // namespace

// Copies the wiring only. The copy starts with no Element, no behavior and nothing detached, so
// two controllers never claim the same content.
Logic::Logic(const Logic& other)
    : Component(other),
      pinchandzoomLogic(other.pinchandzoomLogic),
      btnTools(other.btnTools),
      VideoFull(other.VideoFull),
      Cn(other.Cn),
      Cs(other.Cs) {}

void Logic::start() {
  staticLogic = std::make_unique<StaticImage>();
}

// Target objects and their content stay for the next visit of the screen; content left
// detached would go with this screen and its target would stay switched off, so it goes back.
void Logic::onDestroy() {
  if (!toolEstate[1] || Element == nullptr) return;
  toolEstate[1] = false;
  // The helper is also made here and in toolsFunc(), so neither depends on start() having run.
  if (!staticLogic) staticLogic = std::make_unique<StaticImage>();
  staticLogic->activateStatic(Element, behavior, false);
  // A missing target object leaves the content at the root. It was marked to be kept across loads,
  // so it would outlive the screen unless destroyed here.
  if (Element->parent() == nullptr) Element->destroy();
}

void Logic::toolsFunc(const std::string& toolFunc) {
  if (toolFunc != "static") return;
  if (!staticLogic) staticLogic = std::make_unique<StaticImage>();
  bool isDetached = toolEstate[1];
  auto* current = object().getComponent<CurrentTracker>();
  ArTrackable* tracked = current != nullptr ? current->currentTarget : nullptr;
  // Only detaching needs a current target. Putting back works after the target is lost.
  if (!isDetached && tracked == nullptr) return;
  Object* icon = btnTools.size() > 1 ? btnTools[1] : nullptr;
  if (!isDetached) {
    Object* target = tracked->targetObject();
    Object* first = target != nullptr ? target->child(0) : nullptr;
    if (first == nullptr) return;
    Element = first;
    behavior = tracked;
    if (auto* player = Element->getComponent<VideoPlayer>()) {
      VideoPlayer* full = fullPlayer(VideoFull);
      if (full != nullptr) {
        full->url = player->url;
        full->load();
      }
      staticLogic->activateStatic(Element, behavior, true);
      keepDetached();
      // The player on the content stops before the full-screen one starts, so the same video does
      // not run twice.
      player->stop();
      if (VideoFull != nullptr) VideoFull->setActive(true);
      if (full != nullptr) full->play();
    } else {
      staticLogic->activateStatic(Element, behavior, true);
      keepDetached();
      if (pinchandzoomLogic != nullptr) {
        pinchandzoomLogic->modelos = Element;
        pinchandzoomLogic->enabledPinchandZoom = true;
      }
    }
    // Set only once the content is really off. The early returns above leave the state at false,
    // so the next press tries again.
    toolEstate[1] = true;
    changeIconColor(icon, true, type_cube);
    return;
  }
  VideoPlayer* player = Element != nullptr ? Element->getComponent<VideoPlayer>() : nullptr;
  changeIconColor(icon, false, type_cube);
  toolEstate[1] = false;
  staticLogic->activateStatic(Element, behavior, false);
  if (pinchandzoomLogic != nullptr) pinchandzoomLogic->enabledPinchandZoom = false;
  // An active VideoFull marks that a video was being shown. For other content this block is
  // skipped.
  if (VideoFull != nullptr && VideoFull->activeSelf()) {
    if (VideoPlayer* full = fullPlayer(VideoFull)) {
      full->stop();
      full->unload();
    }
    // Clears the picture so the last frame of this video does not remain on the view.
    if (auto* raw = VideoFull->getComponentInChildren<RawImage>(Inactive::Include))
      raw->setTexture(nullptr, "");
    if (player != nullptr) player->play();
    VideoFull->setActive(false);
  }
}

// Only a root is marked to be kept, so this has to follow activateStatic(), which removes the
// parent.
void Logic::keepDetached() {
  if (Element->parent() == nullptr) Element->scene().keepOnLoad(*Element);
}

// type_normal tints a VectorIcon with Cs or Cn. Other types tint a RawImage with the two fixed
// colours. An icon without the matching component is left as it is.
void Logic::changeIconColor(Object* icon, bool select, int type) {
  if (icon == nullptr) return;
  if (type == type_normal) {
    if (auto* vector = icon->getComponent<VectorIcon>()) vector->color = select ? Cs : Cn;
  } else {
    if (auto* raw = icon->getComponent<RawImage>())
      raw->color = select ? kSelectedRawImage : kUnselectedRawImage;
  }
}

void Logic::dump(nlohmann::json& out) const {
  out["static"] = toolEstate[1];
  out["Element"] = Element != nullptr ? nlohmann::json(Element->path()) : nlohmann::json();
}

}  // namespace ovrenta
