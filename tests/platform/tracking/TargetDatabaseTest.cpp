/*
 * Saves a small compiled target database to disk and checks what loading gives back, from sound
 * files and from damaged ones. The fixture compiles two targets for the suite; its tests write
 * them as dataset.xml plus dataset.dat into a temporary folder, change one of the two files where
 * needed and load again. Sound data is compared field by field with the compiled original, while
 * bad data has to fail with a message containing a given text. The binary tests rely on one
 * layout: a 16-byte file header, five blocks for each target, then a vocabulary block. A last test
 * pins the CRC function that guards this layout.
 */
#include "platform/tracking/TargetDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/system/Crc32.h"
#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/TargetCompiler.h"
#include "platform/tracking/TestImages.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Iterates over the raw stream buffer, so whitespace bytes are kept, which formatted extraction
// with >> would skip. A file that cannot be opened gives an empty vector, not an error.
Bytes readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shortened copy leaves no tail of a longer file behind. The stream closes
// on return, which hands the bytes to the file before the caller loads it.
void writeBytes(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The stream is a temporary that closes at the end of the statement, so the text is complete when
// the next line loads the file.
void writeText(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::trunc) << s;
}

// Two compiled targets saved once for the whole suite; each test copies the bytes it damages.
class TargetDatabaseTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the costly compilation is
  // shared. The second name holds quotes, an ampersand, angle brackets and a non-ASCII letter,
  // which makes each save and load go through XML escaping.
  static void SetUpTestSuite() {
    auto compiled = TargetCompiler::compile({
        {"poster", testing::texturedImage(300, 420, 1), 21.0f, 29.7f},
        {"Café \"A&B\" <1>", testing::texturedImage(400, 300, 2), 4.0f, 3.0f},
    });
    ASSERT_TRUE(compiled) << compiled.error().message;
    database_ = new TargetDatabase(compiled->database);
  }
  static void TearDownTestSuite() { delete database_; }

  // Saves into the subfolder db, which nothing here creates beforehand. A failed save is reported
  // with EXPECT because ASSERT returns without a value and does not compile in a function that
  // returns one; the load then runs anyway and its result goes to the caller.
  Result<TargetDatabase> saveAndLoad() {
    auto saved = database_->save(folder_.path() / "db");
    EXPECT_TRUE(saved) << saved.error().message;
    return TargetDatabase::load(folder_.path() / "db" / "dataset.xml");
  }

  // Shared by the tests of the suite, which must only read it: a change made in one test would
  // show up in those that run after it.
  static TargetDatabase* database_;
  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // seen by another.
  test::TempDir folder_;
};

TargetDatabase* TargetDatabaseTest::database_ = nullptr;

TEST_F(TargetDatabaseTest, ReadsBackWhatWasWritten) {
  auto loaded = saveAndLoad();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->targets(), database_->targets());
  EXPECT_TRUE(loaded->contains("poster"));
  EXPECT_TRUE(loaded->contains("Café \"A&B\" <1>"));
  EXPECT_FALSE(loaded->contains("Poster"));
  // The index is the position in the list given to the compiler, counted from 0; saving and
  // loading must keep that order.
  EXPECT_EQ(loaded->indexOf("Café \"A&B\" <1>"), 1);
  ASSERT_EQ(loaded->content()->targets.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const TargetData& a = database_->content()->targets[i];
    const TargetData& b = loaded->content()->targets[i];
    // The infinity norm is the largest difference of any pixel, so 0 demands identical pictures,
    // although the file holds them as JPEG.
    EXPECT_EQ(cv::norm(a.reference.mat(), b.reference.mat(), cv::NORM_INF), 0);
    // The longer side becomes 480 and the other follows: 300 x 420 gives 300 * 480 / 420 = 342.9,
    // rounded to 343 columns, while 400 x 300 is wider than high and gets the full 480.
    EXPECT_EQ(b.reference.cols, i == 0 ? 343 : 480);  // longer side at the working size
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
    for (std::size_t k = 0; k < a.keypoints.size(); ++k) {
      // Compared exactly, without a tolerance: a coordinate that loses precision on its way
      // through the file fails here.
      EXPECT_EQ(a.keypoints[k].pt, b.keypoints[k].pt);
      EXPECT_EQ(a.keypoints[k].octave, b.keypoints[k].octave);
      EXPECT_EQ(a.keypoints[k].angle, b.keypoints[k].angle);
    }
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
    EXPECT_EQ(a.trackPoints, b.trackPoints);
  }
  // The vocabulary is read back, not built again.
  EXPECT_EQ(loaded->content()->index.save(), database_->content()->index.save());
  EXPECT_TRUE(TargetDatabase::existsAt(folder_.path() / "db" / "dataset.xml"));
  EXPECT_FALSE(TargetDatabase::existsAt(folder_.path() / "elsewhere" / "dataset.xml"));
}

