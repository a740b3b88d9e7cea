/*
 * Turns a checked manifest into the folder viewers download from: assets, a catalogue and a
 * version number. Plan::run() gathers rows and file contents in memory, obtains the target
 * databases, settles versions by comparing content hashes with the last run's, and then writes. A
 * source that cannot be read or compiled therefore stops the run before an asset or the catalogue
 * changes. Ids, versions, hashes and file lists pass from run to run in a JSON state file, read
 * first and written last. Assets go out before the catalogue and the catalogue before the version
 * number, so a viewer told of a new version finds what it names.
 */
#include "publish/Publisher.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/media/Picture.h"
#include "platform/system/ParseNumber.h"
#include "platform/system/SmallLetters.h"
#include "platform/tracking/TargetCompiler.h"
#include "publish/CatalogueWriter.h"
#include "publish/FileBytes.h"

namespace ovrenta {

// The state lies beside the output folder, not in it: "out/site" and "out/site/" both give
// "out/.site.publish-state.json". A trailing slash leaves an empty filename, so it is taken off
// first.
std::filesystem::path defaultStateFile(const std::filesystem::path& output) {
  auto folder = output.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.parent_path() / ("." + folder.filename().string() + ".publish-state.json");
}

namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// JSON object keys are text, so ids come back from the state as strings. One that is not a number
// gives 0, which idOf() does not hand out in a new state, as it counts from 1.
std::int64_t idFromKey(const std::string& key) {
  return parseNumber<std::int64_t>(key).value_or(0);
}

std::filesystem::path assets() {
  return std::filesystem::path("db") / "assets";
}

// The fixed picture names the viewer asks for end in .jpg: a source in another format is
// encoded as JPEG, a JPEG is copied byte for byte.
Result<Bytes> asJpeg(const std::filesystem::path& file) {
  auto bytes = readFileBytes(file);
  if (!bytes) return bytes;
  // The first bytes decide, not the file's ending: a PNG named .jpg is decoded and encoded anew.
  // The length is tested first because a shorter file has no such bytes to index.
  if (bytes->size() >= 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8 && (*bytes)[2] == 0xFF) {
    return bytes;
  }
  auto picture = decodePicture(*bytes);
  // The decoder gets bytes alone, so the file's name is added to its error here.
  if (!picture) return fail(file.string() + ": " + picture.error().message);
  return encodeJpeg(*picture, 92);
}

// One live campaign's target database, to be made or taken over. `targets` points into the
// manifest. `result` holds dataset.xml first and dataset.dat second, and begins as a failure so
// that an unfinished job cannot pass for done.
struct CompileJob {
  std::int64_t campaignId = 0;
  std::string label;
  std::filesystem::path folder;  // relative to the output
  std::vector<const ManifestTarget*> targets;
  std::string sourceHash;
  Result<std::pair<Bytes, Bytes>> result = fail("not compiled");
};

// One publication, held in memory until write(). `old_` is the state the last run left and
// `state_` the one this run leaves, so what the next run must know has to be put into `state_`.
class Plan {
 public:
  Plan(const ManifestCheck& check, const std::filesystem::path& output, Json state,
       std::ostream& progress, unsigned jobs)
      : check_(check), output_(output), old_(std::move(state)), progress_(progress), jobs_(jobs) {
    state_ = Json::object();
    // Ids and counters are carried over whole, entries gone from the manifest included, so an item
    // that comes back gets its old id and a number is not given to something else. The rest of the
    // state is built anew.
    state_["ids"] = old_.value("ids", Json::object());
    state_["next"] = old_.value("next", Json::object());
  }

  Result<PublishResult> run(const Manifest& manifest) {
    // The order is fixed: the dataset files must be in files_ before settleVersions() hashes them,
    // and write() needs the version settled there.
    OVRENTA_TRY(plan(manifest));
    compileTargets();
    for (const auto& job : jobs_list_) {
      OVRENTA_TRY(job.result);
      files_[(job.folder / "dataset.xml").string()] = job.result->first;
      files_[(job.folder / "dataset.dat").string()] = job.result->second;
      state_["targets"][std::to_string(job.campaignId)] = job.sourceHash;
    }
    settleVersions();
    return write();
  }

