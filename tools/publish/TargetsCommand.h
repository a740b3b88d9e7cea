#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ovrenta {

// `targets IMAGE=WIDTHxHEIGHT... -o DIR`: compiles target pictures into DIR/dataset.xml and
// DIR/dataset.dat, printing each picture's quality. `args` are the words after the program name
// (a leading "targets" is accepted). Returns 0 on success, 1 when a picture is refused or the
// files cannot be written, 2 for a usage error.
int runTargetsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ovrenta