// Merging pictures compiled one by one gives what compiling them together gives; a part read
// from a file may go away before the merged database does; two targets of one name are
// refused.
TEST_F(TargetDatabaseTest, MergesPartsCompiledAlone) {
  // An ASSERT inside this lambda leaves only the lambda, not the test that calls it. The static
  // database_ needs no capture.
  auto expectSameTargets = [](const TargetDatabase& merged) {
    EXPECT_EQ(merged.targets(), database_->targets());
    ASSERT_EQ(merged.content()->targets.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const TargetData& a = database_->content()->targets[i];
      const TargetData& b = merged.content()->targets[i];
      EXPECT_EQ(cv::norm(a.reference.mat(), b.reference.mat(), cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
      EXPECT_EQ(a.trackPoints, b.trackPoints);
    }
  };
  auto poster =
      TargetCompiler::compile({{"poster", testing::texturedImage(300, 420, 1), 21.0f, 29.7f}});
  auto cafe = TargetCompiler::compile(
      {{"Café \"A&B\" <1>", testing::texturedImage(400, 300, 2), 4.0f, 3.0f}});
  ASSERT_TRUE(poster && cafe);
  // The empty database in the middle must add nothing and must not shift the targets after it: the
  // café picture still has to end up at index 1.
  auto alone = TargetDatabase::merged({poster->database, TargetDatabase(), cafe->database});
  ASSERT_TRUE(alone) << alone.error().message;
  expectSameTargets(*alone);

  // Starts as a failure and is declared outside the block below, so that it outlives the loaded
  // database it is merged from.
  Result<TargetDatabase> fromFile = fail("not merged");
  {
    auto loaded = saveAndLoad();
    ASSERT_TRUE(loaded) << loaded.error().message;
    // The loaded database already holds the café target, so adding the part compiled alone would
    // give two of that name.
    EXPECT_FALSE(TargetDatabase::merged({*loaded, cafe->database}));
    fromFile = TargetDatabase::merged({*loaded});
  }
  ASSERT_TRUE(fromFile) << fromFile.error().message;
  // Runs after loaded has been destroyed, so the merged targets must not depend on that object
  // still being there.
  expectSameTargets(*fromFile);
}

// dataset.dat as the first version of the format wrote it: raw pixels and float fields.
Bytes versionOneFile(const std::vector<TargetData>& targets) {
  // Builds the file in memory: signature, version, target count and their CRC, then five blocks
  // for each target. Integers and floats are copied in the byte order of the machine. No
  // vocabulary block follows, which is why loading has to build the index itself.
  Bytes out;
  auto put = [](Bytes& b, const void* p, std::size_t n) {
    b.insert(b.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
  };
  // A block is a 4-byte tag, a 4-byte payload length, the payload and its CRC, so it takes 12
  // bytes more than its payload. The CRC covers the payload alone, not the tag or the length.
  auto block = [&](const char* tag, const Bytes& payload) {
    put(out, tag, 4);
    const auto length = static_cast<std::uint32_t>(payload.size());
    put(out, &length, 4);
    put(out, payload.data(), payload.size());
    const std::uint32_t crc = crc32(payload);
    put(out, &crc, 4);
  };
  const std::uint32_t head[2] = {1, static_cast<std::uint32_t>(targets.size())};
  put(out, "OVRT", 4);
  put(out, head, 8);
  // At this point out holds exactly the 12 bytes of signature, version and count, and the CRC
  // covers those. It has to be taken before anything else is appended.
  const std::uint32_t crc = crc32(out);
  put(out, &crc, 4);
  for (const TargetData& t : targets) {
    Bytes h, image, keypoints, descriptors, points;
    const auto nameLength = static_cast<std::uint16_t>(t.name.size());
    put(h, &nameLength, 2), put(h, t.name.data(), t.name.size());
    put(h, &t.width, 4), put(h, &t.height, 4);
    const cv::Mat& m = t.reference.mat();
    const std::uint16_t size[2] = {static_cast<std::uint16_t>(m.cols),
                                   static_cast<std::uint16_t>(m.rows)};
    put(image, size, 4);
    // Copies row by row because a matrix may have padding between its rows; at one byte per pixel,
    // a row is m.cols bytes.
    for (int y = 0; y < m.rows; ++y) put(image, m.ptr(y), m.cols);
    const auto count = static_cast<std::uint32_t>(t.keypoints.size());
    put(keypoints, &count, 4);
    for (const cv::KeyPoint& k : t.keypoints) {
      const float f[5] = {k.pt.x, k.pt.y, k.size, k.angle, k.response};
      const std::int32_t octave = k.octave;
      // A keypoint takes 24 bytes: five floats and a 32-bit octave.
      put(keypoints, f, 20), put(keypoints, &octave, 4);
    }
    const std::uint32_t shape[2] = {static_cast<std::uint32_t>(t.descriptors.rows), 32};
    put(descriptors, shape, 8);
    // total() counts elements, which equals bytes here because a descriptor is a row of 32 single
    // bytes. The copy is made in one piece and so needs the rows to lie one after another in
    // memory.
    put(descriptors, t.descriptors.data, t.descriptors.total());
    const auto pointCount = static_cast<std::uint32_t>(t.trackPoints.size());
    put(points, &pointCount, 4);
    for (const cv::Point2f& q : t.trackPoints) put(points, &q.x, 4), put(points, &q.y, 4);
    block("TGHD", h), block("IMAG", image), block("KPTS", keypoints), block("DESC", descriptors);
    block("TRKP", points);
  }
  return out;
}

TEST_F(TargetDatabaseTest, ReadsTheFirstVersionOfTheFormat) {
  ASSERT_TRUE(database_->save(folder_.path()));
  const auto& written = database_->content()->targets;
  // Replaces only the binary file. The dataset.xml just saved stays and must still agree with it
  // in the number, names and order of the targets.
  writeBytes(folder_ / "dataset.dat", versionOneFile(written));
  auto loaded = TargetDatabase::load(folder_ / "dataset.xml");
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->content()->targets.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const TargetData& a = written[i];
    const TargetData& b = loaded->content()->targets[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(cv::norm(a.reference.mat(), b.reference.mat(), cv::NORM_INF), 0);
    ASSERT_EQ(b.keypoints.size(), a.keypoints.size());
    EXPECT_EQ(b.keypoints.front().pt, a.keypoints.front().pt);
    for (std::size_t k = 0; k < a.keypoints.size(); ++k) {
      EXPECT_EQ(b.keypoints[k].pt, a.keypoints[k].pt) << k;
      EXPECT_EQ(b.keypoints[k].size, a.keypoints[k].size) << k;
      EXPECT_EQ(b.keypoints[k].angle, a.keypoints[k].angle) << k;
      EXPECT_EQ(b.keypoints[k].octave, a.keypoints[k].octave) << k;
    }
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
    EXPECT_EQ(b.trackPoints, a.trackPoints);
  }
  // Its index is built on loading, the same one the compiler built.
  EXPECT_EQ(loaded->content()->index.save(), database_->content()->index.save());
}

TEST_F(TargetDatabaseTest, TheXmlSizesWinOverTheBinaryOnes) {
  ASSERT_TRUE(database_->save(folder_.path()));
  // Doubles both sizes, 21 x 29.7 to 42 x 59.4 and 4 x 3 to 8 x 6, while dataset.dat keeps the old
  // ones. The text also has a comment, single-quoted attributes and a separate closing tag, so the
  // reader is tried on more than one way of writing the same content.
  writeText(folder_ / "dataset.xml",
            "<?xml version=\"1.0\"?>\n<!-- edited -->\n<targets format=\"ovrenta-targets\" "
            "version=\"1\">\n  <target name=\"poster\" width=\"42\" height=\"59.4\"/>\n"
            "  <target name='Café &quot;A&amp;B&quot; &lt;1&gt;' width='8' height='6'></target>\n"
            "</targets>\n");
  auto loaded = TargetDatabase::load(folder_ / "dataset.xml");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->targets()[0], (TargetInfo{"poster", 42.0f, 59.4f}));
  EXPECT_EQ(loaded->targets()[1], (TargetInfo{"Café \"A&B\" <1>", 8.0f, 6.0f}));
}

TEST_F(TargetDatabaseTest, RefusesABadXmlFileWithTheReason) {
  struct Case {
    std::string xml;
    std::string error;
  };
  const std::string open = "<targets format=\"ovrenta-targets\" version=\"1\">";
  const std::string poster = "<target name=\"poster\" width=\"21\" height=\"29.7\"/>";
  const std::string second =
      "<target name=\"Café &quot;A&amp;B&quot; &lt;1&gt;\" width=\"4\" height=\"3\"/>";
  // The last two cases are well-formed and fail only when compared with dataset.dat, by count and
  // then by order. The earlier ones are wrong in the XML itself. Each expected text is searched
  // for inside the message, so it may be just a part of it.
  const Case cases[] = {
      {"", "the root element is not <targets>"},
      {"<dataset/>", "the root element is not <targets>"},
      {"<targets version=\"1\"/>", "lacks format=\"ovrenta-targets\""},
      {"<targets format=\"ovrenta-targets\" version=\"2\"/>", "version is not 1"},
      {open + poster, "<targets> is not closed"},
      {open + "<target name=\"poster\" width=\"21\"/></targets>", "target 'poster' has no height"},
      {open + "<target name=\"poster\" width=\"-1\" height=\"2\"/></targets>",
       "target 'poster' has a bad width '-1'"},
      {open + "<target name=\"poster\" width=\"21cm\" height=\"2\"/></targets>",
       "bad width '21cm'"},
      {open + "<target width=\"1\" height=\"2\"/></targets>", "<target> has no name"},
      {open + poster + poster + "</targets>", "target 'poster' appears twice"},
      {open + "<target name=\"a&b\" width=\"1\" height=\"1\"/></targets>", "bad entity"},
      {open + "<image/></targets>", "unexpected <image>"},
      {open + poster + second + "</targets><more/>", "content after </targets>"},
      {open + "<target name=\"poster\" width=\"21\" height=\"29.7\"/></targets>",
       "dataset.xml lists 1 targets but dataset.dat holds 2"},
      {open + second + poster + "</targets>",
       "dataset.xml: target 1 is 'Café \"A&B\" <1>' but dataset.dat has 'poster' there"},
  };
  // One save serves the whole loop, since the cases overwrite only dataset.xml and dataset.dat
  // stays sound throughout.
  ASSERT_TRUE(database_->save(folder_.path()));
  for (const Case& c : cases) {
    writeText(folder_ / "dataset.xml", c.xml);
    auto loaded = TargetDatabase::load(folder_ / "dataset.xml");
    ASSERT_FALSE(loaded) << c.xml;
    EXPECT_NE(loaded.error().message.find(c.error), std::string::npos)
        << c.xml << "\n  gave: " << loaded.error().message;
  }
}

// Where each block of dataset.dat starts, walking the file as written.
struct BlockPlace {
  std::size_t start;  // offset of the tag
  // Bytes of payload alone, without the tag, the length field and the CRC.
  std::uint32_t length;
};

std::vector<std::vector<BlockPlace>> blocks(const Bytes& dat, int targets) {
  std::vector<std::vector<BlockPlace>> out(targets);
  // Skips the file header: signature, version, target count and CRC, 4 bytes each.
  std::size_t pos = 16;
  for (int t = 0; t < targets; ++t)
    for (int b = 0; b < 5; ++b) {
      std::uint32_t length = 0;
      std::memcpy(&length, dat.data() + pos + 4, 4);
      out[t].push_back({pos, length});
      // Steps over tag, length, payload and CRC. A block at 16 with a payload of 20 bytes has its
      // payload at 24, its CRC at 44 and the next block at 48. The lengths are trusted as read, so
      // dat must be an undamaged file.
      pos += 12 + length;
    }
  return out;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Copies the bytes instead of writing through a pointer, since a block may start at an offset
  // that is not a multiple of 4. The four bytes must already exist; the vector does not grow.
  std::memcpy(b.data() + at, &v, 4);
}

// Rewrites a block's CRC so that a damage inside it reaches the content checks.
void fixCrc(Bytes& b, const BlockPlace& p) {
  // The CRC sits right after the payload, which starts 8 bytes into the block. The length comes
  // from p and not from the bytes, so p must describe the block as it stands in b.
  put32(b, p.start + 8 + p.length,
        crc32(std::span<const std::uint8_t>(b.data() + p.start + 8, p.length)));
}

TEST_F(TargetDatabaseTest, RefusesADamagedBinaryFileNamingTheBlock) {
  // The order must be that of the blocks in the file, because these values index the inner lists
  // that blocks() returns.
  enum Block { Header, Image, Keypoints, Descriptors, TrackPoints };
  struct Case {
    const char* what;
    std::function<void(Bytes&, const std::vector<std::vector<BlockPlace>>&)> damage;
    std::string error;
  };
  // Damage that leaves the CRC stale tests the structure and checksum checks; damage followed by a
  // new CRC tests the checks on content behind them. The lambdas count targets from 0 and the
  // messages from 1, so p[1] belongs to target 2.
  const Case cases[] = {
      {"empty file", [](Bytes& b, auto&) { b.clear(); }, "dataset.dat: not a target database"},
      {"wrong signature", [](Bytes& b, auto&) { b[0] = 'X'; }, "no OVRT signature"},
      {"cut inside the file header", [](Bytes& b, auto&) { b.resize(10); },
       "file header runs past the end of the file"},
      {"file header CRC", [](Bytes& b, auto&) { b[8] ^= 1; }, "file header fails its CRC check"},
      {"newer format version",
       [](Bytes& b, auto&) {
         // The CRC over the first 12 bytes is renewed, otherwise the load would stop at the
         // checksum and never report the version.
         put32(b, 4, 7);
         put32(b, 12, crc32(std::span<const std::uint8_t>(b.data(), 12)));
       },
       "format version 7 is not supported"},
      {"target count beyond the file",
       [](Bytes& b, auto&) {
         put32(b, 8, 1000000);
         put32(b, 12, crc32(std::span<const std::uint8_t>(b.data(), 12)));
       },
       "declares 1000000 targets, more than the file holds"},
      {"cut inside target 2's descriptors",
       [](Bytes& b, auto& p) { b.resize(p[1][Descriptors].start + 40); },
       "dataset.dat: target 2: descriptor block runs past the end of the file"},
      {"cut between two blocks", [](Bytes& b, auto& p) { b.resize(p[1][TrackPoints].start + 2); },
       "dataset.dat: target 2: track-point block runs past the end of the file"},
      {"keypoint length beyond the file",
       [](Bytes& b, auto& p) { put32(b, p[0][Keypoints].start + 4, 0x7FFFFFF0u); },
       "dataset.dat: target 1: keypoint block runs past the end of the file"},
      {"image length one short",
       [](Bytes& b, auto& p) { put32(b, p[0][Image].start + 4, p[0][Image].length - 1); },
       "dataset.dat: target 1: image block fails its CRC check"},
      {"flipped pixel", [](Bytes& b, auto& p) { b[p[1][Image].start + 100] ^= 0x40; },
       "dataset.dat: target 2: image block fails its CRC check"},
      {"flipped descriptor bit",
       [](Bytes& b, auto& p) { b[p[0][Descriptors].start + 8 + 20] ^= 1; },
       "dataset.dat: target 1: descriptor block fails its CRC check"},
      {"blocks out of order",
       [](Bytes& b, auto& p) { std::memcpy(b.data() + p[0][Image].start, "KPTS", 4); },
       "dataset.dat: target 1: expected the image block ('IMGJ'), found 'KPTS'"},
      {"descriptor rows disagree with keypoints",
       [](Bytes& b, auto& p) {
         // The payload of the descriptor block begins with its row count, which no longer matches
         // the number of keypoints.
         put32(b, p[1][Descriptors].start + 8, 3);
         fixCrc(b, p[1][Descriptors]);
       },
       "dataset.dat: target 2: descriptor block has 3 rows for"},
      {"keypoint count disagrees with the block length",
       [](Bytes& b, auto& p) {
         // 0x40000000 is 1073741824, the number expected in the message. At several bytes per
         // keypoint, a size computed from it in 32 bits would overflow.
         put32(b, p[0][Keypoints].start + 8, 0x40000000u);
         fixCrc(b, p[0][Keypoints]);
       },
       "dataset.dat: target 1: keypoint block declares 1073741824 keypoints"},
      {"image size disagrees with the pixels",
       [](Bytes& b, auto& p) {
         b[p[0][Image].start + 8] ^= 0x01;
         fixCrc(b, p[0][Image]);
       },
       "dataset.dat: target 1: image block holds"},
      {"name longer than its block",
       [](Bytes& b, auto& p) {
         // Sets the high byte of the 16-bit name length. The name takes 15 bytes in UTF-8, so
         // 0x000F becomes 0xFF0F, or 65295, far beyond the block.
         b[p[1][Header].start + 9] = 0xFF;
         fixCrc(b, p[1][Header]);
       },
       "dataset.dat: target 2: header block is shorter than its content"},
      {"track point outside the image",
       [](Bytes& b, auto& p) {
         const float far = 1e6f;
         // Offset 12 passes the tag, the length and the point count, which makes this the x of the
         // first track point.
         std::memcpy(b.data() + p[0][TrackPoints].start + 12, &far, 4);
         fixCrc(b, p[0][TrackPoints]);
       },
       "dataset.dat: target 1: track-point block has a point outside the image"},
      {"bytes after the last block", [](Bytes& b, auto&) { b.push_back(0); },
       "dataset.dat: 1 bytes after the last block"},
      {"image that is not a JPEG picture",
       [](Bytes& b, auto& p) {
         b[p[0][Image].start + 12] ^= 0xFF;  // the JPEG start marker
         fixCrc(b, p[0][Image]);
       },
       "dataset.dat: target 1: image block does not hold a greyscale JPEG picture"},
      {"flipped vocabulary bit",
       [](Bytes& b, auto& p) { b[p[1][TrackPoints].start + 12 + p[1][TrackPoints].length + 20] ^= 1; },
       "dataset.dat: vocabulary block fails its CRC check"},
      {"vocabulary word out of range",
       [](Bytes& b, auto& p) {
         // blocks() lists only the blocks of targets, so the vocabulary block is found as the one
         // that starts where the last track-point block ends, 12 bytes plus its payload further
         // on. Its length is read from the file below; the 0 is a placeholder.
         const BlockPlace v{p[1][TrackPoints].start + 12 + p[1][TrackPoints].length, 0};
         std::uint32_t length = 0;
         std::memcpy(&length, b.data() + v.start + 4, 4);
         put32(b, v.start + 8 + length - 4, 0x7FFFFFFFu);  // the last descriptor's word
         fixCrc(b, {v.start, length});
       },
       "dataset.dat: vocabulary block does not fit the targets' features"},
      {"vocabulary missing",
       [](Bytes& b, auto& p) { b.resize(p[1][TrackPoints].start + 12 + p[1][TrackPoints].length); },
       "dataset.dat: the vocabulary block is missing"},
  };
  ASSERT_TRUE(database_->save(folder_.path()));
  const Bytes good = readBytes(folder_ / "dataset.dat");
  // Measured once on the sound file. The offsets fit each case because each damage is done to a
  // new copy of the same bytes.
  const auto places = blocks(good, 2);
  for (const Case& c : cases) {
    // A new copy for each case keeps the damage of one from adding to that of the next.
    Bytes bad = good;
    c.damage(bad, places);
    writeBytes(folder_ / "dataset.dat", bad);
    auto loaded = TargetDatabase::load(folder_ / "dataset.xml");
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_NE(loaded.error().message.find(c.error), std::string::npos)
        << c.what << "\n  gave: " << loaded.error().message;
  }
}

TEST_F(TargetDatabaseTest, NamesTheMissingFile) {
  ASSERT_TRUE(database_->save(folder_.path()));
  std::filesystem::remove(folder_ / "dataset.dat");
  auto loaded = TargetDatabase::load(folder_ / "dataset.xml");
  ASSERT_FALSE(loaded);
  // The message must hold the full path of the absent file, not just its name.
  EXPECT_NE(loaded.error().message.find((folder_ / "dataset.dat").string()), std::string::npos)
      << loaded.error().message;
  // dataset.xml is still there, so a database counts as existing only when its binary file is
  // present too.
  EXPECT_FALSE(TargetDatabase::existsAt(folder_ / "dataset.xml"));
}

// Files written with the CRC code before keep loading only if the CRC stays the standard one.
TEST(Crc32Test, GivesTheStandardCheckValues) {
  const struct {
    std::string text;
    std::uint32_t crc;
  } cases[] = {{"", 0u}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u}};
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.text.data());
    EXPECT_EQ(crc32(std::span<const std::uint8_t>(p, c.text.size())), c.crc) << c.text;
  }
}

}  // namespace
}  // namespace ovrenta