 private:
  // The id kept for `key`, or the next free one. A key met twice in one run (the same link
  // picture on two buttons of a target, say) takes "#2", "#3", ... so each row has its own id,
  // the same one each time as long as the manifest keeps its order.
  std::int64_t idOf(const std::string& kind, const std::string& key) {
    // When "pic.png" comes twice, the second call uses "pic.png#2". If that key is new and the
    // counter stands at 7, it gets 7 and 8 is stored for the next one. A kind not met before
    // starts at 1.
    auto& ids = state_["ids"][kind];
    auto& used = used_[kind];
    std::string unique = key;
    for (int n = 2; used.contains(unique); ++n) unique = key + "#" + std::to_string(n);
    used.insert(unique);
    if (ids.contains(unique)) return ids[unique].get<std::int64_t>();
    const std::int64_t next = state_["next"].value(kind, std::int64_t{1});
    ids[unique] = next;
    state_["next"][kind] = next + 1;
    return next;
  }

  // Takes the Result of a read or an encode as it is and passes its error on, so callers can nest
  // the two calls. A path added twice keeps the later bytes.
  Result<void> add(const std::filesystem::path& relative, Result<Bytes> bytes) {
    OVRENTA_TRY(bytes);
    files_[relative.string()] = std::move(*bytes);
    return {};
  }

  Result<void> plan(const Manifest& manifest) {
    std::set<std::int64_t> clientIds, campaignIds;
    for (const auto& client : manifest.clients) {
      // The id hangs on the code in small letters, so a client can change its name, or the case of
      // its code, and keep its id. A campaign's key begins with its client's, so moving it to
      // another client makes a new campaign and leaves the old one as deleted.
      const auto clientKey = asciiSmallLetters(client.code);
      const auto cid = idOf("client", clientKey);
      clientIds.insert(cid);
      catalogue_.addClient({.id = cid, .nombre = client.name, .codigo = client.code});
      state_["rows"]["clients"][std::to_string(cid)] = {{"name", client.name},
                                                        {"code", client.code}};
      const auto clientFolder = assets() / std::to_string(cid);
      if (auto a = add(clientFolder / "client.jpg", asJpeg(client.picture.path)); !a) return a;
      if (auto a = add(clientFolder / "logo.jpg", asJpeg(client.logo.path)); !a) return a;
      for (const auto& campaign : client.campaigns) {
        const auto campaignKey = clientKey + "/" + asciiSmallLetters(campaign.code);
        const auto kid = idOf("campaign", campaignKey);
        campaignIds.insert(kid);
        if (auto done = planCampaign(cid, kid, campaignKey, campaign); !done) return done;
      }
    }
    // What was published before and is gone now stays in the catalogue as deleted, so that
    // viewers remove its files.
    const auto oldRows = old_.value("rows", Json::object());
    const auto oldClients = oldRows.value("clients", Json::object());
    const auto oldCampaigns = oldRows.value("campaigns", Json::object());
    for (const auto& [key, row] : oldClients.items()) {
      const auto cid = idFromKey(key);
      if (clientIds.contains(cid)) continue;
      catalogue_.addClient({.id = cid,
                            .nombre = row.value("name", ""),
                            .codigo = row.value("code", ""),
                            .deleted = true});
      // Copied into the new state too; otherwise the next run would not know of this client and
      // its deleted row would drop out of the catalogue.
      state_["rows"]["clients"][key] = row;
    }
    for (const auto& [key, row] : oldCampaigns.items()) {
      const auto kid = idFromKey(key);
      if (campaignIds.contains(kid)) continue;
      CatalogueCampaign gone{.id = kid,
                             .idEmpresa = row.value("client", std::int64_t{0}),
                             .nombre = row.value("name", ""),
                             .codigo = row.value("code", ""),
                             .deleted = true,
                             .version = row.value("version", std::int64_t{1}),
                             .urlTarget = row.value("target_page", "")};
      // The empty folder marks it as withdrawn for settleVersions(), which keeps its version and
      // saves its row for the next run.
      campaigns_.push_back({gone, Json({gone.nombre, gone.codigo}).dump(), ""});
    }
    std::int64_t order = 0;
    for (const auto& promotion : manifest.promotions) {
      const auto picture = promotion.picture.path.filename().string();
      // Code, picture and name form the key together, so changing one of them, other than the
      // code's case, gives a new id. A promotion taken out of the manifest gets no deleted row; it
      // is simply absent from the new catalogue.
      const auto pid = idOf(
          "promotion", asciiSmallLetters(promotion.code) + "/" + picture + "/" + promotion.name);
      catalogue_.addPromotion({.id = pid,
                               .nombre = promotion.name,
                               .imagen = picture,
                               .descripcion = promotion.description,
                               .orden = ++order,
                               .codigo = promotion.code,
                               .activo = promotion.active,
                               .vencimientoIni = promotion.firstDay,
                               .vencimientoFin = promotion.lastDay});
      if (auto a = add(assets() / "Promos" / picture, readFileBytes(promotion.picture.path)); !a) {
        return a;
      }
    }
    return {};
  }

