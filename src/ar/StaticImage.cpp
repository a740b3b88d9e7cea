/*
 * Moves a content object between its target and the scene root, keeping its world placement both
 * ways.
 */
#include "ar/StaticImage.h"

#include "platform/arsession/ArTrackable.h"
#include "platform/engine/Object.h"

namespace ovrenta {

void StaticImage::activateStatic(Object* objEstatico, ArTrackable* behavior, bool active) {
  if (objEstatico == nullptr) return;
  if (active) {
    objEstatico->setParent(nullptr, KeepPlacement::World);
    if (behavior != nullptr) behavior->setEnabled(false);
  } else {
    // Without a target object the content keeps its present parent, and the caller has to deal
    // with it.
    if (behavior != nullptr && behavior->targetObject() != nullptr)
      objEstatico->setParent(behavior->targetObject(), KeepPlacement::World);
    if (behavior != nullptr) behavior->setEnabled(true);
  }
}

}  // namespace ovrenta
