/*
 * Goes through a parsed manifest, gathers the problems in it and in the files it names, and keeps
 * the packed models and compiled targets for the publisher. Checker::run() first walks codes,
 * clients, campaigns and promotions on one thread; the campaign walk queues the models and target
 * pictures that two parallel passes then work through. Problems go through report(), whose mutex
 * also guards the progress stream, so worker threads can add to one list. A problem does not stop
 * the run, and the list is sorted by line at the end. The order in run() matters: promotions are
 * compared with the codes gathered first.
 */
#include "publish/ManifestCheck.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "app/DownloadLimits.h"
#include "platform/media/Picture.h"
#include "platform/system/SmallLetters.h"
#include "platform/system/SoundFileName.h"
#include "platform/system/TextFormat.h"
#include "platform/tracking/TargetCompiler.h"
#include "platform/videodecode/FfmpegSound.h"
#include "platform/videodecode/FfmpegVideoDecoder.h"

namespace ovrenta {

// Indexes come from one shared counter, so a thread that draws short work goes on to the next
// index instead of waiting. `work` must guard what its calls share, and must not throw: an
// exception that leaves a std::thread ends the process.
void parallelFor(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> threads;
  // The calling thread is one of the workers, so the loop starts at 1: 8 jobs and 3 items give two
  // new threads plus the caller. With jobs 0 the caller works alone; with count 0 no thread starts
  // and the first index drawn is already past the end.
  const std::size_t extra = std::min<std::size_t>(std::max(jobs, 1u), count);
  for (std::size_t t = 1; t < extra; ++t) threads.emplace_back(worker);
  worker();
  for (auto& thread : threads) thread.join();
}

bool isSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '.' || name.back() == ' ') {
    return false;
  }
  // Read as unsigned so that the bytes of UTF-8 letters, 0x80 and up, do not turn negative where
  // char is signed and fail the test below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

namespace {

using Level = Diagnostic::Level;

// Names the viewer's store keeps in every campaign folder beside the content.
const std::set<std::string> kCampaignFolderNames = {"thumb.jpg", "campaign.jpg", "dataset.xml",
                                                    "dataset.dat", "downloaded.txt"};

// "600 MB", "40.5 MB": to a tenth.
std::string megabytes(std::uint64_t bytes) {
  // A megabyte is 1048576 bytes here: 1600000 bytes are 1.526 MB, ten times that rounds to 15, and
  // the text is "1.5 MB".
  return textFormat("{} MB", std::round(static_cast<double>(bytes) / (1 << 20) * 10) / 10);
}

// Empty, or why the viewer would never complete the download of `file`: over its kind's limit.
std::string overLimit(const ManifestFile& file, DownloadKind kind) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file.path, ec);
  // A size that cannot be read is no problem here, because the callers go on to open the file and
  // report that failure. A file exactly at the limit passes.
  if (ec || bytes <= downloadLimit(kind)) return {};
  return textFormat("{}: {}, over the {} a viewer downloads for it; make it smaller",
                    file.path.string(), megabytes(bytes), megabytes(downloadLimit(kind)));
}

std::string where(const ManifestMark& mark) {
  return mark.file + ":" + std::to_string(mark.line);
}

// SQLite's LIKE: '%' any run, '_' any one character, ASCII letters in either case.
bool likeMatches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  // '%' comes before the test for empty text because it may stand for nothing. It tries the
  // suffixes in turn, the empty one included: for "%a_c%" and "xABCy", skipping one character lets
  // 'a' meet 'A', '_' take 'B' and 'c' meet 'C', and the last '%' takes "y".
  if (pattern.front() == '%') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (likeMatches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  const bool same =
      pattern.front() == '_' || std::tolower(static_cast<unsigned char>(pattern.front())) ==
                                    std::tolower(static_cast<unsigned char>(text.front()));
  return same && likeMatches(pattern.substr(1), text.substr(1));
}

