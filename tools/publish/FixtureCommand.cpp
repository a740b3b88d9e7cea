#include <chrono>
#include <iostream>
#include <memory>

#include "tools/publish/DemoFixture.h"
#include "tools/publish/PublishCommand.h"
#include "tools/publish/TreeWriter.h"

namespace ovrenta {

namespace {

struct FixtureOptions {
  std::string output;
  std::int64_t version = 1;
};

int runFixture(const FixtureOptions& options) {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const auto catalogue = demoCatalogue(today, options.version);
  TreeWriter tree(options.output);
  if (auto done = tree.write(catalogue); !done) {
    std::cerr << "ovrenta-publish: " << done.error().message << "\n";
    return 1;
  }
  for (const auto& file : tree.written()) {
    std::cout << "wrote " << (tree.root() / file).string() << "\n";
  }
  for (const auto& note : tree.skipped()) {
    std::cout << "left out " << note << "\n";
  }
  std::cout << "demo fixture, version " << options.version << ", in " << options.output << "\n";
  return 0;
}

}  // namespace

PublishCommand addFixtureCommand(CLI::App& app) {
  auto options = std::make_shared<FixtureOptions>();
  auto* command =
      app.add_subcommand("fixture", "write a small demo content-server tree (no target databases)");
  command->add_option("-o,--output", options->output, "folder to write the tree into")->required();
  command->add_option("--version", options->version, "catalogue version number")
      ->capture_default_str();
  return {command, [options] { return runFixture(*options); }};
}

}  // namespace ovrenta
