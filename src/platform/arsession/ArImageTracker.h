#pragma once

#include <string>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

class ArDataSet;
class ArSession;

enum class StorageType { Absolute };

// The image-target tracker of the tracking engine.
class ArImageTracker {
 public:
  explicit ArImageTracker(ArSession& session) : session_(session) {}

  bool start();
  // Every followed target is reported lost; its records keep their last pose.
  void stop();
  bool running() const;

  // A snapshot, in the order the databases were activated.
  std::vector<ArDataSet*> activeDataSets() const;
  bool activateDataSet(ArDataSet& dataSet);
  // It stays loaded.
  bool deactivateDataSet(ArDataSet& dataSet);
  // An empty database, owned by the session.
  ArDataSet& createDataSet();

  // Whether a target database (dataset.xml and dataset.dat beside it) lies at `path`.
  static bool exists(const std::string& path, StorageType storage);
  // Reads the database at `path`, an absolute path to its dataset.xml, into `dataSet`, which
  // must be empty. The new records get target objects on the AR screen at once.
  Result<void> load(ArDataSet& dataSet, const std::string& path, StorageType storage);
  // The same with the reading off the frame thread, so the view goes on drawing meanwhile.
  // The first call starts it; each call (once a frame) answers true once the database is in
  // `dataSet` as after load(), false while it is still being read.
  Result<bool> loadInBackground(ArDataSet& dataSet, const std::string& path, StorageType storage);
  // Gives up the background read of `dataSet`, if one is under way, so that its result is not
  // kept for a screen that has gone; `dataSet` stays empty and may be loaded again.
  void cancelLoad(ArDataSet& dataSet);

 private:
  Result<void> check(const ArDataSet& dataSet, const std::string& path) const;
  void adopt(ArDataSet& dataSet, int id, const std::string& path);

  ArSession& session_;
};

}  // namespace ovrenta
