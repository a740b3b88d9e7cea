#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovrenta {

// Where something is in the manifest: its file and its line, counted from 1.
struct ManifestMark {
  std::string file;
  int line = 0;
};

// One problem found in a manifest or in a file it names.
struct Diagnostic {
  enum class Level { Warning, Error };
  Level level = Level::Error;
  ManifestMark mark;
  std::string message;
};

// "manifest.yaml:12: error: ..."
std::string formatDiagnostic(const Diagnostic& diagnostic);
bool hasErrors(const std::vector<Diagnostic>& diagnostics);

// A file the manifest names: its path resolved against the manifest's folder.
struct ManifestFile {
  std::filesystem::path path;
  ManifestMark mark;
};

// A video laid on the model part whose node has that name.
struct ManifestPartVideo {
  std::string part;
  ManifestFile video;
  bool transparent = false;
  ManifestMark mark;
};

// A sound file the viewer plays from the model while its target is found.
struct ManifestModelSound {
  ManifestFile sound;
  bool loop = false;  // false: once each time the target is found
  ManifestMark mark;
};

struct ManifestContent {
  enum class Kind { Picture, Video, Model };
  Kind kind = Kind::Picture;
  ManifestFile file;
  bool transparent = false;                   // videos
  std::vector<ManifestPartVideo> partVideos;  // models
  std::vector<ManifestModelSound> sounds;     // models
  ManifestMark mark;
};

struct ManifestLink {
  ManifestFile picture;
  std::string address;
  ManifestMark addressMark;
  ManifestMark mark;
};

struct ManifestTarget {
  std::string name;
  ManifestMark nameMark;
  ManifestFile picture;
  double widthCm = 0;
  double heightCm = 0;
  std::vector<ManifestContent> content;
  std::vector<ManifestLink> links;
  ManifestMark mark;
};

struct ManifestCampaign {
  std::string name;
  std::string code;
  ManifestMark codeMark;
  ManifestFile picture;
  ManifestFile thumbnail;
  bool live = true;
  std::string about;
  ManifestMark aboutMark;
  std::string targetPage;
  ManifestMark targetPageMark;
  std::vector<ManifestTarget> targets;
  ManifestMark mark;
};

struct ManifestClient {
  std::string name;
  std::string code;
  ManifestMark codeMark;
  ManifestFile picture;
  ManifestFile logo;
  std::vector<ManifestCampaign> campaigns;
  ManifestMark mark;
};

struct ManifestPromotion {
  std::string name;
  std::string description;
  ManifestFile picture;
  std::string code;
  ManifestMark codeMark;
  std::string firstDay;  // YYYY-MM-DD
  std::string lastDay;
  ManifestMark lastDayMark;
  bool active = true;
  ManifestMark mark;
};

struct Manifest {
  std::filesystem::path file;
  std::vector<ManifestClient> clients;
  std::vector<ManifestPromotion> promotions;
};

// Reads a manifest. Every problem of form (not YAML, unknown keys, wrong types, missing fields,
// bad dates) goes into `diagnostics` with its line; the manifest is usable only when none of
// them is an error.
Manifest readManifest(const std::filesystem::path& file, std::vector<Diagnostic>& diagnostics);

}  // namespace ovrenta