  // Plans a campaign's rows, files and compile job. Its own row waits in campaigns_ instead of
  // going straight into the catalogue, because its version is not known before settleVersions().
  Result<void> planCampaign(std::int64_t cid, std::int64_t kid, const std::string& key,
                            const ManifestCampaign& campaign) {
    PlannedCampaign planned{{.id = kid,
                             .idEmpresa = cid,
                             .nombre = campaign.name,
                             .codigo = campaign.code,
                             .deleted = !campaign.live,
                             .urlTarget = campaign.targetPage}};
    planned.rowsText =
        Json({campaign.name, campaign.code, campaign.live, campaign.targetPage, campaign.about})
            .dump();
    // A campaign that is not live leaves just its deleted row: no files, targets or extras are
    // planned for it.
    if (!campaign.live) {
      campaigns_.push_back(std::move(planned));
      return {};
    }
    const auto folder = assets() / std::to_string(cid) / std::to_string(kid);
    planned.folder = folder.string();
    if (auto a = add(folder / "thumb.jpg", asJpeg(campaign.thumbnail.path)); !a) return a;
    if (auto a = add(folder / "campaign.jpg", asJpeg(campaign.picture.path)); !a) return a;
    CompileJob job{.campaignId = kid, .label = key, .folder = folder};
    std::string sources;
    for (const auto& target : campaign.targets) {
      job.targets.push_back(&target);
      auto picture = readFileBytes(target.picture.path);
      OVRENTA_TRY(picture);
      // What the dataset depends on: names, sizes, picture contents and the order of the targets.
      // A picture moved to another path with the same bytes leaves the hash alone; a width changed
      // from 20 to 21 alters it.
      sources += Json({target.name, target.widthCm, target.heightCm, contentHash(*picture)}).dump();
      std::int64_t firstRow = 0;
      const auto targetKey = key + "/" + target.name;
      for (const auto& content : target.content) {
        const bool model = content.kind == ManifestContent::Kind::Model;
        // A model's row carries the stem alone: chair.glb is the asset "chair", and its file below
        // is chair_ANDROID.vexelpk, the name the check tested for clashes.
        const auto asset =
            model ? content.file.path.stem().string() : content.file.path.filename().string();
        const auto tid = idOf("target", targetKey + "/" + asset);
        // Ids start at 1, so 0 means no row yet. The link buttons further down attach to this
        // first row and lie in its folder, which relies on the target having content; the check
        // makes a target without any an error.
        if (firstRow == 0) firstRow = tid;
        const char* tipo = content.kind == ManifestContent::Kind::Picture ? "image"
                           : model                                        ? "model"
                                                                          : "video";
        catalogue_.addTarget({.id = tid,
                              .idcampana = kid,
                              .nombre = target.name,
                              .tipo = tipo,
                              .asset = asset,
                              .transparente = content.transparent ? "1" : "0"});
        // Content lies in a folder named by its row's id: db/assets/1/2/5/tree.jpg belongs to
        // client 1, campaign 2 and row 5.
        const auto rowFolder = folder / std::to_string(tid);
        if (model) {
          // The GLB comes from the check's result; a model that failed to pack or was over the
          // limit is not in it.
          auto packed = check_.models.find(content.file.path);
          if (packed == check_.models.end()) {
            return fail(content.file.path.string() + ": the model was not packed");
          }
          files_[(rowFolder / (asset + "_ANDROID.vexelpk")).string()] = packed->second.glb;
          for (const auto& part : content.partVideos) {
            // "/part/" here, and "/sound/" and "/link/" in the keys below, keep extras of
            // different sorts apart when they have the same name.
            const auto eid = idOf("extra", targetKey + "/part/" + part.part);
            catalogue_.addExtra({.id = eid,
                                 .targetId = tid,
                                 .campaignId = kid,
                                 .tipo = "Video",
                                 .asset = part.part,
                                 .propiedad = part.transparent ? "1" : "0"});
            if (auto a = add(rowFolder / part.part, readFileBytes(part.video.path)); !a) return a;
          }
          // Played from the model; the viewer reads Propiedad "0" as once.
          for (const auto& sound : content.sounds) {
            const auto name = sound.sound.path.filename().string();
            const auto eid = idOf("extra", targetKey + "/sound/" + name);
            catalogue_.addExtra({.id = eid,
                                 .targetId = tid,
                                 .campaignId = kid,
                                 .tipo = "Sound",
                                 .asset = name,
                                 .propiedad = sound.loop ? "1" : "0"});
            if (auto a = add(rowFolder / name, readFileBytes(sound.sound.path)); !a) return a;
          }
        } else if (auto a = add(rowFolder / asset, readFileBytes(content.file.path)); !a) {
          return a;
        }
      }
      for (const auto& link : target.links) {
        const auto button = link.picture.path.filename().string();
        const auto eid = idOf("extra", targetKey + "/link/" + button);
        catalogue_.addExtra({.id = eid,
                             .targetId = firstRow,
                             .campaignId = kid,
                             .tipo = "Link",
                             .asset = button,
                             .propiedad = link.address});
        if (auto a =
                add(folder / std::to_string(firstRow) / button, readFileBytes(link.picture.path));
            !a) {
          return a;
        }
      }
    }
    job.sourceHash = contentHash(sources);
    campaigns_.push_back(std::move(planned));
    // Without targets there is nothing to compile, so no dataset files are planned.
    if (!job.targets.empty()) jobs_list_.push_back(std::move(job));
    return {};
  }

