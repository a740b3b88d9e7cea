/*
 * Turns a YAML manifest into the Manifest structures and collects each problem of form with its
 * line. readManifest loads the file and hands the tree to a Reader, whose methods descend from
 * manifest to clients, campaigns, targets and contents, and to promotions. Small helpers (text,
 * file, flag, centimetres, day, list) fetch one field each, report what is wrong and return a
 * neutral value, so reading goes on past an error. The result can therefore be partly filled, and
 * callers must look at the diagnostics before using it. Whether the named files exist is not
 * looked at here.
 */
#include "publish/Manifest.h"

#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>

namespace ovrenta {

std::string formatDiagnostic(const Diagnostic& d) {
  return d.mark.file + ":" + std::to_string(d.mark.line) + ": " +
         (d.level == Diagnostic::Level::Error ? "error: " : "warning: ") + d.message;
}

bool hasErrors(const std::vector<Diagnostic>& diagnostics) {
  for (const auto& d : diagnostics) {
    if (d.level == Diagnostic::Level::Error) return true;
  }
  return false;
}

namespace {

// Required makes a missing or empty value an error; Optional lets it pass as an empty string.
enum class Need { Required, Optional };

// Walks the YAML tree; every problem is reported where it is, and reading goes on so that one
// run lists them all.
class Reader {
 public:
  // Keeps a reference to the caller's list, which must outlive the reader. Relative paths are
  // resolved against the manifest's own folder, not the working directory.
  Reader(const std::filesystem::path& file, std::vector<Diagnostic>& diagnostics)
      : file_(file.string()), base_(file.parent_path()), diagnostics_(diagnostics) {}

  ManifestMark mark(const YAML::Node& node) const {
    return {file_, node.Mark().line >= 0 ? node.Mark().line + 1 : 1};
  }
  void error(const YAML::Node& node, std::string message) {
    diagnostics_.push_back({Diagnostic::Level::Error, mark(node), std::move(message)});
  }

  // A mapping with only the keys given; unknown keys are reported with the ones expected.
  bool map(const YAML::Node& node, std::string_view what,
           std::initializer_list<std::string_view> known) {
    // This is the one case that returns false. Unknown and repeated keys are reported but still
    // return true, so the caller goes on to read the fields that are there.
    if (!node.IsMap()) {
      error(node, std::string(what) + " must be a mapping of keys to values");
      return false;
    }
    std::map<std::string, int> seen;  // key -> its line
    for (const auto& item : node) {
      // A key that is itself a list or mapping has no text to show; "?" stands for it and is then
      // reported as unknown.
      const std::string key = item.first.IsScalar() ? item.first.Scalar() : std::string("?");
      // emplace keeps the first entry, so a third use of a key also points to the line of the
      // first.
      if (auto [first, fresh] = seen.emplace(key, mark(item.first).line); !fresh) {
        error(item.first, "'" + key + "' is given twice in " + std::string(what) +
                              " (first on line " + std::to_string(first->second) + ")");
      }
      bool found = false;
      for (auto k : known) found = found || k == key;
      if (!found) {
        std::string list;
        for (auto k : known) list += (list.empty() ? "" : ", ") + std::string(k);
        error(item.first,
              "unknown key '" + key + "' in " + std::string(what) + " (expected " + list + ")");
      }
    }
    return true;
  }

  // The items of an optional list; a missing key is an empty list.
  std::vector<YAML::Node> list(const YAML::Node& map, const char* key, std::string_view what) {
    // A value that is present but not a list is reported and then treated as empty, so callers can
    // loop over the result without a test of their own.
    std::vector<YAML::Node> items;
    const YAML::Node node = map[key];
    if (!node || node.IsNull()) return items;
    if (!node.IsSequence()) {
      error(node, "'" + std::string(key) + "' of " + std::string(what) + " must be a list");
      return items;
    }
    for (const auto& item : node) items.push_back(item);
    return items;
  }

  std::string text(const YAML::Node& map, const char* key, std::string_view what, Need need,
                   ManifestMark* where = nullptr) {
    // Looking up a missing key in a const node yields an undefined node and adds nothing to the
    // tree, which is why the helpers take the map by const reference.
    const YAML::Node node = map[key];
    // Set before any return, so the caller has a line to point at even when the value is missing:
    // then it is the line of the mapping that should hold it.
    if (where != nullptr) *where = node ? mark(node) : mark(map);
    if (!node || node.IsNull()) {
      if (need == Need::Required) {
        error(map, std::string(what) + " has no '" + key + "'");
      }
      return {};
    }
    // Any scalar counts as text, so an unquoted 12 reads as "12"; a list or a mapping does not.
    if (!node.IsScalar()) {
      error(node, "'" + std::string(key) + "' of " + std::string(what) + " must be text");
      return {};
    }
    // Reported here, and the empty string still goes back. To callers an empty result thus means
    // there is nothing to use, whether the key was missing, wrong or blank.
    if (need == Need::Required && node.Scalar().empty()) {
      error(node, "'" + std::string(key) + "' of " + std::string(what) + " is empty");
    }
    return node.Scalar();
  }