bool isWebAddress(const std::string& address) {
  const std::string lower = asciiSmallLetters(address);
  for (const char* scheme : {"http://", "https://"}) {
    const std::string s = scheme;
    if (lower.starts_with(s) && lower.size() > s.size() && lower[s.size()] != '/') {
      for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return false;
      }
      return true;
    }
  }
  return false;
}

// The state of one check. It points into the manifest, which must outlive it, and run() moves the
// result out, so an object serves for one run.
class Checker {
 public:
  Checker(const Manifest& manifest, std::ostream& progress, unsigned jobs)
      : manifest_(manifest), progress_(progress), jobs_(jobs) {}

  ManifestCheck run() {
    checkCodes();
    for (const auto& client : manifest_.clients) {
      picture(client.picture, "client picture");
      picture(client.logo, "logo");
      for (const auto& campaign : client.campaigns) checkCampaign(campaign);
    }
    checkPromotions();
    checkModels();
    checkTargetPictures();
    // Sorted by line alone and stably, so problems on one line keep the order they were reported
    // in. This also brings the target picture problems, which threads report in no fixed order,
    // into line order.
    std::stable_sort(
        result_.diagnostics.begin(), result_.diagnostics.end(),
        [](const Diagnostic& a, const Diagnostic& b) { return a.mark.line < b.mark.line; });
    return std::move(result_);
  }

 private:
  void report(Level level, const ManifestMark& mark, std::string message) {
    // Worker threads of checkTargetPictures() call this. A caller must not already hold mutex_,
    // since a std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    result_.diagnostics.push_back({level, mark, std::move(message)});
  }

  // Decodes a file once and remembers the answer by path; a bad picture used in five places is
  // still reported at each of them. pictures_ has no lock, so this belongs to the single-threaded
  // walk and not to the parallel passes.
  void picture(const ManifestFile& file, const char* what) {
    if (file.path.empty()) return;
    auto [known, fresh] = pictures_.emplace(file.path, std::string());
    if (fresh) known->second = pictureProblem(file);
    if (!known->second.empty()) {
      report(Level::Error, file.mark, std::string(what) + ": " + known->second);
    }
  }

  // Empty, or why the viewer could not show the picture `file`.
  static std::string pictureProblem(const ManifestFile& file) {
    // The size is tested first, so a file over the limit is turned down without being decoded.
    if (auto over = overLimit(file, DownloadKind::Picture); !over.empty()) return over;
    auto decoded = loadPicture(file.path);
    if (!decoded) return decoded.error().message;
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
    if (std::int64_t{decoded->width} * decoded->height <= kMaxShownPicturePixels) return {};
    return textFormat("{}: {} x {} pixels, over the {} million a viewer shows; make it smaller",
                      file.path.string(), decoded->width, decoded->height,
                      kMaxShownPicturePixels / 1000000);
  }

  void video(const ManifestFile& file, bool transparent) {
    if (file.path.empty()) return;
    if (auto over = overLimit(file, DownloadKind::Video); !over.empty()) {
      report(Level::Error, file.mark, over);
      return;
    }
    auto opened = openFfmpegVideo(file.path);
    if (!opened) {
      report(Level::Error, file.mark,
             "the viewer cannot play this video: " + opened.error().message);
      return;
    }
    const auto& info = (*opened)->info();
    if (transparent && !info.hasAlpha) {
      report(Level::Warning, file.mark,
             file.path.string() + ": marked transparent, but its " + info.codec +
                 " frames carry no alpha; it shows opaque");
    }
  }

  // The viewer tells a model's sound from a part video by the file's ending alone.
  void sound(const ManifestFile& file) {
    if (file.path.empty()) return;
    const auto name = file.path.filename().string();
    // Tested before the file is opened: a sound that decodes well but ends differently would be
    // taken for a part video.
    if (!isSoundFileName(name)) {
      std::string endings;
      for (std::string_view e : kSoundFileEndings)
        endings += (endings.empty() ? "" : " ") + std::string(e);
      report(Level::Error, file.mark,
             "'" + name + "' does not end as a sound file the viewer plays (" + endings + ")");
      return;
    }
    // Sounds are fetched as the campaign's extras are, with a video's limit.
    if (auto over = overLimit(file, DownloadKind::Video); !over.empty()) {
      report(Level::Error, file.mark, over);
      return;
    }
    if (auto decoded = decodeFfmpegSound(file.path); !decoded) {
      report(Level::Error, file.mark,
             "the viewer cannot play this sound: " + decoded.error().message);
    }
  }

