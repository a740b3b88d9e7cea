#pragma once

#include <string_view>
#include <vector>

#include "platform/arsession/TrackerBackend.h"

namespace ovrenta {

// A tracker driven by script commands instead of a camera: `track TARGET STATE` reports a
// state, `pose TARGET X Y Z` places a target in front of the camera. Databases are read as the
// camera tracker reads them, so a broken one fails the same way.
class ScriptedBackend : public TrackerBackend {
 public:
  // The camera frame that corners are given in: 640 x 480 with a 60 degree horizontal view.
  static constexpr int kFrameWidth = 640;
  static constexpr int kFrameHeight = 480;

  std::string describe() const override { return "scripted tracker"; }
  Result<int> loadDatabase(const std::filesystem::path& xmlPath) override;
  bool activate(int database) override;
  bool deactivate(int database) override;
  void start() override { running_ = true; }
  void stop() override;
  bool running() const override { return running_; }
  void step(double) override {}
  std::vector<BackendRecord> records() const override { return records_; }
  bool setEnabled(std::size_t record, bool enabled) override;

  // Reports `state` (0 to 4) for the target of that name in an active database; fails while
  // the tracker is stopped or when no active database holds the target.
  Result<void> report(std::string_view target, int state) override;
  // Places the target's centre at (x, y, z) in the camera's frame (x right, y down, z ahead),
  // facing the camera.
  Result<void> place(std::string_view target, double x, double y, double z) override;

 private:
  struct Database {
    int id = 0;
    bool active = false;
  };
  BackendRecord* find(std::string_view target);
  void setState(std::size_t index, int state);
  void updateCorners(BackendRecord& record);

  std::vector<Database> databases_;
  std::vector<BackendRecord> records_;
  bool running_ = false;
  int nextId_ = 1;
};

}  // namespace ovrenta