  ManifestFile file(const YAML::Node& map, const char* key, std::string_view what, Need need) {
    ManifestFile result;
    // The mark is filled even if no name comes back. An empty path then tells later checks to
    // leave this file alone.
    const std::string name = text(map, key, what, need, &result.mark);
    if (!name.empty()) {
      const std::filesystem::path path(name);
      // With the manifest at "shop/m.yaml", "pics/a.png" becomes "shop/pics/a.png"; an absolute
      // path is kept as it is.
      result.path = path.is_absolute() ? path : base_ / path;
    }
    return result;
  }

  bool flag(const YAML::Node& map, const char* key, std::string_view what, bool fallback) {
    const YAML::Node node = map[key];
    if (!node || node.IsNull()) return fallback;
    bool value = fallback;
    // yaml-cpp's conversion also takes words such as yes, no, on and off. A value it cannot
    // convert is an error and gives the fallback.
    if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value)) {
      error(node, "'" + std::string(key) + "' of " + std::string(what) + " must be true or false");
      return fallback;
    }
    return value;
  }

  // Returns 0 for a missing or bad size, after reporting it. As a valid size is above 0, later
  // checks can tell the two apart.
  double centimetres(const YAML::Node& map, const char* key, std::string_view what) {
    const YAML::Node node = map[key];
    if (!node || node.IsNull()) {
      error(map, std::string(what) + " has no '" + key + "' (its printed size in centimetres)");
      return 0;
    }
    double value = 0;
    // YAML can write infinity and not-a-number, and both decode as doubles. The finite test is
    // needed for the latter, since comparing it with 0 is false and would let it through.
    if (!node.IsScalar() || !YAML::convert<double>::decode(node, value) || !std::isfinite(value) ||
        value <= 0) {
      error(node, "'" + std::string(key) + "' of " + std::string(what) +
                      " must be a positive number of centimetres");
      return 0;
    }
    return value;
  }

