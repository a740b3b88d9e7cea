// ovrenta-publish: turns campaign sources into a content-server tree.

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "publish/PublishCommand.h"

namespace {

// Returns 2 for a mistake on the command line, 0 for help, and otherwise whatever the chosen
// command returns. The first argument is checked by hand before CLI11 parses, so that the message
// can list the command names.
int run(int argc, char** argv) {
  CLI::App app{"Writes content-server trees for the ovrenta viewer.", "ovrenta-publish"};
  app.require_subcommand(1);
  std::vector<ovrenta::PublishCommand> commands;
  commands.push_back(ovrenta::addBuildCommand(app));
  commands.push_back(ovrenta::addCheckCommand(app));
  commands.push_back(ovrenta::addDemoSourcesCommand(app));
  commands.push_back(ovrenta::addFixtureCommand(app));
  commands.push_back(ovrenta::addTargetsCommand(app));
  // CLI11 would only say that a command is required.
  std::string names;
  for (const auto& command : commands) {
    names += (names.empty() ? "" : ", ") + command.command->get_name();
  }
  // Only the first argument is looked at: "--x" in front of a command ends here with 2, while an
  // option after the command is left to CLI11.
  if (argc > 1 && argv[1][0] == '-' && std::string(argv[1]) != "-h" &&
      std::string(argv[1]) != "--help") {
    std::cerr << "ovrenta-publish: unknown option " << argv[1]
              << " (a command comes first: " << names << ")\n";
    return 2;
  }
  if (argc > 1 && argv[1][0] != '-') {
    const std::string name = argv[1];
    bool known = false;
    for (const auto& command : commands) {
      known = known || command.command->get_name() == name;
    }
    if (!known) {
      std::cerr << "ovrenta-publish: unknown command '" << name << "' (commands: " << names
                << ")\n";
      return 2;
    }
  }
  // CLI11 derives CallForHelp from ParseError, so it must be caught first or a request for help
  // would end as an error. With no arguments both checks above are skipped, and the missing
  // command surfaces here as a ParseError.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << "ovrenta-publish: " << error.what() << "\nRun ovrenta-publish --help for usage.\n";
    return 2;
  }
  for (const auto& command : commands) {
    if (command.command->parsed()) {
      return command.run();
    }
  }
  std::cerr << "ovrenta-publish: no command given\n";
  return 2;
}

}  // namespace

// An exception that escapes a command ends as 1, apart from the 2 of a usage mistake.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "ovrenta-publish: " << error.what() << "\n";
    return 1;
  }
}
