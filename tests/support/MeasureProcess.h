#pragma once

#include <string>
#include <vector>

namespace ovrenta::test {

// One whole-program run for benchmarks: its wall time, its peak resident
// memory and its exit status (-1 when it did not exit normally).
struct Measured {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs argv[0] (a path, or a name looked up in PATH) with its output thrown away.
Measured measureProcess(const std::vector<std::string>& argv);

double median(std::vector<double> values);

}  // namespace ovrenta::test