  // YYYY-MM-DD, a day that exists.
  std::string day(const YAML::Node& map, const char* key, std::string_view what,
                  ManifestMark* where = nullptr) {
    const std::string value = text(map, key, what, Need::Required, where);
    if (value.empty()) return value;
    int y = 0;
    unsigned m = 0, d = 0;
    char tail = 0;
    // The final %c catches anything after the day: it would raise the count to 4. The length and
    // the two dashes insist on padded numbers, so a month written as a single digit is refused.
    // Since valid days all have one width, they can later be compared as plain text.
    const bool parsed = value.size() == 10 &&
                        std::sscanf(value.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) == 3 &&
                        value[4] == '-' && value[7] == '-';
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m),
                                           std::chrono::day(d)};
    // The text may have the right form and still name no real day, such as 30 February; ok() finds
    // those. If parsing failed, the date may hold zeros, but the first test already decides.
    if (!parsed || !date.ok()) {
      error(map[key], "'" + std::string(key) + "' of " + std::string(what) +
                          " must be a day written YYYY-MM-DD, not '" + value + "'");
      return {};
    }
    return value;
  }

  // The kind follows from which of three keys is present, and it decides which of the other keys
  // are allowed. `what` is the wording that places this content in messages, such as "target
  // 'door', content 2".
  ManifestContent content(const YAML::Node& node, const std::string& what) {
    ManifestContent result;
    result.mark = mark(node);
    if (!map(node, what, {"picture", "video", "model", "transparent", "part_videos", "sounds"})) {
      return result;
    }
    int kinds = 0;
    const char* key = "picture";
    // Counts the kinds present and remembers the last one found. With both "picture" and "model"
    // the count is 2, and the entry is refused below whichever was remembered.
    for (auto [name, kind] : {std::pair{"picture", ManifestContent::Kind::Picture},
                              std::pair{"video", ManifestContent::Kind::Video},
                              std::pair{"model", ManifestContent::Kind::Model}}) {
      if (node[name]) {
        ++kinds;
        key = name;
        result.kind = kind;
      }
    }
    if (kinds != 1) {
      error(node, what + " must have exactly one of 'picture', 'video' or 'model'");
      // Without a single kind the remaining keys cannot be judged, so they are not read.
      return result;
    }
    result.file = file(node, key, what, Need::Required);
    // The key's presence is what counts: even "transparent: false" on a picture is an error.
    if (node["transparent"] && result.kind != ManifestContent::Kind::Video) {
      error(node["transparent"], "'transparent' of " + what + " is for videos only");
    }
    result.transparent = flag(node, "transparent", what, false);
    const auto parts = list(node, "part_videos", what);
    if (!parts.empty() && result.kind != ManifestContent::Kind::Model) {
      error(node["part_videos"], "'part_videos' of " + what + " is for models only");
    }
    // Entries are numbered from 1 for the messages. An entry that is not a mapping is left out of
    // the result, but the next one keeps its own number, so the numbers match the places in the
    // file.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string partWhat = what + ", part video " + std::to_string(i + 1);
      ManifestPartVideo part;
      part.mark = mark(parts[i]);
      if (!map(parts[i], partWhat, {"part", "video", "transparent"})) continue;
      part.part = text(parts[i], "part", partWhat, Need::Required);
      part.video = file(parts[i], "video", partWhat, Need::Required);
      part.transparent = flag(parts[i], "transparent", partWhat, false);
      result.partVideos.push_back(std::move(part));
    }
    const auto sounds = list(node, "sounds", what);
    // As with part videos, an empty list passes for any kind. Entries under the wrong kind are
    // still read, so their own mistakes show in the same run.
    if (!sounds.empty() && result.kind != ManifestContent::Kind::Model) {
      error(node["sounds"], "'sounds' of " + what + " is for models only");
    }
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const std::string soundWhat = what + ", sound " + std::to_string(i + 1);
      ManifestModelSound sound;
      sound.mark = mark(sounds[i]);
      if (!map(sounds[i], soundWhat, {"sound", "loop"})) continue;
      sound.sound = file(sounds[i], "sound", soundWhat, Need::Required);
      sound.loop = flag(sounds[i], "loop", soundWhat, false);
      result.sounds.push_back(std::move(sound));
    }
    return result;
  }

  ManifestTarget target(const YAML::Node& node, const std::string& what) {
    ManifestTarget result;
    result.mark = mark(node);
    if (!map(node, what, {"name", "picture", "width_cm", "height_cm", "content", "links"})) {
      return result;
    }
    // The name is read first, so that later messages can say "target 'door'". Without a name they
    // keep the position, such as "campaign 'spring', target 3".
    result.name = text(node, "name", what, Need::Required, &result.nameMark);
    const std::string named = result.name.empty() ? what : "target '" + result.name + "'";
    result.picture = file(node, "picture", named, Need::Required);
    result.widthCm = centimetres(node, "width_cm", named);
    result.heightCm = centimetres(node, "height_cm", named);
    const auto contents = list(node, "content", named);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      // Wording is passed down and extended at each level, which lets a message deep inside tell
      // where it belongs.
      result.content.push_back(content(contents[i], named + ", content " + std::to_string(i + 1)));
    }
    const auto links = list(node, "links", named);
    for (std::size_t i = 0; i < links.size(); ++i) {
      const std::string linkWhat = named + ", link " + std::to_string(i + 1);
      ManifestLink link;
      link.mark = mark(links[i]);
      if (!map(links[i], linkWhat, {"picture", "address"})) continue;
      link.picture = file(links[i], "picture", linkWhat, Need::Required);
      // The address keeps a mark of its own, so a later check of its form can point to that line
      // and not to the start of the link.
      link.address = text(links[i], "address", linkWhat, Need::Required, &link.addressMark);
      result.links.push_back(std::move(link));
    }
    return result;
  }

  ManifestCampaign campaign(const YAML::Node& node, const std::string& what) {
    ManifestCampaign result;
    result.mark = mark(node);
    if (!map(node, what,
             {"name", "code", "picture", "thumbnail", "live", "about", "target_page", "targets"})) {
      return result;
    }
    // The code comes before the name because it labels the campaign in all messages after it.
    result.code = text(node, "code", what, Need::Required, &result.codeMark);
    const std::string named = result.code.empty() ? what : "campaign '" + result.code + "'";
    result.name = text(node, "name", named, Need::Required);
    result.picture = file(node, "picture", named, Need::Required);
    result.thumbnail = file(node, "thumbnail", named, Need::Required);
    // A campaign that does not say is live, which makes later checks demand at least one target.
    result.live = flag(node, "live", named, true);
    result.about = text(node, "about", named, Need::Optional, &result.aboutMark);
    result.targetPage = text(node, "target_page", named, Need::Optional, &result.targetPageMark);
    const auto targets = list(node, "targets", named);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      result.targets.push_back(target(targets[i], named + ", target " + std::to_string(i + 1)));
    }
    return result;
  }

  ManifestClient client(const YAML::Node& node, const std::string& what) {
    ManifestClient result;
    result.mark = mark(node);
    if (!map(node, what, {"name", "code", "picture", "logo", "campaigns"})) return result;
    // As for campaigns, the code is read first and names the client in the messages that follow.
    result.code = text(node, "code", what, Need::Required, &result.codeMark);
    const std::string named = result.code.empty() ? what : "client '" + result.code + "'";
    result.name = text(node, "name", named, Need::Required);
    result.picture = file(node, "picture", named, Need::Required);
    result.logo = file(node, "logo", named, Need::Required);
    const auto campaigns = list(node, "campaigns", named);
    for (std::size_t i = 0; i < campaigns.size(); ++i) {
      result.campaigns.push_back(
          campaign(campaigns[i], named + ", campaign " + std::to_string(i + 1)));
    }
    return result;
  }

  ManifestPromotion promotion(const YAML::Node& node, const std::string& what) {
    ManifestPromotion result;
    result.mark = mark(node);
    if (!map(node, what,
             {"name", "description", "picture", "code", "first_day", "last_day", "active"})) {
      return result;
    }
    // The name is optional here, so messages keep to the position, such as "promotion 2".
    result.name = text(node, "name", what, Need::Optional);
    result.description = text(node, "description", what, Need::Optional);
    result.picture = file(node, "picture", what, Need::Required);
    result.code = text(node, "code", what, Need::Required, &result.codeMark);
    result.firstDay = day(node, "first_day", what);
    // Its mark is kept because a last day before the first is reported on this line.
    result.lastDay = day(node, "last_day", what, &result.lastDayMark);
    result.active = flag(node, "active", what, true);
    return result;
  }

  Manifest manifest(const YAML::Node& root) {
    Manifest result;
    if (!root || root.IsNull()) {
      diagnostics_.push_back({Diagnostic::Level::Error,
                              {file_, 1},
                              "the manifest is empty (expected 'clients' and 'promotions')"});
      return result;
    }
    if (!map(root, "the manifest", {"clients", "promotions"})) return result;
    const auto clients = list(root, "clients", "the manifest");
    for (std::size_t i = 0; i < clients.size(); ++i) {
      result.clients.push_back(client(clients[i], "client " + std::to_string(i + 1)));
    }
    const auto promotions = list(root, "promotions", "the manifest");
    for (std::size_t i = 0; i < promotions.size(); ++i) {
      result.promotions.push_back(promotion(promotions[i], "promotion " + std::to_string(i + 1)));
    }
    return result;
  }

 private:
  std::string file_;
  std::filesystem::path base_;
  std::vector<Diagnostic>& diagnostics_;
};

}  // namespace

