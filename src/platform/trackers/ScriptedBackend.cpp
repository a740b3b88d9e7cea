/*
 * Keeps a list of target records that commands change directly, with no image processing. Loading
 * a database appends its targets but leaves it inactive; once it is activated they can be found by
 * name, and reporting a state also needs the tracker started. Placing a target changes its pose
 * and corners, not its state. Records are only ever appended, so the index passed to the report
 * callback keeps meaning the same target.
 */
#include "platform/trackers/ScriptedBackend.h"

#include <cmath>

#include "platform/tracking/CameraIntrinsics.h"
#include "platform/tracking/TargetDatabase.h"

namespace ovrenta {

namespace {
// Rotates v by the quaternion q, stored as w, x, y, z: with u the vector part and t = 2 (u x v),
// the result is v + w t + u x t. This is a pure rotation only for a unit quaternion.
std::array<double, 3> rotate(const std::array<double, 4>& q, std::array<double, 3> v) {
  double w = q[0], x = q[1], y = q[2], z = q[3];
  double tx = 2 * (y * v[2] - z * v[1]);
  double ty = 2 * (z * v[0] - x * v[2]);
  double tz = 2 * (x * v[1] - y * v[0]);
  return {v[0] + w * tx + (y * tz - z * ty), v[1] + w * ty + (z * tx - x * tz),
          v[2] + w * tz + (x * ty - y * tx)};
}
}  // namespace

Result<int> ScriptedBackend::loadDatabase(const std::filesystem::path& xmlPath) {
  auto database = TargetDatabase::load(xmlPath);
  OVRENTA_TRY(database);
  // The id is taken after the load has succeeded, so a failed file uses none up.
  int id = nextId_++;
  databases_.push_back({id, false});
  const auto& targets = database->targets();
  auto intrinsics = CameraIntrinsics::fromHorizontalFov(kFrameWidth, kFrameHeight);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    BackendRecord r;
    r.database = id;
    r.target = static_cast<int>(i);
    r.name = targets[i].name;
    r.width = targets[i].width;
    r.height = targets[i].height;
    // Until a script places it, a target stands straight ahead at the distance at which it
    // fills half the frame's height.
    double h = r.height > 0 ? r.height : 1.0;
    // A height h at distance z spans fy * h / z pixels; solving for 240 pixels gives this z. With
    // fy = 480 and h = 0.2, z is 0.4.
    r.pose.position = {0, 0, intrinsics.fy * h / (kFrameHeight / 2.0)};
    updateCorners(r);
    records_.push_back(std::move(r));
  }
  return id;
}

bool ScriptedBackend::activate(int database) {
  for (auto& d : databases_) {
    if (d.id != database) continue;
    d.active = true;
    return true;
  }
  return false;
}

bool ScriptedBackend::deactivate(int database) {
  for (auto& d : databases_) {
    if (d.id != database) continue;
    d.active = false;
    // Records at 2 or above drop to 0 and are reported one by one; those at 0 or 1 cause no
    // report.
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (records_[i].database == database && records_[i].state >= 2) setState(i, 0);
    return true;
  }
  return false;
}

void ScriptedBackend::stop() {
  // Cleared first, so a callback run by the loop below already sees a stopped tracker.
  running_ = false;
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].state >= 2) setState(i, 0);
}

bool ScriptedBackend::setEnabled(std::size_t record, bool enabled) {
  if (record >= records_.size()) return false;
  records_[record].enabled = enabled;
  return true;
}

// Skips a name match in an inactive database and goes on to later ones. The pointer is good only
// until the next load, which may move the records.
BackendRecord* ScriptedBackend::find(std::string_view target) {
  for (auto& r : records_) {
    if (r.name != target) continue;
    for (const auto& d : databases_)
      if (d.id == r.database && d.active) return &r;
  }
  return nullptr;
}

void ScriptedBackend::setState(std::size_t index, int state) {
  int previous = records_[index].state;
  // Stored before the callback runs, so a callback that reads the records finds the new state. It
  // is called even when the state is unchanged.
  records_[index].state = state;
  if (report_) report_(index, previous);
}

Result<void> ScriptedBackend::report(std::string_view target, int state) {
  if (state < 0 || state > 4) return fail("a tracking state is a code from 0 to 4");
  if (!running_) return fail("the image tracker is stopped");
  BackendRecord* r = find(target);
  if (r == nullptr)
    return fail("no active target database holds a target \"" + std::string(target) + "\"");
  setState(static_cast<std::size_t>(r - records_.data()), state);
  return {};
}

Result<void> ScriptedBackend::place(std::string_view target, double x, double y, double z) {
  BackendRecord* r = find(target);
  if (r == nullptr)
    return fail("no active target database holds a target \"" + std::string(target) + "\"");
  // Written as a negation so that NaN is refused too.
  if (!(z > 0)) return fail("a target is placed in front of the camera: z must be above 0");
  r->pose.position = {x, y, z};
  updateCorners(*r);
  return {};
}

void ScriptedBackend::updateCorners(BackendRecord& record) {
  auto k = CameraIntrinsics::fromHorizontalFov(kFrameWidth, kFrameHeight);
  double w = record.width / 2.0, h = record.height / 2.0;
  const std::array<std::array<double, 3>, 4> local = {
      {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}}};
  for (std::size_t i = 0; i < 4; ++i) {
    auto p = rotate(record.pose.rotation, local[i]);
    for (std::size_t c = 0; c < 3; ++c) p[c] += record.pose.position[c];
    if (p[2] <= 0) continue;
    // Pinhole projection: dividing by depth halves a corner's offset from the image centre when
    // the distance doubles.
    record.corners[i] = {k.fx * p[0] / p[2] + k.cx, k.fy * p[1] / p[2] + k.cy};
  }
}

}  // namespace ovrenta
