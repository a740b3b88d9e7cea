/*
 * Loads target databases and switches them on and off, working on the session's own backend,
 * records and list of active databases. A database goes from createDataSet() through one of the
 * two loads to activateDataSet(), which refuses one that is not loaded. Both loads end in adopt(),
 * so they leave the database in the same state.
 */
#include "platform/arsession/ArImageTracker.h"

#include <algorithm>
#include <filesystem>

#include "platform/arsession/ArSession.h"

namespace ovrenta {

bool ArImageTracker::start() {
  session_.backend_->start();
  return session_.backend_->running();
}

void ArImageTracker::stop() {
  session_.backend_->stop();
}

bool ArImageTracker::running() const {
  return session_.backend_->running();
}

std::vector<ArDataSet*> ArImageTracker::activeDataSets() const {
  return session_.activeOrder_;
}

// An active database answers true without being added again, so it appears in activeOrder_ once.
// If the backend refuses, nothing has changed.
bool ArImageTracker::activateDataSet(ArDataSet& dataSet) {
  if (!dataSet.loaded()) return false;
  if (dataSet.active_) return true;
  if (!session_.backend_->activate(dataSet.id_)) return false;
  dataSet.active_ = true;
  session_.activeOrder_.push_back(&dataSet);
  return true;
}

// Clears the flag and the list entry as well as hiding the target objects, since syncScreen()
// consults the list before showing them again.
bool ArImageTracker::deactivateDataSet(ArDataSet& dataSet) {
  if (!dataSet.active_) return false;
  session_.backend_->deactivate(dataSet.id_);
  dataSet.active_ = false;
  std::erase(session_.activeOrder_, &dataSet);
  session_.switchOffTargetObjects(dataSet.id_);
  return true;
}

// Each database has its own allocation, so the reference returned here and the pointers in
// activeOrder_ stay valid as dataSets_ grows.
ArDataSet& ArImageTracker::createDataSet() {
  session_.dataSets_.push_back(std::make_unique<ArDataSet>());
  return *session_.dataSets_.back();
}

// The error_code overloads make a path that can't be examined answer false instead of throwing.
bool ArImageTracker::exists(const std::string& path, StorageType) {
  std::error_code ec;
  // A database is its description file with the data file beside it.
  return !path.empty() && std::filesystem::is_regular_file(path, ec) &&
         std::filesystem::is_regular_file(std::filesystem::path(path).parent_path() / "dataset.dat",
                                          ec);
}

Result<void> ArImageTracker::check(const ArDataSet& dataSet, const std::string& path) const {
  if (dataSet.loaded()) return fail(path + ": this target database is already loaded");
  if (!std::filesystem::path(path).is_absolute())
    return fail(path + ": a target database is loaded from an absolute path");
  return {};
}

// syncRecords() must run before the loop, or the new database's targets would not be among the
// trackables yet. syncScreen() comes last and gives the new records their objects if an AR screen
// is up.
void ArImageTracker::adopt(ArDataSet& dataSet, int id, const std::string& path) {
  dataSet.id_ = id;
  dataSet.path_ = path;
  session_.syncRecords();
  for (const ArTrackable* t : session_.trackables())
    if (t->databaseId() == id) dataSet.targets_.push_back(t->target());
  session_.syncScreen();
}

Result<void> ArImageTracker::load(ArDataSet& dataSet, const std::string& path, StorageType) {
  OVRENTA_TRY(check(dataSet, path));
  auto id = session_.backend_->loadDatabase(path);
  OVRENTA_TRY(id);
  adopt(dataSet, *id, path);
  return {};
}

Result<bool> ArImageTracker::loadInBackground(ArDataSet& dataSet, const std::string& path,
                                              StorageType) {
  // Only the call that starts a read checks the path; later calls go straight to polling. The
  // starting call polls too, so it can already answer true.
  if (!dataSet.loading()) {
    OVRENTA_TRY(check(dataSet, path));
    dataSet.reading_ = session_.backend_->beginLoad(path);
  }
  auto done = session_.backend_->finishLoad(dataSet.reading_);
  if (!done) return false;
  // Cleared before the result is examined, so after a failed read the next call starts a new one.
  // The outer value says whether the read has ended, the inner one holds the id or the error.
  dataSet.reading_ = 0;
  OVRENTA_TRY(*done);
  adopt(dataSet, **done, path);
  return true;
}

void ArImageTracker::cancelLoad(ArDataSet& dataSet) {
  if (!dataSet.loading()) return;
  session_.backend_->cancelLoad(dataSet.reading_);
  dataSet.reading_ = 0;
}

}  // namespace ovrenta