  void address(const std::string& value, const ManifestMark& mark, const char* what) {
    if (!value.empty() && !isWebAddress(value)) {
      report(Level::Error, mark,
             std::string(what) + " '" + value + "' is not an http or https address");
    }
  }

  // One file of a campaign's flat folder in the viewer's store.
  void folderName(std::map<std::string, const ManifestFile*>& names, const std::string& name,
                  const ManifestFile& file, const ManifestMark& mark, const std::string& campaign) {
    if (!isSafeFileName(name)) {
      report(Level::Error, mark,
             "'" + name +
                 "' is not safe as a file name (no slashes, control characters, "
                 "leading dot or trailing blank)");
      return;
    }
    if (kCampaignFolderNames.contains(name)) {
      report(Level::Error, mark,
             "'" + name +
                 "' is a name the viewer keeps for its own file in the campaign's "
                 "folder; rename it");
      return;
    }
    // The paths decide, so one file used by two targets is no clash, while a/tree.jpg and
    // b/tree.jpg collide as tree.jpg. The first entry stays in the map, and later clashes point
    // back to it.
    auto [known, fresh] = names.emplace(name, &file);
    if (!fresh && known->second->path != file.path) {
      report(Level::Error, mark,
             "two different files are named '" + name + "' in campaign '" + campaign +
                 "' (the other at " + where(known->second->mark) +
                 "); the viewer keeps a campaign's files in one folder");
    }
  }

  // Checks one campaign and queues its models and target pictures for the parallel passes. Both
  // name maps start empty here because their rules hold within a campaign; targetCampaign_ lives
  // on across campaigns.
  void checkCampaign(const ManifestCampaign& campaign) {
    picture(campaign.picture, "campaign picture");
    picture(campaign.thumbnail, "thumbnail");
    address(campaign.about, campaign.aboutMark, "about-us address");
    address(campaign.targetPage, campaign.targetPageMark, "target page address");
    if (campaign.live && campaign.targets.empty()) {
      report(Level::Error, campaign.mark,
             "campaign '" + campaign.code +
                 "' has no targets: the viewer always fetches a live campaign's target "
                 "database, so its content could never be completed (add a target, or set "
                 "'live: false')");
    }
    std::map<std::string, const ManifestFile*> names;
    std::map<std::string, const ManifestTarget*> targetNames;
    for (const auto& target : campaign.targets) {
      if (!target.name.empty()) {
        auto [known, fresh] = targetNames.emplace(target.name, &target);
        if (!fresh) {
          report(Level::Error, target.nameMark,
                 "target '" + target.name + "' is already in campaign '" + campaign.code +
                     "' (at " + where(known->second->mark) + ")");
        }
        // The first campaign with a target name keeps the entry, so a third is compared with the
        // first, not the second. A repeat inside the campaign that holds the entry gets the error
        // above and no warning.
        auto [other, first] = targetCampaign_.emplace(target.name, campaign.code);
        if (!first && other->second != campaign.code) {
          report(Level::Warning, target.nameMark,
                 "target '" + target.name + "' is also a target of campaign '" + other->second +
                     "': the viewer shows the link buttons of both on either");
        }
      }
      // Queued whatever else is wrong with the target, so that its picture's problems come out in
      // the same run.
      if (!target.picture.path.empty()) targets_.push_back(&target);
      if (target.content.empty()) {
        report(Level::Error, target.mark, "target '" + target.name + "' has no content");
      }
      for (const auto& content : target.content) {
        const auto name = content.file.path.filename().string();
        switch (content.kind) {
          case ManifestContent::Kind::Picture:
            picture(content.file, "picture");
            folderName(names, name, content.file, content.file.mark, campaign.code);
            break;
          case ManifestContent::Kind::Video:
            video(content.file, content.transparent);
            folderName(names, name, content.file, content.file.mark, campaign.code);
            break;
          case ManifestContent::Kind::Model:
            if (!content.file.path.empty()) models_.push_back(&content);
            // A model is stored under its stem: chair.glb becomes chair_ANDROID.vexelpk. So
            // chair.glb and chair.gltf in one campaign clash although their file names differ.
            folderName(names, content.file.path.stem().string() + "_ANDROID.vexelpk", content.file,
                       content.file.mark, campaign.code);
            for (const auto& part : content.partVideos) {
              video(part.video, part.transparent);
              // A part video is stored under the part's name: tv.mp4 on the part "screen" takes
              // the name "screen". Two models that both have such a part may share one video but
              // not use two different ones.
              folderName(names, part.part, part.video, part.mark, campaign.code);
            }
            for (const auto& sound : content.sounds) {
              // `this->` is needed because the loop variable hides the method of the same name.
              this->sound(sound.sound);
              folderName(names, sound.sound.path.filename().string(), sound.sound, sound.sound.mark,
                         campaign.code);
            }
            break;
        }
      }
      for (const auto& link : target.links) {
        picture(link.picture, "link button picture");
        folderName(names, link.picture.path.filename().string(), link.picture, link.picture.mark,
                   campaign.code);
        address(link.address, link.addressMark, "link address");
      }
    }
    // The content lookup matches the rows whose name is LIKE '%' || tracked name || '%'.
    for (const auto& [name, target] : targetNames) {
      for (const auto& [other, otherTarget] : targetNames) {
        if (name != other && likeMatches("%" + name + "%", other)) {
          report(Level::Warning, target->nameMark,
                 "when target '" + name +
                     "' is found, the viewer also shows the content of "
                     "target '" +
                     other +
                     "' (the lookup matches names containing it, with '_' and "
                     "'%' as wildcards)");
        }
      }
    }
  }