  // The campaign's database put together from the check's compile of each of its pictures, the
  // same as compiling them again; an error when the check has not compiled one of them (or two
  // share a name: compiling says why).
  Result<TargetDatabase> fromCheck(const CompileJob& job) const {
    std::vector<TargetDatabase> parts;
    for (const auto* target : job.targets) {
      auto found = check_.targets.find(compiledTargetKey(*target));
      // One target not found gives up the whole attempt, and compileTargets() then compiles the
      // campaign's pictures together.
      if (found == check_.targets.end()) return fail(target->name + ": not compiled by the check");
      parts.push_back(found->second);
    }
    return TargetDatabase::merged(parts);
  }

  static Result<TargetDatabase> compile(const CompileJob& job) {
    std::vector<TargetImage> images;
    for (const auto* target : job.targets) {
      auto gray = TargetCompiler::loadImage(target->picture.path);
      OVRENTA_TRY(gray);
      images.push_back({target->name, std::move(*gray), static_cast<float>(target->widthCm),
                        static_cast<float>(target->heightCm)});
    }
    auto compiled = TargetCompiler::compile(images);
    OVRENTA_TRY(compiled);
    return std::move(compiled->database);
  }

  // A campaign whose target pictures and sizes are as last published keeps its target database
  // as it is: compiling is the long part, and its output need not be the same bytes each time.
  void compileTargets() {
    std::vector<CompileJob*> todo;
    for (auto& job : jobs_list_) {
      const auto xml = output_ / job.folder / "dataset.xml";
      const auto dat = output_ / job.folder / "dataset.dat";
      // The old files are taken over only when the hash matches, the database still loads and both
      // files can be read; if dataset.dat was deleted, say, the campaign is done again. A campaign
      // with no stored hash compares as "", which cannot equal the 16 digits of contentHash().
      if (old_.value("targets", Json::object()).value(std::to_string(job.campaignId), "") ==
              job.sourceHash &&
          TargetDatabase::load(xml)) {
        auto x = readFileBytes(xml);
        auto d = readFileBytes(dat);
        if (x && d) {
          job.result = std::pair{std::move(*x), std::move(*d)};
          continue;
        }
      }
      // Points into jobs_list_, which must not grow while these pointers are in use.
      todo.push_back(&job);
    }
    std::mutex mutex;
    std::size_t done = 0;
    parallelFor(todo.size(), jobs_, [&](std::size_t i) {
      CompileJob& job = *todo[i];
      auto compiled = fromCheck(job);
      const bool reused = compiled.has_value();
      if (!reused) compiled = compile(job);
      if (!compiled) {
        job.result = std::unexpected(compiled.error());
        return;
      }
      // The database is saved as files, so its bytes take a detour through a temporary folder. The
      // process id and campaign id in its name keep the threads, and two publishers running on one
      // machine, out of each other's folders.
      const auto scratch =
          std::filesystem::temp_directory_path() /
          ("ovrenta-publish-" + std::to_string(getpid()) + "-" + std::to_string(job.campaignId));
      if (auto saved = compiled->save(scratch); !saved) {
        job.result = std::unexpected(saved.error());
      } else {
        auto x = readFileBytes(scratch / "dataset.xml");
        auto d = readFileBytes(scratch / "dataset.dat");
        if (x && d) {
          job.result = std::pair{std::move(*x), std::move(*d)};
        } else {
          job.result = std::unexpected(x ? d.error() : x.error());
        }
      }
      // Clearing up is best effort: a folder that cannot be removed does not spoil a finished
      // result.
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
      // A job's own result needs no lock, since one thread has the job; the counter and the stream
      // are shared.
      std::lock_guard lock(mutex);
      progress_ << "[" << ++done << "/" << todo.size() << "] "
                << (reused ? "put together the targets of " : "compiled the targets of ")
                << job.label << " (" << job.targets.size() << ")"
                << (reused ? " as the check compiled them" : "") << "\n";
    });
  }

