/*
 * Keeps one image target's record in step with its backend and its listeners. Enabling goes out to
 * the backend under the record's index, while state changes come in through report() and are
 * passed to the registered handlers. The link on the target object clears the record's pointer
 * when that object is destroyed.
 */
#include "platform/arsession/ArTrackable.h"

#include <nlohmann/json.hpp>

#include "platform/arsession/ArSession.h"
#include "platform/engine/Object.h"

namespace ovrenta {

ArTrackable::ArTrackable(ArSession& session, std::size_t index, const BackendRecord& record)
    : session_(&session),
      index_(index),
      database_(record.database),
      target_{record.name, Vec3{record.width, record.height, 0}},
      record_(record) {}

void ArTrackable::setEnabled(bool enabled) {
  session_->backend_->setEnabled(index_, enabled);
  // The record's own copy changes too, so enabled() gives the new value at once.
  record_.enabled = enabled;
}

int ArTrackable::registerStateHandler(StateHandler handler) {
  int handle = nextHandle_++;
  handlers_.emplace_back(handle, std::move(handler));
  return handle;
}

void ArTrackable::unregisterStateHandler(int handle) {
  std::erase_if(handlers_, [&](const auto& h) { return h.first == handle; });
}

void ArTrackable::report(int previous, int current) {
  // A handler may unregister itself or others while the report goes round.
  auto handlers = handlers_;
  // A handler added during the round is not in the copy, so it first hears the next report.
  for (const auto& [handle, handler] : handlers) {
    bool still = std::any_of(handlers_.begin(), handlers_.end(),
                             [&](const auto& h) { return h.first == handle; });
    if (still) handler(previous, current);
  }
}

void TrackingRecordLink::onDestroy() {
  // The record may already point at another object, and that pointer must survive this one's end.
  if (trackable_ != nullptr && trackable_->object_ == &object()) trackable_->object_ = nullptr;
}

void TrackingRecordLink::dump(nlohmann::json& out) const {
  if (trackable_ == nullptr) return;
  out["target"] = trackable_->targetName();
  out["state"] = trackable_->state();
  out["recordEnabled"] = trackable_->enabled();
}

}  // namespace ovrenta