  struct Code {
    std::string code;
    std::string kind;
    ManifestMark mark;
  };

  void checkCodes() {
    std::vector<Code> codes;
    for (const auto& client : manifest_.clients) {
      if (!client.code.empty()) codes.push_back({client.code, "client", client.codeMark});
      for (const auto& campaign : client.campaigns) {
        if (!campaign.code.empty()) {
          codes.push_back({campaign.code, "campaign", campaign.codeMark});
        }
      }
    }
    // `seen` points into `codes`, so that list must be complete by now: growing it could move its
    // elements.
    std::map<std::string, const Code*> seen;
    for (const auto& code : codes) {
      // Empty codes were left out above, which front() and back() rely on. The cast keeps the
      // bytes of UTF-8 letters in the range std::isspace accepts.
      if (std::isspace(static_cast<unsigned char>(code.code.front())) ||
          std::isspace(static_cast<unsigned char>(code.code.back()))) {
        report(Level::Error, code.mark,
               code.kind + " code '" + code.code +
                   "' starts or ends with blanks; the viewer trims what is typed, so it can "
                   "never be reached");
      }
      // The catalogue's own lower-casing (SQLite's) knows only A-Z, what is typed is taken in
      // small letters whatever the script: a code with a capital Ñ or É matches nothing typed.
      if (smallLetters(code.code) != asciiSmallLetters(code.code)) {
        report(Level::Error, code.mark,
               code.kind + " code '" + code.code +
                   "' has capitals beyond A-Z, which the catalogue's lookup cannot match to "
                   "what is typed; write it as '" +
                   smallLetters(code.code) + "'");
      }
      // The key folds case and drops blanks wherever they stand, so "Summer 24" and "summer24"
      // both become "summer24" and clash.
      std::string key;
      for (char c : smallLetters(code.code)) {
        if (!std::isspace(static_cast<unsigned char>(c))) key += c;
      }
      // Done before the `continue` below, so that checkPromotions() finds every code here, blanks
      // kept.
      codes_.insert(asciiSmallLetters(code.code));
      auto [known, fresh] = seen.emplace(key, &code);
      if (fresh) continue;
      const Code& other = *known->second;
      if (other.code == code.code) {
        report(Level::Error, code.mark,
               code.kind + " code '" + code.code + "' is also the code of a " + other.kind +
                   " (at " + where(other.mark) + "); the lookup would be ambiguous");
      } else {
        report(Level::Error, code.mark,
               code.kind + " code '" + code.code + "' differs only in case or blanks from " +
                   other.kind + " code '" + other.code + "' (at " + where(other.mark) +
                   "); the lookup would be ambiguous");
      }
    }
  }