  // A campaign's version goes up when one of its rows or files changed; the catalogue's when
  // anything did.
  void settleVersions() {
    const auto oldCampaigns = old_.value("campaigns", Json::object());
    std::string everything;
    for (auto& planned : campaigns_) {
      auto& row = planned.row;
      const auto key = std::to_string(row.id);
      std::string text = planned.rowsText;
      for (const auto& target : catalogue_.targets()) {
        if (target.idcampana == row.id) {
          text += Json({target.id, target.nombre, target.tipo, target.asset, target.transparente})
                      .dump();
        }
      }
      for (const auto& extra : catalogue_.extras()) {
        if (extra.campaignId == row.id) {
          text += Json({extra.id, extra.targetId, extra.tipo, extra.asset, extra.propiedad}).dump();
        }
      }
      if (!planned.folder.empty()) {
        for (const auto& [path, bytes] : files_) {
          // The slash matters: without it the folder db/assets/1/2 would also take in the files of
          // db/assets/1/23.
          if (path.starts_with(planned.folder + "/")) text += path + contentHash(bytes);
        }
      }
      const auto hash = contentHash(text);
      const auto before = oldCampaigns.value(key, Json::object());
      // A new campaign has no entry, starts at 0 and becomes 1 below. One stored at version 3
      // stays there with the same hash and becomes 4 with another.
      row.version = before.value("version", std::int64_t{0});
      if (planned.folder.empty()) {
        // Withdrawn: viewers remove its files whatever its number, so it keeps the one it had.
        row.version = std::max<std::int64_t>(row.version, 1);
      } else if (row.version == 0 || before.value("hash", "") != hash) {
        ++row.version;
      }
      // A withdrawn campaign's hash is stored as well. It was made without files, so when the
      // campaign goes live again the hash differs and the version goes up.
      state_["campaigns"][key] = {{"version", row.version}, {"hash", hash}};
      state_["rows"]["campaigns"][key] = {{"client", row.idEmpresa},
                                          {"name", row.nombre},
                                          {"code", row.codigo},
                                          {"version", row.version},
                                          {"target_page", row.urlTarget}};
      // Added now that its version is settled, and before the loop below that takes the campaigns'
      // versions into the catalogue's hash.
      catalogue_.addCampaign(row);
    }
    for (const auto& c : catalogue_.clients()) {
      everything += Json({c.id, c.nombre, c.codigo, c.deleted}).dump();
    }
    for (const auto& c : catalogue_.campaigns()) {
      everything +=
          Json({c.id, c.idEmpresa, c.nombre, c.codigo, c.deleted, c.version, c.urlTarget}).dump();
    }
    for (const auto& t : catalogue_.targets()) {
      everything += Json({t.id, t.idcampana, t.nombre, t.tipo, t.asset, t.transparente}).dump();
    }
    for (const auto& e : catalogue_.extras()) {
      everything += Json({e.id, e.targetId, e.campaignId, e.tipo, e.asset, e.propiedad}).dump();
    }
    for (const auto& p : catalogue_.promotions()) {
      everything += Json({p.id, p.nombre, p.imagen, p.descripcion, p.orden, p.codigo, p.activo,
                          p.vencimientoIni.value_or(""), p.vencimientoFin.value_or("")})
                        .dump();
    }
    // files_ is a sorted map, so the text does not depend on the order in which files were
    // planned.
    for (const auto& [path, bytes] : files_) everything += path + contentHash(bytes);
    const auto hash = contentHash(everything);
    const auto before = old_.value("catalogue", Json::object());
    version_ = before.value("version", std::int64_t{0});
    // Version 0 means no publication is on record, which counts as a change. The catalogue's own
    // version is not part of the hash, so raising it does not count as a change next time.
    changed_ = version_ == 0 || before.value("hash", "") != hash;
    if (changed_) ++version_;
    state_["catalogue"] = {{"version", version_}, {"hash", hash}};
    catalogue_.setVersion(version_);
  }

