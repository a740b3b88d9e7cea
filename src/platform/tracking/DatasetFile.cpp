/*
 * Turns targets and their search vocabulary into the bytes of dataset.dat and back. Encoding
 * gathers each block's payload in a Writer of its own, then appends it framed by tag, length and
 * CRC. Decoding runs one Reader over the whole file, which a TargetReader per target advances
 * block by block, checking a block's frame before its fields. A failed check ends the decode with
 * an error, so no half-read set comes out. Version 2 pictures, descriptors and vocabulary point
 * into the file's buffer, which the result therefore carries along.
 */
#include "platform/tracking/DatasetFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include "platform/system/TextFormat.h"

#include "platform/system/Crc32.h"

namespace ovrenta::DatasetFile {

// Writer and Reader copy fields as they lie in memory, so the byte order of the machine is the
// byte order of the file.
static_assert(std::endian::native == std::endian::little, "dataset.dat is read in place");

namespace {

// The first letter goes in the low byte, so that a tag written by put() spells its letters in
// order in the file: 'TGHD' is 0x44484754, stored as 54 47 48 44.
constexpr std::uint32_t tag(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

struct BlockKind {
  std::uint32_t tag;
  const char* name;
};

constexpr BlockKind kHeader{tag("TGHD"), "header block"};
constexpr BlockKind kImage{tag("IMAG"), "image block"};
constexpr BlockKind kKeypoints{tag("KPTS"), "keypoint block"};
constexpr BlockKind kDescriptors{tag("DESC"), "descriptor block"};
constexpr BlockKind kTrackPoints{tag("TRKP"), "track-point block"};
constexpr BlockKind kJpegImage{tag("IMGJ"), "image block"};
constexpr BlockKind kPackedKeypoints{tag("KPTQ"), "keypoint block"};
constexpr BlockKind kPackedTrackPoints{tag("TRKQ"), "track-point block"};
constexpr BlockKind kVocabulary{tag("VOCB"), "vocabulary block"};

// Positions are stored in 1/16 pixel, angles in 1/100 degree.
constexpr float kSubpixel = 16.0f;
constexpr float kAngleStep = 100.0f;

// Clamps, scales, then rounds to the nearest step: x = 100.3 at 16 steps a pixel is 1604.8, stored
// as 1605 and read back as 100.3125. The cap matters at the largest image side, where 4096 * 16 =
// 65536 would wrap to 0.
std::uint16_t toFixed(float v, float scale, float limit) {
  return static_cast<std::uint16_t>(
      std::min(65535L, std::lround(std::clamp(v, 0.0f, limit) * scale)));
}

// The two fmod calls bring a negative angle into the range from 0 to 360: -90 becomes 270, stored
// as 27000. The limit keeps 359.996 from rounding up to 36000, a full turn.
std::uint16_t angleToFixed(float degrees) {
  return toFixed(std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f), kAngleStep, 359.99f);
}

// A keypoint and a track point as version 2 stores them, in an image `wide` x `high`.
struct PackedKeypoint {
  std::uint16_t x, y, size, angle;
  std::uint8_t octave;
};

// The size is capped at 4000 because 4000 * 16 = 64000 still fits 16 bits. The response has no
// place in the packed form, so unpack() gives 0 for it.
PackedKeypoint pack(const cv::KeyPoint& k, float wide, float high) {
  return {toFixed(k.pt.x, kSubpixel, wide), toFixed(k.pt.y, kSubpixel, high),
          toFixed(k.size, kSubpixel, 4000.0f), angleToFixed(k.angle),
          static_cast<std::uint8_t>(std::clamp(k.octave, 0, 255))};
}

cv::KeyPoint unpack(const PackedKeypoint& k) {
  return cv::KeyPoint(k.x / kSubpixel, k.y / kSubpixel, k.size / kSubpixel, k.angle / kAngleStep,
                      0, k.octave);
}

std::array<std::uint16_t, 2> pack(const cv::Point2f& p, float wide, float high) {
  return {toFixed(p.x, kSubpixel, wide), toFixed(p.y, kSubpixel, high)};
}

cv::Point2f unpack(const std::array<std::uint16_t, 2>& p) {
  return {p[0] / kSubpixel, p[1] / kSubpixel};
}

// Largest reference side we accept; the compiler writes kReferenceSize.
constexpr int kMaxImageSide = 4096;
constexpr std::uint32_t kMaxTargets = 100000;

class Writer {
 public:
  // The type of the argument sets the width of the field, so callers cast first: a bare size_t
  // could take eight bytes where the format has four.
  template <typename T>
  void put(T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
  }
  void putBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The payload is gathered apart because its length goes before it. The CRC covers the payload
// alone, not the tag or the length; the frame adds 12 bytes to each block.
void putBlock(Writer& out, const BlockKind& kind, Writer& payload) {
  out.put(kind.tag);
  out.put(static_cast<std::uint32_t>(payload.bytes().size()));
  out.putBytes(payload.bytes().data(), payload.bytes().size());
  out.put(crc32(payload.bytes()));
}

// Reads fields out of one block's payload; every read checks what is left first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Copied with memcpy since a field may lie at any offset, aligned or not. A failed read leaves
  // both the value and the position as they were.
  template <typename T>
  bool get(T& value) {
    if (left() < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool getBytes(void* data, std::size_t size) {
    if (left() < size) return false;
    std::memcpy(data, bytes_.data() + pos_, size);
    pos_ += size;
    return true;
  }
  // Checks nothing itself: the caller must have compared `size` with left() first, as a span past
  // the end is undefined. The result points into the block's bytes, with no copy.
  std::span<const std::uint8_t> take(std::size_t size) {
    auto s = bytes_.subspan(pos_, size);
    pos_ += size;
    return s;
  }
  std::size_t left() const { return bytes_.size() - pos_; }
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::string tagText(std::uint32_t t) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((t >> (8 * i)) & 0xFFu);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Reads one target through the shared file Reader, which it leaves at the start of the next block,
// so targets must be read in file order. The index counts from 1 and only serves messages.
class TargetReader {
 public:
  TargetReader(Reader& file, std::uint32_t index, std::uint32_t version,
               std::shared_ptr<const void> owner)
      : file_(file), index_(index), version_(version), owner_(std::move(owner)) {}

  std::unexpected<Error> error(const std::string& what) const {
    return fail(textFormat("dataset.dat: target {}: {}", index_, what));
  }

  // The payload of the next block, which must be of `kind`, with its length and CRC checked.
  Result<Reader> block(const BlockKind& kind) {
    std::uint32_t t = 0, length = 0;
    if (!file_.get(t) || !file_.get(length))
      return error(textFormat("{} runs past the end of the file", kind.name));
    // Looked at before the length is, so that a block out of place is reported as such and not as
    // a truncated one.
    if (t != kind.tag)
      return error(textFormat("expected the {} ('{}'), found '{}'", kind.name, tagText(kind.tag),
                              tagText(t)));
    // The 4 is the CRC after the payload. Once this test is passed, neither take() nor the read of
    // the CRC can run out, which is why that read's result is not looked at.
    if (std::size_t(length) + 4 > file_.left())
      return error(textFormat("{} runs past the end of the file ({} bytes declared, {} left)",
                              kind.name, length, file_.left() < 4 ? 0 : file_.left() - 4));
    auto payload = file_.take(length);
    std::uint32_t stored = 0;
    file_.get(stored);
    if (crc32(payload) != stored) return error(textFormat("{} fails its CRC check", kind.name));
    return Reader(payload);
  }

  Result<void> finished(const Reader& r, const BlockKind& kind) const {
    if (r.left() != 0)
      return error(textFormat("{} has {} bytes after its content", kind.name, r.left()));
    return {};
  }

  std::unexpected<Error> tooShort(const BlockKind& kind) const {
    return error(textFormat("{} is shorter than its content", kind.name));
  }

  // The order of the blocks matters beyond the format: the picture's size bounds the keypoints and
  // track points, and the number of keypoints must equal the descriptor rows.
  Result<TargetData> read() {
    TargetData t;
    {
      auto r = block(kHeader);
      OVRENTA_TRY(r);
      std::uint16_t nameLength = 0;
      if (!r->get(nameLength) || r->left() < nameLength) return tooShort(kHeader);
      t.name.resize(nameLength);
      r->getBytes(t.name.data(), nameLength);
      if (!r->get(t.width) || !r->get(t.height)) return tooShort(kHeader);
      if (t.name.empty()) return error("has an empty name");
      // Put as a negation so that NaN, for which each of these comparisons is false, is refused
      // too.
      if (!(t.width > 0 && t.height > 0 && t.width < 1e9f && t.height < 1e9f))
        return error(textFormat("'{}' has an invalid size {} x {}", t.name, t.width, t.height));
      OVRENTA_TRY(finished(*r, kHeader));
    }
    {
      const BlockKind& kind = version_ == 1 ? kImage : kJpegImage;
      auto r = block(kind);
      OVRENTA_TRY(r);
      std::uint16_t w = 0, h = 0;
      if (!r->get(w) || !r->get(h)) return tooShort(kind);
      if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide)
        return error(textFormat("image block has an invalid size {} x {}", w, h));
      if (version_ == 1) {
        if (r->left() != std::size_t(w) * h)
          return error(
              textFormat("image block holds {} pixels for a {} x {} image", r->left(), w, h));
        cv::Mat pixels(h, w, CV_8UC1);
        r->getBytes(pixels.data, std::size_t(w) * h);
        t.reference = std::move(pixels);
      } else {
        auto jpeg = r->take(r->left());
        const cv::Size stored = ReferenceImage::jpegSize(jpeg);
        if (stored.empty())
          return error("image block does not hold a greyscale JPEG picture");
        if (stored != cv::Size(w, h))
          return error(textFormat("image block holds a {} x {} picture for a {} x {} image",
                                  stored.width, stored.height, w, h));
        // The picture is a view of the file's bytes, so their owner is handed over with it.
        t.reference = ReferenceImage::packed(stored, jpeg, owner_);
      }
    }
    if (version_ == 1) {
      auto r = block(kKeypoints);
      OVRENTA_TRY(r);
      std::uint32_t count = 0;
      if (!r->get(count)) return tooShort(kKeypoints);
      // 24 bytes are five f32 and one i32. The test comes before the resize, so a false count
      // cannot claim memory out of proportion to the file, and the reads below cannot fail.
      if (r->left() != std::size_t(count) * 24)
        return error(textFormat("keypoint block declares {} keypoints but holds {} bytes", count,
                                r->left()));
      t.keypoints.resize(count);
      for (auto& k : t.keypoints) {
        std::int32_t octave = 0;
        r->get(k.pt.x), r->get(k.pt.y), r->get(k.size), r->get(k.angle), r->get(k.response),
            r->get(octave);
        k.octave = octave;
      }
    } else {
      auto r = block(kPackedKeypoints);
      OVRENTA_TRY(r);
      std::uint32_t count = 0;
      if (!r->get(count)) return tooShort(kPackedKeypoints);
      // 10 bytes are four u16 and two u8, so 500 keypoints need exactly 5000.
      if (r->left() != std::size_t(count) * 10)
        return error(textFormat("keypoint block declares {} keypoints but holds {} bytes", count,
                                r->left()));
      t.keypoints.resize(count);
      for (auto& k : t.keypoints) {
        PackedKeypoint packed{};
        std::uint8_t zero = 0;
        r->get(packed.x), r->get(packed.y), r->get(packed.size), r->get(packed.angle),
            r->get(packed.octave), r->get(zero);
        k = unpack(packed);
      }
    }
    // The width and height themselves are allowed, since pack() clamps to them; a NaN from a
    // version 1 file fails the test.
    for (const auto& k : t.keypoints)
      if (!(k.pt.x >= -1 && k.pt.y >= -1 && k.pt.x <= t.reference.cols &&
            k.pt.y <= t.reference.rows))
        return error("keypoint block has a keypoint outside the image");
    {
      auto r = block(kDescriptors);
      OVRENTA_TRY(r);
      std::uint32_t rows = 0, cols = 0;
      if (!r->get(rows) || !r->get(cols)) return tooShort(kDescriptors);
      if (rows != t.keypoints.size())
        return error(
            textFormat("descriptor block has {} rows for {} keypoints", rows, t.keypoints.size()));
      if (cols != 32) return error(textFormat("descriptor block has {} bytes a row, not 32", cols));
      if (r->left() != std::size_t(rows) * cols)
        return error(textFormat("descriptor block declares {} x {} bytes but holds {}", rows, cols,
                                r->left()));
      // With no rows there is nothing to point at, so an empty version 2 set takes the copying
      // branch too and gets a 0 x 32 Mat.
      if (version_ == 1 || rows == 0) {
        t.descriptors.create(static_cast<int>(rows), static_cast<int>(cols), CV_8UC1);
        if (rows > 0) r->getBytes(t.descriptors.data, std::size_t(rows) * cols);
      } else {
        // Never written through: the bytes stay the file's.
        auto bytes = r->take(std::size_t(rows) * cols);
        // A Mat built over foreign memory neither copies nor owns it. Unlike the picture, it is
        // given no owner, so these descriptors are valid only while Contents::file, or another
        // holder of the buffer, lives.
        t.descriptors = cv::Mat(static_cast<int>(rows), static_cast<int>(cols), CV_8UC1,
                                const_cast<std::uint8_t*>(bytes.data()));
      }
    }
    {
      const BlockKind& kind = version_ == 1 ? kTrackPoints : kPackedTrackPoints;
      const std::size_t bytesEach = version_ == 1 ? 8 : 4;
      auto r = block(kind);
      OVRENTA_TRY(r);
      std::uint32_t count = 0;
      if (!r->get(count)) return tooShort(kind);
      if (r->left() != std::size_t(count) * bytesEach)
        return error(textFormat("track-point block declares {} points but holds {} bytes", count,
                                r->left()));
      t.trackPoints.resize(count);
      for (auto& p : t.trackPoints) {
        if (version_ == 1) {
          r->get(p.x), r->get(p.y);
        } else {
          std::array<std::uint16_t, 2> packed{};
          r->get(packed[0]), r->get(packed[1]);
          p = unpack(packed);
        }
        if (!(p.x >= 0 && p.y >= 0 && p.x < t.reference.cols && p.y < t.reference.rows))
          return error("track-point block has a point outside the image");
      }
    }
    return t;
  }

 private:
  Reader& file_;
  std::uint32_t index_;
  std::uint32_t version_;
  std::shared_ptr<const void> owner_;  // of the file's bytes, which version 2 reads in place
};

}  // namespace

void packForStorage(TargetData& t) {
  if (!t.reference.empty()) {
    auto jpeg = t.reference.jpeg(kReferenceQuality);
    const cv::Size size = ReferenceImage::jpegSize(jpeg);
    // Replaced only when the JPEG reads back at the same size; otherwise the picture stays as it
    // was.
    if (size == t.reference.size()) {
      t.reference = ReferenceImage::packed(size, std::move(jpeg));
      t.reference.mat();  // a picture at hand stays at hand
    }
  }
  const float wide = static_cast<float>(t.reference.cols), high = static_cast<float>(t.reference.rows);
  // Packing and unpacking at once leaves the rounded value: 10.03 * 16 = 160.48 becomes 160, which
  // is 10.0. Packing that again gives 160, so encode() later stores the same positions as are in
  // use here.
  for (cv::KeyPoint& k : t.keypoints) k = unpack(pack(k, wide, high));
  for (cv::Point2f& p : t.trackPoints) p = unpack(pack(p, wide, high));
}

std::vector<std::uint8_t> encode(const std::vector<TargetData>& targets,
                                 std::span<const std::uint8_t> vocabulary) {
  Writer out;
  out.putBytes("OVRT", 4);
  out.put(kVersion);
  out.put(static_cast<std::uint32_t>(targets.size()));
  // Must come straight after the count: the CRC is taken over the 12 bytes written so far, before
  // put() appends to them.
  out.put(crc32(out.bytes()));
  for (const TargetData& t : targets) {
    {
      Writer p;
      p.put(static_cast<std::uint16_t>(t.name.size()));
      p.putBytes(t.name.data(), t.name.size());
      p.put(t.width);
      p.put(t.height);
      putBlock(out, kHeader, p);
    }
    {
      Writer p;
      p.put(static_cast<std::uint16_t>(t.reference.cols));
      p.put(static_cast<std::uint16_t>(t.reference.rows));
      const auto jpeg = t.reference.jpeg(kReferenceQuality);
      p.putBytes(jpeg.data(), jpeg.size());
      putBlock(out, kJpegImage, p);
    }
    {
      Writer p;
      p.put(static_cast<std::uint32_t>(t.keypoints.size()));
      const float wide = static_cast<float>(t.reference.cols);
      const float high = static_cast<float>(t.reference.rows);
      for (const cv::KeyPoint& k : t.keypoints) {
        const PackedKeypoint packed = pack(k, wide, high);
        p.put(packed.x), p.put(packed.y), p.put(packed.size), p.put(packed.angle);
        p.put(packed.octave), p.put(std::uint8_t(0));
      }
      putBlock(out, kPackedKeypoints, p);
    }
    {
      Writer p;
      p.put(static_cast<std::uint32_t>(t.descriptors.rows));
      // An empty Mat may have no columns, but read() accepts nothing other than 32, even with no
      // rows.
      p.put(static_cast<std::uint32_t>(t.descriptors.rows > 0 ? t.descriptors.cols : 32));
      for (int y = 0; y < t.descriptors.rows; ++y)
        p.putBytes(t.descriptors.ptr(y), t.descriptors.cols);
      putBlock(out, kDescriptors, p);
    }
    {
      Writer p;
      p.put(static_cast<std::uint32_t>(t.trackPoints.size()));
      const float wide = static_cast<float>(t.reference.cols);
      const float high = static_cast<float>(t.reference.rows);
      for (const cv::Point2f& q : t.trackPoints) {
        const auto packed = pack(q, wide, high);
        p.put(packed[0]), p.put(packed[1]);
      }
      putBlock(out, kPackedTrackPoints, p);
    }
  }
  // Written even when the vocabulary is empty, as decode() demands the block in a version 2 file.
  Writer v;
  v.putBytes(vocabulary.data(), vocabulary.size());
  putBlock(out, kVocabulary, v);
  return std::move(out.bytes());
}

Result<Contents> decode(std::shared_ptr<const std::vector<std::uint8_t>> data) {
  const std::span<const std::uint8_t> bytes(*data);
  Reader file(bytes);
  char magic[4] = {};
  std::uint32_t version = 0, count = 0, stored = 0;
  if (!file.getBytes(magic, 4) || std::memcmp(magic, "OVRT", 4) != 0)
    return fail("dataset.dat: not a target database (no OVRT signature)");
  if (!file.get(version) || !file.get(count) || !file.get(stored))
    return fail("dataset.dat: file header runs past the end of the file");
  // The CRC is tested before the version, so a damaged version number is reported as damage and
  // not as an unsupported format.
  if (crc32(bytes.first(12)) != stored) return fail("dataset.dat: file header fails its CRC check");
  if (version != 1 && version != kVersion)
    return fail(textFormat("dataset.dat: format version {} is not supported (this build reads 1 "
                           "to {})",
                           version, kVersion));
  // Each target needs at least five empty blocks, so the count cannot exceed what the file holds.
  if (count > kMaxTargets || std::size_t(count) * 5 * 12 > file.left())
    return fail(textFormat("dataset.dat: file header declares {} targets, more than the file holds",
                           count));
  Contents contents;
  // A block without payload is 12 bytes, so 10 targets need at least 600; the test above thus
  // keeps this reservation in proportion to the file.
  contents.targets.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    TargetReader reader(file, i + 1, version, data);
    auto t = reader.read();
    OVRENTA_TRY(t);
    contents.targets.push_back(std::move(*t));
  }
  if (version >= 2) {
    std::uint32_t t = 0, length = 0;
    if (!file.get(t) || !file.get(length) || t != kVocabulary.tag ||
        std::size_t(length) + 4 > file.left())
      return fail("dataset.dat: the vocabulary block is missing or runs past the end of the file");
    auto payload = file.take(length);
    std::uint32_t crc = 0;
    file.get(crc);
    if (crc32(payload) != crc) return fail("dataset.dat: vocabulary block fails its CRC check");
    contents.vocabulary = payload;
  }
  if (file.left() != 0)
    return fail(textFormat("dataset.dat: {} bytes after the last {}", file.left(),
                           version >= 2 ? "block (the vocabulary)" : "target"));
  // Moving the pointer leaves the buffer where it is, so the spans and Mats made above stay valid.
  contents.file = std::move(data);
  return contents;
}

}  // namespace ovrenta::DatasetFile