  // Runs after checkCodes(), which fills codes_. One name map serves all promotions because the
  // publisher puts their pictures into one folder.
  void checkPromotions() {
    std::map<std::string, const ManifestFile*> names;
    for (const auto& promotion : manifest_.promotions) {
      picture(promotion.picture, "promotion picture");
      const auto name = promotion.picture.path.filename().string();
      if (!promotion.picture.path.empty()) {
        if (!isSafeFileName(name)) {
          report(Level::Error, promotion.picture.mark, "'" + name + "' is not safe as a file name");
        } else if (auto [known, fresh] = names.emplace(name, &promotion.picture);
                   !fresh && known->second->path != promotion.picture.path) {
          report(Level::Error, promotion.picture.mark,
                 "two different promotion pictures are named '" + name + "' (the other at " +
                     where(known->second->mark) + ")");
        }
      }
      if (!promotion.code.empty() && !codes_.contains(smallLetters(promotion.code))) {
        report(Level::Error, promotion.codeMark,
               "the promotion's code '" + promotion.code + "' is no client's or campaign's code");
      }
      // Dates written YYYY-MM-DD sort as text in date order: "2025-01-31" comes before
      // "2025-02-01". Equal days pass, for a promotion of a single day.
      if (!promotion.firstDay.empty() && !promotion.lastDay.empty() &&
          promotion.firstDay > promotion.lastDay) {
        report(Level::Error, promotion.lastDayMark,
               "the promotion's last day " + promotion.lastDay + " is before its first day " +
                   promotion.firstDay);
      }
    }
  }

  // Packs in parallel, then judges the results one by one, so reports come in manifest order. A
  // model used by two targets is packed for each, and emplace keeps the first.
  void checkModels() {
    std::vector<Result<PackedModel>> packed(models_.size(), fail(""));
    parallelFor(models_.size(), jobs_, [&](std::size_t i) {
      // Each call writes its own element of a vector sized beforehand, so the results need no
      // lock; the shared progress stream does.
      packed[i] = packModel(models_[i]->file.path);
      std::lock_guard lock(mutex_);
      progress_ << "packed model " << models_[i]->file.path.filename().string() << "\n";
    });
    for (std::size_t i = 0; i < models_.size(); ++i) {
      const auto& content = *models_[i];
      if (!packed[i]) {
        report(Level::Error, content.file.mark, packed[i].error().message);
        continue;
      }
      // Measured after packing, because the GLB carries the buffers and textures inside it: a
      // .gltf of a few kilobytes can pack to far more than its own size.
      if (const auto bytes = packed[i]->glb.size();
          bytes > downloadLimit(DownloadKind::ModelPackage)) {
        report(Level::Error, content.file.mark,
               textFormat("{}: packed, {}, over the {} a viewer downloads for a model; make it "
                          "smaller",
                          content.file.path.string(), megabytes(bytes),
                          megabytes(downloadLimit(DownloadKind::ModelPackage))));
        continue;
      }
      for (const auto& part : content.partVideos) {
        const auto& names = packed[i]->nodeNames;
        if (!part.part.empty() && std::find(names.begin(), names.end(), part.part) == names.end()) {
          std::string list;
          for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
          report(Level::Error, part.mark,
                 "the model has no part named '" + part.part + "' (its parts: " + list + ")");
        }
      }
      result_.models.emplace(content.file.path, std::move(*packed[i]));
    }
  }