  Result<PublishResult> write() {
    PublishResult result{.catalogueVersion = version_, .changed = changed_};
    // 1. Every asset.
    for (const auto& [relative, bytes] : files_) {
      const auto file = output_ / relative;
      auto existing = std::filesystem::exists(file) ? readFileBytes(file) : fail("");
      // A file with the same bytes is left as it is, so a run repeated after an interruption
      // writes just what is still missing or different.
      if (existing && *existing == bytes) continue;
      OVRENTA_TRY(writeFileAtomically(file, bytes));
      ++result.filesWritten;
    }
    // 2. The catalogue (CatalogueWriter writes beside it and renames).
    const auto catalogueFile = output_ / "db" / "ovrenta.db";
    // An unchanged catalogue is still written when its file is gone, under the version it had.
    if (changed_ || !std::filesystem::exists(catalogueFile)) {
      OVRENTA_TRY(catalogue_.write(catalogueFile));
      ++result.filesWritten;
    }
    // 3. The version endpoint, which tells viewers to look.
    const std::string versionText = std::to_string(version_) + "\n";
    const Bytes versionBytes(versionText.begin(), versionText.end());
    const auto versionFile = output_ / "version.php";
    auto existing = std::filesystem::exists(versionFile) ? readFileBytes(versionFile) : fail("");
    if (!existing || *existing != versionBytes) {
      OVRENTA_TRY(writeFileAtomically(versionFile, versionBytes));
      ++result.filesWritten;
    }
    // 4. What nothing refers to any more; only files this publisher wrote. A viewer may have
    // read the catalogue just before this publication and still be fetching what it names, so
    // the files of the version before stay one more version: they go when the next change is
    // published.
    Json files = Json::array();
    for (const auto& [relative, bytes] : files_) files.push_back(relative);
    state_["files"] = files;
    // If version 6 drops b.jpg, this becomes version 5's list and b.jpg stays; at version 7 it is
    // version 6's list, without b.jpg, and the file goes. A run without changes carries the list
    // over as it was, so repeating a run does not shorten the wait.
    state_["previous_files"] = changed_ ? old_.value("files", Json::array())
                                        : old_.value("previous_files", Json::array());
    std::set<std::string> kept;
    for (const auto& file : state_["previous_files"]) kept.insert(file.get<std::string>());
    std::set<std::string> candidates;
    for (const char* list : {"files", "previous_files"}) {
      // Candidates come from the stored lists alone. The catalogue and version.php are not in
      // files_, so they do not get into those lists.
      for (const auto& file : old_.value(list, Json::array())) {
        candidates.insert(file.get<std::string>());
      }
    }
    for (const auto& relative : candidates) {
      if (files_.contains(relative) || kept.contains(relative) ||
          relative.find("..") != std::string::npos) {
        continue;
      }
      std::error_code error;
      // Counts a file only if it was there; one already gone is no error.
      if (std::filesystem::remove(output_ / relative, error)) ++result.filesRemoved;
      // Climbs from the removed file and deletes folders left empty, stopping at the first that
      // still holds something, at an error, or at the output folder itself.
      for (auto folder = (output_ / relative).parent_path();
           folder != output_ && folder.string().starts_with(output_.string());
           folder = folder.parent_path()) {
        if (!std::filesystem::is_empty(folder, error) || error) break;
        std::filesystem::remove(folder, error);
      }
    }
    return result;
  }