Manifest readManifest(const std::filesystem::path& file, std::vector<Diagnostic>& diagnostics) {
  Manifest result;
  YAML::Node root;
  // BadFile derives from Exception, so it must be caught first; the other way round, a file that
  // cannot be opened would be reported as bad YAML.
  try {
    root = YAML::LoadFile(file.string());
  } catch (const YAML::BadFile&) {
    diagnostics.push_back({Diagnostic::Level::Error, {file.string(), 0}, "cannot read the file"});
    result.file = file;
    return result;
  } catch (const YAML::Exception& e) {
    diagnostics.push_back({Diagnostic::Level::Error,
                           {file.string(), e.mark.line >= 0 ? e.mark.line + 1 : 1},
                           "not YAML: " + e.msg});
    result.file = file;
    return result;
  }
  Reader reader(file, diagnostics);
  try {
    // If this throws, the assignment does not happen and the result stays empty, while the
    // problems found up to then remain in `diagnostics`.
    result = reader.manifest(root);
  } catch (const YAML::Exception& e) {
    // Aliases to missing anchors and the like surface only while reading.
    diagnostics.push_back({Diagnostic::Level::Error,
                           {file.string(), e.mark.line >= 0 ? e.mark.line + 1 : 1},
                           "not a manifest: " + e.msg});
  }
  // Set after the assignment above, which would overwrite it; the early returns set it for
  // themselves.
  result.file = file;
  return result;
}

}  // namespace ovrenta
