#include <iostream>

#include "publish/TargetsCommand.h"
#include "publish/PublishCommand.h"

namespace ovrenta {

// `targets IMAGE=WIDTHxHEIGHT... -o DIR`: the target compiler keeps its own
// argument rules, so the words go to it untouched.
PublishCommand addTargetsCommand(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("targets", "compile target pictures into dataset.xml and dataset.dat");
  command->allow_extras();
  command->prefix_command();
  return PublishCommand{command, [command] {
                          std::vector<std::string> words = command->remaining();
                          return runTargetsCommand(words, std::cout, std::cerr);
                        }};
}

}  // namespace ovrenta
