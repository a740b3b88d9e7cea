/*
 * Compiles named grayscale pictures one at a time into targets: each is checked, turned into a
 * reference image, searched for features and corners, and packed in its stored form. The finished
 * targets are then indexed together as one database, with a report for each in the same order. The
 * first picture refused ends the whole batch, so a caller gets a database of everything it passed
 * or an error. Loading a picture file is a separate step that yields the grayscale input.
 */
#include "platform/tracking/TargetCompiler.h"

#include "platform/media/Picture.h"

#include <set>
#include "platform/system/TextFormat.h"

#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/DatasetFile.h"
#include "platform/tracking/FeatureExtractor.h"

namespace ovrenta {

namespace {

Result<void> checkName(const std::string& name) {
  if (name.empty()) return fail("a target needs a name");
  // The limit counts bytes, so a UTF-8 name with accents reaches it in fewer than 255 characters.
  if (name.size() > 255)
    return fail(textFormat("target name '{}…' is too long", name.substr(0, 32)));
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and do not fall under 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F)
      return fail(textFormat("target name '{}' has a control character", name));
  return {};
}

Result<std::pair<TargetData, TargetReport>> compileOne(const TargetImage& source,
                                                       const FeatureExtractor& extractor) {
  OVRENTA_TRY(checkName(source.name));
  // Put as a negated test so that a NaN size fails too.
  if (!(source.width > 0 && source.height > 0))
    return fail(textFormat("{}: the physical size must be positive", source.name));
  if (source.image.empty() ||
      source.image.pixels.size() != std::size_t(source.image.width) * source.image.height)
    return fail(textFormat("{}: the picture is empty", source.name));
  if (std::min(source.image.width, source.image.height) < 32)
    return fail(textFormat("{}: the picture is {} x {} pixels, too small to be a target",
                           source.name, source.image.width, source.image.height));
  // This header borrows the caller's pixels without copying or checking their count, hence the
  // size test above. The const_cast only satisfies the constructor; the pixels must not be written
  // through it.
  const cv::Mat original(source.image.height, source.image.width, CV_8UC1,
                         const_cast<std::uint8_t*>(source.image.pixels.data()));
  TargetData t;
  t.name = source.name;
  t.width = source.width;
  t.height = source.height;
  t.reference = makeReference(original);
  // Features come from the reference, not the original, because keypoint coordinates are in
  // reference pixels.
  FeatureSet features = extractor.reference(t.reference.mat());
  const TargetQuality q = FeatureExtractor::quality(t.reference.mat(), features);
  if (q.features < FeatureExtractor::kMinFeatures)
    return fail(textFormat(
        "{}: only {} features found, at least {} are needed: the picture is too plain, too "
        "blurred or too low in contrast to be recognised",
        source.name, q.features, FeatureExtractor::kMinFeatures));
  // Moved only now, since the quality measure above still reads the features.
  t.keypoints = std::move(features.keypoints);
  t.descriptors = std::move(features.descriptors);
  t.trackPoints = FeatureExtractor::trackPoints(t.reference.mat());
  if (t.trackPoints.size() < 12)
    return fail(textFormat("{}: only {} trackable corners found: the picture is too plain",
                           source.name, t.trackPoints.size()));
  // The database tracks with what it will store, so a saved one finds what the compiled one did.
  DatasetFile::packForStorage(t);
  TargetReport report{source.name, q.score, q.features, {}};
  // A weak picture is still compiled, only with a warning. Score 55 with 350 features and spread
  // 0.45 reads "quality 55 is below 60, few features (350), features cover only 45% of the
  // picture".
  if (q.score < TargetReport::kGoodQuality) {
    std::string why;
    if (q.features < 400) why += textFormat(", few features ({})", q.features);
    if (q.spread < 0.6)
      why += textFormat(", features cover only {}% of the picture", std::lround(100 * q.spread));
    if (q.distinctiveness < 0.6) why += ", repetitive patterns";
    report.warning =
        textFormat("{}: quality {} is below {}{}; it may be found slowly or lost often",
                   source.name, q.score, TargetReport::kGoodQuality, why);
  }
  return std::pair{std::move(t), std::move(report)};
}

}  // namespace

Result<CompiledTargets> TargetCompiler::compile(const std::vector<TargetImage>& images) {
  try {
    const FeatureExtractor extractor;
    std::vector<TargetData> targets;
    CompiledTargets out;
    std::set<std::string> names;
    for (const TargetImage& image : images) {
      // Checked before compiling, so a repeated name costs no feature extraction.
      if (!names.insert(image.name).second)
        return fail(textFormat("{}: two targets have this name", image.name));
      auto one = compileOne(image, extractor);
      OVRENTA_TRY(one);
      targets.push_back(std::move(one->first));
      out.reports.push_back(std::move(one->second));
    }
    out.database = TargetDatabase(DatabaseContent::make(std::move(targets)));
    return out;
  } catch (const cv::Exception& e) {
    return fail(textFormat("target compiler: {}", e.what()));
  }
}

Result<GrayImage> TargetCompiler::loadImage(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return fail(textFormat("{}: not a readable JPEG or PNG picture (no such file)", path.string()));
  auto picture = loadPicture(path);
  if (!picture)
    return fail(textFormat("{}: not a readable JPEG or PNG picture ({})", path.string(),
                           picture.error().message));
  // The usual luma weights (ITU-R BT.601), as camera frames are converted.
  GrayImage image{picture->width, picture->height, {}};
  image.pixels.resize(std::size_t(picture->width) * picture->height);
  const std::uint8_t* rgba = picture->pixels.data();
  for (std::size_t i = 0; i < image.pixels.size(); ++i, rgba += 4) {
    // The weights add up to 1000 and the 500 rounds to nearest: white gives 255500 / 1000 = 255,
    // so the byte cannot overflow, and pure red gives 76745 / 1000 = 76. Alpha is skipped.
    image.pixels[i] =
        static_cast<std::uint8_t>((299 * rgba[0] + 587 * rgba[1] + 114 * rgba[2] + 500) / 1000);
  }
  return image;
}

}  // namespace ovrenta