  // Compiles each target picture by itself, for its score now and for the publisher to merge
  // later.
  void checkTargetPictures() {
    parallelFor(targets_.size(), jobs_, [&](std::size_t i) {
      const ManifestTarget& target = *targets_[i];
      auto gray = TargetCompiler::loadImage(target.picture.path);
      if (!gray) {
        report(Level::Error, target.picture.mark, "target picture: " + gray.error().message);
        return;
      }
      if (target.widthCm > 0 && target.heightCm > 0) {
        // Compares the two width-to-height ratios and lets 5% pass. 20 x 10 cm is 2.0 and a
        // picture of 1000 x 600 is 1.667; their quotient 1.2 is off by 0.2 and gets the warning.
        // 1000 x 490 gives 0.98 and passes.
        const double printed = target.widthCm / target.heightCm;
        const double pictured = static_cast<double>(gray->width) / gray->height;
        if (std::abs(printed / pictured - 1.0) > 0.05) {
          report(
              Level::Warning, target.picture.mark,
              textFormat("target '{}' is printed {} x {} cm, which is not the picture's "
                         "proportions ({} x {} pixels); content on it is stretched",
                         target.name, target.widthCm, target.heightCm, gray->width, gray->height));
        }
      }
      // A printed size the manifest lacks was reported where it is read; the picture is still
      // scored, at a stand-in size (nothing is published from a manifest with errors).
      const auto printed = [](double cm) { return static_cast<float>(cm > 0 ? cm : 1.0); };
      // The picture is moved away here, so its width and height have to be read before this point.
      auto compiled = TargetCompiler::compile({TargetImage{
          target.name, std::move(*gray), printed(target.widthCm), printed(target.heightCm)}});
      if (!compiled) {
        report(Level::Error, target.picture.mark,
               "target picture cannot be tracked: " + compiled.error().message);
        return;
      }
      const auto& r = compiled->reports.front();
      {
        // The lock ends with this block because report() below takes the same mutex. Two targets
        // with an equal key have the same name, picture and size, so either one's database will
        // do.
        std::lock_guard lock(mutex_);
        progress_ << "target " << target.name << ": quality " << r.quality << "\n";
        result_.targets.insert_or_assign(compiledTargetKey(target), compiled->database);
      }
      if (r.quality < TargetReport::kGoodQuality) {
        report(Level::Warning, target.picture.mark,
               "target '" + target.name + "' has quality " + std::to_string(r.quality) +
                   " (below " + std::to_string(TargetReport::kGoodQuality) +
                   "): it may be found slowly or lost often");
      }
    });
  }

  const Manifest& manifest_;
  std::ostream& progress_;
  unsigned jobs_;
  // Guards result_ and progress_ while worker threads run.
  std::mutex mutex_;
  ManifestCheck result_;
  // Path to problem text; an empty text means no problem was found.
  std::map<std::filesystem::path, std::string> pictures_;
  std::set<std::string> codes_;
  std::map<std::string, std::string> targetCampaign_;  // target name -> first campaign code
  // This list and the next point into the manifest. checkCampaign() fills them, and they must not
  // change while the parallel passes read them.
  std::vector<const ManifestContent*> models_;
  std::vector<const ManifestTarget*> targets_;
};

}  // namespace

// The check stores by this key and the publisher looks up by it, so both must build it here. Sizes
// are written with six decimals, 21 x 29.7 as "21.000000 x 29.700000". A key that is not found
// makes the publisher compile that campaign's pictures itself.
std::string compiledTargetKey(const ManifestTarget& target) {
  return target.name + "\n" + target.picture.path.string() + "\n" + std::to_string(target.widthCm) +
         " x " + std::to_string(target.heightCm);
}

ManifestCheck checkManifest(const Manifest& manifest, std::ostream& progress, unsigned jobs) {
  return Checker(manifest, progress, jobs).run();
}

}  // namespace ovrenta
