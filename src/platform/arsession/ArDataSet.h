#pragma once

#include <string>
#include <vector>

#include "platform/arsession/ArTrackable.h"

namespace ovrenta {

// A target database of the tracking engine: empty when created, then loaded from a path, then
// switched on and off. It stays loaded for the life of the session, across screens.
class ArDataSet {
 public:
  // The path it was loaded from, exactly as given; empty before loading.
  const std::string& path() const { return path_; }
  bool loaded() const { return id_ > 0; }
  // Being read in the background (ArImageTracker::loadInBackground).
  bool loading() const { return reading_ > 0; }
  bool active() const { return active_; }
  const std::vector<ImageTarget>& targets() const { return targets_; }
  // Whether the record is one of this database's targets.
  bool contains(const ArTrackable& trackable) const {
    return loaded() && trackable.databaseId() == id_;
  }

 private:
  friend class ArSession;
  friend class ArImageTracker;
  int id_ = 0;
  int reading_ = 0;  // the backend's number for the load under way, 0 when none is
  std::string path_;
  bool active_ = false;
  std::vector<ImageTarget> targets_;
};

}  // namespace ovrenta
