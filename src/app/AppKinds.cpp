/*
 * Fills a component registry with the user interface kinds, VideoPlayer and Common, tying the
 * names used in layouts to the members they set.
 */
#include "app/AppKinds.h"

#include "app/Common.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/ui/UiSystem.h"
#include "platform/video/VideoPlayer.h"

namespace ovrenta {

void registerAppFrameKinds(ComponentRegistry& registry) {
  UiSystem::registerKinds(registry);
  registry.add<VideoPlayer>("VideoPlayer")
      .field("url", &VideoPlayer::url)
      .field("playOnAwake", &VideoPlayer::playOnAwake)
      .field("isLooping", &VideoPlayer::isLooping)
      .field("renderTargets", &VideoPlayer::renderTargets);
  Common::registerKind(registry);
}

}  // namespace ovrenta