 public:
  // Complete only once run() has succeeded.
  const Json& state() const { return state_; }

 private:
  // A campaign's row with what settleVersions() needs to hash it: `rowsText` for its own fields,
  // `folder` to find its files in files_.
  struct PlannedCampaign {
    CatalogueCampaign row;
    std::string rowsText;
    std::string folder;  // empty for a campaign that is not live
  };

  const ManifestCheck& check_;
  std::filesystem::path output_;
  Json old_;
  Json state_;
  std::ostream& progress_;
  unsigned jobs_;
  CatalogueWriter catalogue_;
  // Path relative to the output, to content. Everything to be published is held here at once, so
  // that it can be hashed before the first write.
  std::map<std::string, Bytes> files_;
  std::map<std::string, std::set<std::string>> used_;  // kind -> keys given an id this run
  std::vector<PlannedCampaign> campaigns_;
  // One entry per live campaign with targets; jobs_ above is the number of threads.
  std::vector<CompileJob> jobs_list_;
  // This and changed_ are set by settleVersions() and read by write().
  std::int64_t version_ = 0;
  bool changed_ = false;
};

}  // namespace

// The diagnostics in `check` are not looked at here, so refusing a manifest with errors is up to
// the caller.
Result<PublishResult> publishManifest(const Manifest& manifest, const ManifestCheck& check,
                                      const std::filesystem::path& output,
                                      const std::filesystem::path& stateFile,
                                      std::ostream& progress, unsigned jobs) {
  Json old = Json::object();
  std::string oldText;
  if (std::filesystem::exists(stateFile)) {
    auto bytes = readFileBytes(stateFile);
    OVRENTA_TRY(bytes);
    oldText.assign(bytes->begin(), bytes->end());
    // With exceptions turned off, text that is not JSON gives a discarded value, which is_object()
    // refuses just as it does an array or a number. Having no state file is different: that is a
    // first run, and ids start from 1.
    old = Json::parse(oldText, nullptr, false);
    if (!old.is_object()) {
      return fail(stateFile.string() +
                  ": the publisher's state is damaged; without it the ids would change, so "
                  "nothing was written (restore it from a backup)");
    }
  }
  // Comes after the state was accepted, so a damaged state leaves the output folder untouched.
  if (const int removed = removeStaleTemporaries(output); removed > 0)
    progress << "removed " << removed << " temporary file(s) left by a run cut short\n";
  Plan plan(check, output, old, progress, jobs);
  auto result = plan.run(manifest);
  if (!result) return result;
  // 5. The state, last: a run that stopped before this point is done again in full next time.
  const std::string text = plan.state().dump(2) + "\n";
  // Compared as text, so a run that changed nothing does not rewrite the state either.
  if (text != oldText) {
    OVRENTA_TRY(writeFileAtomically(stateFile, Bytes(text.begin(), text.end())));
  }
  return result;
}

}  // namespace ovrenta
