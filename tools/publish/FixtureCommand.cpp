/*
 * Adds the "fixture" subcommand, which writes a demo content tree with its target databases.
 * addFixtureCommand binds the options and returns the action to run after parsing; runFixture then
 * builds the catalogue, has a TreeWriter write it, and calls writeTargetDatabases for the
 * printable pictures and the databases compiled from them. The first failure is printed to the
 * error stream and ends the run with 1, leaving what was written before it in place.
 */
#include <chrono>
#include <iostream>
#include <memory>

#include "platform/media/Picture.h"
#include "platform/tracking/TargetCompiler.h"
#include "publish/DemoFixture.h"
#include "publish/PublishCommand.h"
#include "publish/TargetPicture.h"
#include "publish/TreeWriter.h"

namespace ovrenta {

namespace {

struct FixtureOptions {
  std::string output;
  std::int64_t version = 1;
};

// Each campaign's targets get a printable picture (print/<target>.png) and the
// campaign's target database compiled from them.
Result<void> writeTargetDatabases(const CatalogueWriter& catalogue, TreeWriter& tree) {
  // Counts on across campaigns, so no two targets share a seed, and starts at the same number each
  // run.
  std::uint32_t seed = 7;
  for (const auto& campaign : catalogue.campaigns()) {
    std::vector<TargetImage> images;
    for (const auto& target : catalogue.targets()) {
      // The catalogue keeps targets in one list for all campaigns, so each campaign picks out its
      // own.
      if (target.idcampana != campaign.id) continue;
      Picture print = makeTargetPicture(640, 480, seed++);
      auto png = encodePng(print);
      OVRENTA_TRY(png);
      auto file = std::filesystem::path("print") / (target.nombre + ".png");
      if (auto w = tree.writeFile(file, *png); !w) return w;
      // Loaded back from the file just written, so the database is compiled from the picture
      // people will print and not from the one in memory.
      auto gray = TargetCompiler::loadImage(tree.root() / file);
      OVRENTA_TRY(gray);
      // 20 by 15 centimetres has the same 4:3 proportions as the 640 by 480 picture, so nothing is
      // stretched.
      images.push_back(TargetImage{target.nombre, std::move(*gray), 20.0f, 15.0f});
    }
    // A campaign without targets gets no database and no folder for one.
    if (images.empty()) continue;
    auto compiled = TargetCompiler::compile(images);
    OVRENTA_TRY(compiled);
    auto folder = tree.root() / "db/assets" / std::to_string(campaign.idEmpresa) /
                  std::to_string(campaign.id);
    if (auto saved = compiled->database.save(folder); !saved) return saved;
    for (const auto& report : compiled->reports) {
      std::cout << "target " << report.name << ": quality " << report.quality << "\n";
    }
    std::cout << "wrote " << (folder / "dataset.xml").string() << " and dataset.dat\n";
  }
  return {};
}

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
  if (auto done = writeTargetDatabases(catalogue, tree); !done) {
    std::cerr << "ovrenta-publish: " << done.error().message << "\n";
    return 1;
  }
  // Listed last, when writeTargetDatabases has already made the dataset files of campaigns with
  // targets; notes that mention "dataset." are therefore dropped.
  for (const auto& note : tree.skipped()) {
    if (note.find("dataset.") == std::string::npos) std::cout << "left out " << note << "\n";
  }
  std::cout << "demo fixture, version " << options.version << ", in " << options.output << "\n";
  return 0;
}

}  // namespace

PublishCommand addFixtureCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The returned action shares ownership, so the options live as long as it does.
  auto options = std::make_shared<FixtureOptions>();
  auto* command = app.add_subcommand("fixture", "write a small demo content-server tree");
  command->add_option("-o,--output", options->output, "folder to write the tree into")->required();
  command->add_option("--version", options->version, "catalogue version number")
      ->capture_default_str();
  return {command, [options] { return runFixture(*options); }};
}

}  // namespace ovrenta
