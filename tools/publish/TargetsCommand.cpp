/*
 * Turns command words into a compiled set of tracking targets on disk. The words are first parsed
 * in full into sources and one output folder, and a usage error ends the run before a picture is
 * opened. The pictures are then loaded, compiled together and saved, each stage starting only if
 * the one before it succeeded, so a refused picture leaves the output folder untouched. Reports go
 * to `out`, errors and warnings to `err`.
 */
#include "publish/TargetsCommand.h"

#include <filesystem>
#include <optional>

#include "platform/system/ParseNumber.h"
#include "platform/system/TextFormat.h"
#include "platform/tracking/TargetCompiler.h"

namespace ovrenta {

namespace {

constexpr const char* kUsage =
    "usage: ovrenta-publish targets IMAGE=WIDTHxHEIGHT... -o DIR\n"
    "  IMAGE          a JPEG or PNG target picture; its file name without extension names the "
    "target\n"
    "  WIDTHxHEIGHT   its printed size in scene units, for example poster.jpg=21x29.7\n"
    "  -o DIR         folder to write dataset.xml and dataset.dat into\n";

struct Source {
  std::filesystem::path image;
  float width;
  float height;
};

// Zero and negative sizes come back empty, just like text that does not parse, so the caller has
// one failure to test for.
std::optional<float> number(std::string_view s) {
  auto v = parseNumber<float>(s);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// Splits at the last '=', so the path may itself contain one: "a=b.jpg=21x29.7" gives the image
// "a=b.jpg", width 21 and height 29.7. The 'x' is looked for only after that '=', which keeps an
// 'x' in the file name out of it.
std::optional<Source> parseSource(const std::string& arg) {
  const auto eq = arg.rfind('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  const std::string_view size = std::string_view(arg).substr(eq + 1);
  const auto x = size.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = number(size.substr(0, x));
  const auto h = number(size.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return Source{arg.substr(0, eq), *w, *h};
}

int usage(std::ostream& err, const std::string& message) {
  err << "ovrenta-publish targets: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int runTargetsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<Source> sources;
  std::optional<std::filesystem::path> output;
  std::size_t i = (!args.empty() && args[0] == "targets") ? 1 : 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      out << kUsage;
      return 0;
    }
    if (a == "-o" || a == "--output") {
      if (i + 1 >= args.size()) return usage(err, a + " needs a folder");
      if (output) return usage(err, "the output folder is given twice");
      // Steps past the folder as well, so the loop does not read it as a picture.
      output = args[++i];
      continue;
    }
    if (a.starts_with("-")) return usage(err, textFormat("unknown option '{}'", a));
    auto source = parseSource(a);
    if (!source)
      return usage(err, textFormat("'{}' is not IMAGE=WIDTHxHEIGHT with positive sizes", a));
    sources.push_back(std::move(*source));
  }
  if (sources.empty()) return usage(err, "no target pictures given");
  if (!output) return usage(err, "no output folder given (-o DIR)");

  // Every picture that cannot be used is named in one run, not only the first.
  std::vector<TargetImage> images;
  bool unreadable = false;
  for (const Source& s : sources) {
    auto image = TargetCompiler::loadImage(s.image);
    if (!image) {
      err << "error: " << image.error().message << "\n";
      unreadable = true;
      continue;
    }
    // The stem drops the folder and the last extension: "art/poster.jpg" becomes the target
    // "poster".
    images.push_back({s.image.stem().string(), std::move(*image), s.width, s.height});
  }
  if (unreadable) return 1;
  auto compiled = TargetCompiler::compile(images);
  if (!compiled) {
    // The set is refused for its first unusable picture; each compiled alone says which.
    int unusable = 0;
    for (const TargetImage& image : images)
      if (auto alone = TargetCompiler::compile({image}); !alone) {
        err << "error: " << alone.error().message << "\n";
        ++unusable;
      }
    // When every picture compiles alone, the fault lies in the set as a whole, so the first error
    // is the one to show.
    if (unusable == 0) err << "error: " << compiled.error().message << "\n";
    return 1;
  }
  for (const TargetReport& r : compiled->reports) {
    out << textFormat("{}: quality {} ({} features)\n", r.name, r.quality, r.features);
    // A warning leaves the exit code at 0.
    if (!r.warning.empty()) err << "warning: " << r.warning << "\n";
  }
  if (auto saved = compiled->database.save(*output); !saved) {
    err << "error: " << saved.error().message << "\n";
    return 1;
  }
  out << textFormat("wrote {} and dataset.dat ({} targets)\n", (*output / "dataset.xml").string(),
                    compiled->reports.size());
  return 0;
}

}  // namespace ovrenta
