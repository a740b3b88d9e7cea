#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "publish/Manifest.h"
#include "publish/ManifestCheck.h"
#include "publish/PublishCommand.h"
#include "publish/Publisher.h"

namespace ovrenta {

namespace {

struct ManifestOptions {
  std::string manifest;
  // Only the build command binds output and state, so both stay empty under check.
  std::string output;
  std::string state;
  bool strict = false;
  // Zero stands for "not given"; hardware_concurrency() is used instead.
  unsigned jobs = 0;
};

// Reads and checks the manifest, printing every problem. Returns the exit code the problems
// call for: 2 with errors, 1 with warnings under --strict, else 0.
int readAndCheck(const ManifestOptions& options, Manifest& manifest, ManifestCheck& check) {
  std::vector<Diagnostic> diagnostics;
  manifest = readManifest(options.manifest, diagnostics);
  // What was read is checked even when some of it was not right (an unknown key, a value of
  // the wrong type): the files and pictures it names are checked too, so that one run lists
  // every problem.
  const unsigned jobs = options.jobs > 0 ? options.jobs : std::thread::hardware_concurrency();
  check = checkManifest(manifest, std::cout, jobs);
  // A line whose form is wrong gets that error alone: what the check says of it follows from
  // the value missing there (a campaign whose targets are not a list has no targets).
  std::set<int> wrongForm;
  for (const auto& d : diagnostics)
    if (d.level == Diagnostic::Level::Error) wrongForm.insert(d.mark.line);
  for (const auto& d : check.diagnostics)
    if (!wrongForm.contains(d.mark.line)) diagnostics.push_back(d);
  std::stable_sort(
      diagnostics.begin(), diagnostics.end(),
      [](const Diagnostic& a, const Diagnostic& b) { return a.mark.line < b.mark.line; });
  int errors = 0, warnings = 0;
  for (const auto& d : diagnostics) {
    std::cerr << formatDiagnostic(d) << "\n";
    (d.level == Diagnostic::Level::Error ? errors : warnings)++;
  }
  if (errors > 0 || warnings > 0) {
    std::cerr << options.manifest << ": " << errors << " error(s), " << warnings << " warning(s)\n";
  }
  if (errors > 0) return 2;
  return options.strict && warnings > 0 ? 1 : 0;
}

int runCheck(const ManifestOptions& options) {
  Manifest manifest;
  ManifestCheck check;
  const int code = readAndCheck(options, manifest, check);
  if (code == 0) std::cout << options.manifest << ": ready to publish\n";
  return code;
}

int runBuild(const ManifestOptions& options) {
  Manifest manifest;
  ManifestCheck check;
  // Under --strict, warnings alone also stop the build here, before publishManifest is called.
  if (const int code = readAndCheck(options, manifest, check); code != 0) {
    std::cerr << "ovrenta-publish: nothing was written to " << options.output << "\n";
    return code;
  }
  const std::filesystem::path output = options.output;
  const auto state =
      options.state.empty() ? defaultStateFile(output) : std::filesystem::path(options.state);
  const unsigned jobs = options.jobs > 0 ? options.jobs : std::thread::hardware_concurrency();
  auto result = publishManifest(manifest, check, output, state, std::cout, jobs);
  if (!result) {
    std::cerr << "ovrenta-publish: " << result.error().message << "\n";
    return 2;
  }
  std::cout << "published " << options.manifest << " into " << output.string()
            << ": catalogue version " << result->catalogueVersion
            << (result->changed ? "" : " (unchanged)") << ", " << result->filesWritten
            << " file(s) written, " << result->filesRemoved << " removed; state in "
            << state.string() << "\n";
  return 0;
}

void addCommonOptions(CLI::App* command, ManifestOptions& options) {
  command->add_option("manifest", options.manifest, "the campaign manifest (YAML)")->required();
  command->add_flag("--strict", options.strict, "treat warnings as failures (exit code 1)");
  command->add_option("-j,--jobs", options.jobs,
                      "threads for compiling targets and packing models (default: all cores)");
}

}  // namespace

PublishCommand addBuildCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and writes to them during parsing, after this function
  // has returned. The lambda's copy of the shared_ptr keeps them alive, so the returned callback
  // must be held until parsing is done and run only afterwards.
  auto options = std::make_shared<ManifestOptions>();
  auto* command = app.add_subcommand("build", "publish a manifest as a content-server tree");
  addCommonOptions(command, *options);
  command->add_option("-o,--output", options->output, "folder to write the tree into")->required();
  command->add_option("--state", options->state,
                      "the publisher's ids and versions (default: .OUT.publish-state.json "
                      "beside OUT)");
  return {command, [options] { return runBuild(*options); }};
}

PublishCommand addCheckCommand(CLI::App& app) {
  auto options = std::make_shared<ManifestOptions>();
  auto* command = app.add_subcommand("check", "list every problem of a manifest");
  addCommonOptions(command, *options);
  return {command, [options] { return runCheck(*options); }};
}

}  // namespace ovrenta
