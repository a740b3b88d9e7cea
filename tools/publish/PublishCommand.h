#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace ovrenta {

// One subcommand of ovrenta-publish: its CLI11 subcommand, and what runs when
// the command line chose it. Each command's options live in its own file;
// main() only dispatches.
struct PublishCommand {
  CLI::App* command = nullptr;
  std::function<int()> run;
};

PublishCommand addBuildCommand(CLI::App& app);
PublishCommand addCheckCommand(CLI::App& app);
PublishCommand addDemoSourcesCommand(CLI::App& app);
PublishCommand addFixtureCommand(CLI::App& app);
PublishCommand addTargetsCommand(CLI::App& app);

}  // namespace ovrenta
