// `ovrenta-publish demo-sources`: draws, films and models the demo campaign's sources from one
// photograph, the way a small agency would hand them over: a poster with the photo and lettering,
// a coaster, a video with sound, a transparent video, an animated model, buttons, a promotion.
// The output is committed under assets/demo/content; run this again only to change it.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <numbers>

#include "platform/media/Picture.h"
#include "platform/models/GlbBuilder.h"
#include "platform/text/TextRaster.h"
#include "platform/videodecode/FfmpegHandles.h"
#include "publish/PublishCommand.h"
#include "publish/TargetPicture.h"

namespace ovrenta {

namespace {

// Filled when the command line is parsed. The photo and the output folder have no default because
// their options are required.
struct DemoSourcesOptions {
  std::string photo;
  std::string output;
  std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
};

// Carries no alpha: box() and canvas() paint it opaque, and disc() takes the opacity as an
// argument of its own.
struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kNight{24, 32, 68};
constexpr Rgb kSun{246, 182, 52};
constexpr Rgb kCream{250, 240, 222};
constexpr Rgb kCoffee{92, 52, 30};

// Makes an opaque picture shaded from `top` in the first row to `bottom` in the last. With red
// going from 24 to 60 over 849 rows, row 424 is exactly halfway and gets 42.
Picture canvas(int width, int height, Rgb top, Rgb bottom) {
  Picture p{width, height, PixelBytes(static_cast<std::size_t>(width) * height * 4, 0)};
  for (int y = 0; y < height; ++y) {
    // A picture one row high has no last row to shade towards, and dividing by height - 1 would
    // divide by zero.
    const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
    for (int x = 0; x < width; ++x) {
      // Pixels lie row by row, four bytes each (red, green, blue, alpha) with no padding between
      // rows; the drawing helpers below count on this layout. The cast widens the product before
      // it can overflow an int.
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      px[0] = static_cast<std::uint8_t>(top.r + (bottom.r - top.r) * t);
      px[1] = static_cast<std::uint8_t>(top.g + (bottom.g - top.g) * t);
      px[2] = static_cast<std::uint8_t>(top.b + (bottom.b - top.b) * t);
      px[3] = 255;
    }
  }
  return p;
}

// Lays `source` over `target` at (x, y) with its alpha.
void over(Picture& target, const Picture& source, int x, int y) {
  for (int sy = 0; sy < source.height; ++sy) {
    const int ty = y + sy;
    // Parts that fall outside the target are skipped, so a source may hang over an edge or lie
    // wholly outside, as the summer film's lettering does in its first frame.
    if (ty < 0 || ty >= target.height) continue;
    for (int sx = 0; sx < source.width; ++sx) {
      const int tx = x + sx;
      if (tx < 0 || tx >= target.width) continue;
      const std::uint8_t* s =
          &source.pixels[(static_cast<std::size_t>(sy) * source.width + sx) * 4];
      std::uint8_t* t = &target.pixels[(static_cast<std::size_t>(ty) * target.width + tx) * 4];
      // The source's alpha weighs the two colours: 200 laid over 100 with alpha 128 gives (200 *
      // 128 + 100 * 127) / 255 = 150.
      const int a = s[3];
      for (int c = 0; c < 3; ++c)
        t[c] = static_cast<std::uint8_t>((s[c] * a + t[c] * (255 - a)) / 255);
      // Keeping the larger alpha means an opaque target stays opaque under a translucent source.
      t[3] = static_cast<std::uint8_t>(std::max<int>(t[3], a));
    }
  }
}

// `source` scaled to width x height, each pixel the average of the source pixels it covers.
Picture resized(const Picture& source, int width, int height) {
  // Width and height are scaled separately, so the picture is stretched unless the caller keeps
  // its proportions.
  Picture p{width, height, PixelBytes(static_cast<std::size_t>(width) * height * 4, 0)};
  for (int y = 0; y < height; ++y) {
    const int y0 = y * source.height / height;
    // At least one source row is read even when enlarging. From 600 rows to 360, row 1 averages
    // source rows 1 and 2; from 100 to 200, rows 0 and 1 both read source row 0. The columns work
    // the same way.
    const int y1 = std::max(y0 + 1, (y + 1) * source.height / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * source.width / width;
      const int x1 = std::max(x0 + 1, (x + 1) * source.width / width);
      // An int holds the sum of about 8.4 million bytes of 255, which bounds how many source
      // pixels one result pixel may cover.
      int sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint8_t* s =
              &source.pixels[(static_cast<std::size_t>(sy) * source.width + sx) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += s[c];
        }
      }
      const int n = (y1 - y0) * (x1 - x0);
      std::uint8_t* t = &p.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) t[c] = static_cast<std::uint8_t>(sum[c] / n);
    }
  }
  return p;
}

void disc(Picture& p, double cx, double cy, double radius, Rgb colour, int alpha = 255) {
  // The loops run over the disc's bounding square cut to the picture, so the centre may lie near
  // or beyond an edge.
  for (int y = std::max(0, static_cast<int>(cy - radius));
       y <= std::min(p.height - 1, static_cast<int>(cy + radius)); ++y) {
    for (int x = std::max(0, static_cast<int>(cx - radius));
         x <= std::min(p.width - 1, static_cast<int>(cx + radius)); ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d > radius) continue;
      // Fades the last pixel before the rim so that the edge looks smooth: with radius 40 and full
      // alpha, a pixel 39.25 from the centre gets 0.75 * 255 = 191. Further in, the factor stays
      // at 1.
      const int a = static_cast<int>(alpha * std::min(1.0, radius - d));
      std::uint8_t* t = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
      const Rgb c = colour;
      t[0] = static_cast<std::uint8_t>((c.r * a + t[0] * (255 - a)) / 255);
      t[1] = static_cast<std::uint8_t>((c.g * a + t[1] * (255 - a)) / 255);
      t[2] = static_cast<std::uint8_t>((c.b * a + t[2] * (255 - a)) / 255);
      t[3] = static_cast<std::uint8_t>(std::max<int>(t[3], a));
    }
  }
}

void box(Picture& p, int x, int y, int width, int height, Rgb colour) {
  // Cut to the picture like disc(), but the pixels are replaced, not blended. The right and bottom
  // ends are exclusive: x 24 with width 552 fills columns 24 to 575.
  for (int ty = std::max(0, y); ty < std::min(p.height, y + height); ++ty) {
    for (int tx = std::max(0, x); tx < std::min(p.width, x + width); ++tx) {
      std::uint8_t* t = &p.pixels[(static_cast<std::size_t>(ty) * p.width + tx) * 4];
      t[0] = colour.r;
      t[1] = colour.g;
      t[2] = colour.b;
      t[3] = 255;
    }
  }
}

// Draws lettering with one font. The face is held by a shared pointer, so a copied Painter uses
// the same face.
class Painter {
 public:
  explicit Painter(std::shared_ptr<FontFace> font) : font_(std::move(font)) {}

  // Lettering centred in the box (x, y, width, height).
  void text(Picture& p, std::string_view words, int x, int y, int width, int height, float size,
            Rgb colour) {
    TextStyle style;
    style.pixelSize = size;
    // Rgb counts channels from 0 to 255, while the text style takes them from 0 to 1.
    style.color = Color{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1};
    auto drawn = rasterizeText(*font_, words, width, height, style);
    // The lettering is drawn on a picture the size of the box, so laying that at the box's corner
    // puts the words in place.
    if (drawn) over(p, *drawn, x, y);
  }

 private:
  std::shared_ptr<FontFace> font_;
};

// A moon: a cream disc with a bite of the background taken out of it.
void moon(Picture& p, double cx, double cy, double radius, Rgb background) {
  // The bite is painted over the disc, not cut out, so `background` must match what lies behind
  // the moon or a patch will show. For radius 46 the bite has radius 39.1 and sits 20.7 to the
  // right and 11.5 up.
  disc(p, cx, cy, radius, kCream);
  disc(p, cx + radius * 0.45, cy - radius * 0.25, radius * 0.85, background);
}

Result<void> writePicture(const std::filesystem::path& file, const Picture& picture) {
  // The file's extension picks the encoding: exactly ".png" gives PNG, and any other gives JPEG at
  // quality 88, which drops the alpha.
  auto bytes = file.extension() == ".png" ? encodePng(picture) : encodeJpeg(picture, 88);
  OVRENTA_TRY(bytes);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  // A stream that failed to open is in the failed state too, so this test also reports a folder
  // that does not exist.
  if (!out) return fail(file.string() + ": cannot write");
  std::cout << "wrote " << file.string() << "\n";
  return {};
}

// --- Video -----------------------------------------------------------------------------------

std::string averror(int code) {
  // Starts zeroed and has the size FFmpeg sets for its messages; av_strerror writes a generic text
  // for a code it does not know.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Freeing the context does not close the file it writes to, so the file is closed first. `pb` is
// still null when writeFilm gives up before opening the file.
struct FormatCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using ffmpeg::CodecPtr;

// What writeFilm needs to make one video. The defaults give 45 frames at 15 a second, which is
// three seconds. Designated initializers must name the fields in the order they stand here.
struct Film {
  int width = 320;
  int height = 240;
  int fps = 15;
  int frames = 45;
  std::string encoder = "mpeg4";
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
  bool sound = false;  // a short tune, AAC
  // Called once for each frame, counting up from 0. The picture must measure width x height, since
  // the scaler is set up for that size.
  std::function<Picture(int frame)> draw;
};

Result<void> drain(AVCodecContext* codec, AVFormatContext* out, AVStream* stream) {
  // One packet serves the whole loop: av_interleaved_write_frame takes over its contents and
  // leaves it blank for the next receive.
  ffmpeg::PacketPtr packet(av_packet_alloc());
  while (true) {
    const int r = avcodec_receive_packet(codec, packet.get());
    // Both codes are the normal way out: EAGAIN means the encoder wants more input, and EOF that
    // it has given its last packet after a flush.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
    if (r < 0) return fail("encoding: " + averror(r));
    // The encoder counts in its own time base, but the container may have chosen another for the
    // stream when the header was written. Frame 3 at 1/15 s becomes 200 in a stream that counts
    // milliseconds.
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (int w = av_interleaved_write_frame(out, packet.get()); w < 0) {
      return fail("writing: " + averror(w));
    }
  }
}

Result<CodecPtr> openEncoder(const char* name, AVFormatContext* out,
                             const std::function<void(AVCodecContext*)>& setup) {
  // Encoders are looked up by name because which ones exist depends on how FFmpeg was built; the
  // VP9 one, for instance, comes from a separate library.
  const AVCodec* encoder = avcodec_find_encoder_by_name(name);
  if (encoder == nullptr) return fail(std::string("FFmpeg has no encoder ") + name);
  CodecPtr codec(avcodec_alloc_context3(encoder));
  // Sizes, formats, rates and the time base have to be set before the encoder is opened, so the
  // caller's settings are applied here.
  setup(codec.get());
  // Some containers, MP4 among them, keep the codec's setup data in the file header instead of in
  // the stream. The encoder must know this before it opens.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(codec.get(), encoder, nullptr); r < 0) {
    return fail(std::string("opening ") + name + ": " + averror(r));
  }
  return codec;
}

// C, E, G, high C: a quarter of a second each, softened at both ends.
float tune(double seconds) {
  static constexpr double kNotes[] = {261.63, 329.63, 392.0, 523.25};
  // Counts quarter seconds within the current second: at 0.3 s `beat` is 1.2, which picks note 1
  // (329.63 Hz), a fifth of the way through.
  const double beat = std::fmod(seconds, 1.0) * 4;
  const double note = kNotes[static_cast<int>(beat) % 4];
  const double within = beat - std::floor(beat);
  // Rises over the first twentieth of the note (12.5 ms) and then falls in a straight line to
  // zero, so the change of pitch makes no click. At 0.3 s it is 0.8, and the loudest sample there
  // is 0.24.
  const double envelope = std::min(1.0, within * 20) * (1 - within);
  return static_cast<float>(0.3 * envelope * std::sin(2 * std::numbers::pi * note * seconds));
}

Result<void> writeFilm(const std::filesystem::path& file, const Film& film) {
  AVFormatContext* raw = nullptr;
  // FFmpeg picks the container from the file name's extension, so ".mp4" and ".webm" are enough to
  // tell the two films apart.
  if (int r = avformat_alloc_output_context2(&raw, nullptr, nullptr, file.c_str()); r < 0) {
    return fail(file.string() + ": no container: " + averror(r));
  }
  // Owned from here on, so each early return below closes and frees the container.
  std::unique_ptr<AVFormatContext, FormatCloser> out(raw);
  auto video = openEncoder(film.encoder.c_str(), out.get(), [&](AVCodecContext* c) {
    c->width = film.width;
    c->height = film.height;
    c->pix_fmt = film.format;
    // One tick is one frame, so a frame's number can serve as its timestamp. The sound does the
    // same with one tick for each sample.
    c->time_base = AVRational{1, film.fps};
    c->framerate = AVRational{film.fps, 1};
    // Asks for a key frame at least once a second, which keeps seeking quick. Without B-frames,
    // packets leave the encoder in the order they are shown.
    c->gop_size = film.fps;
    c->max_b_frames = 0;
    c->bit_rate = 600'000;
    // These options belong to the libvpx encoders alone. Alternate reference frames are turned off
    // because libvpx cannot encode transparency with them.
    if (film.encoder.starts_with("libvpx")) {
      av_opt_set(c->priv_data, "deadline", "good", 0);
      av_opt_set_int(c->priv_data, "cpu-used", 4, 0);
      av_opt_set_int(c->priv_data, "auto-alt-ref", 0, 0);
    }
  });
  OVRENTA_TRY(video);
  AVStream* videoStream = avformat_new_stream(out.get(), nullptr);
  // Copied after the encoder is opened, because opening fills in the setup data that the
  // container's header needs.
  avcodec_parameters_from_context(videoStream->codecpar, video->get());
  videoStream->time_base = (*video)->time_base;
  // Marks the track as having alpha, which VP9 in WebM stores beside the colour picture; a player
  // that looks for the mark would otherwise show the film as opaque.
  if (film.format == AV_PIX_FMT_YUVA420P) av_dict_set(&videoStream->metadata, "alpha_mode", "1", 0);

  // Stays empty for a silent film, and the steps below test it to decide whether there is sound to
  // make.
  CodecPtr audio;
  AVStream* audioStream = nullptr;
  if (film.sound) {
    auto opened = openEncoder("aac", out.get(), [](AVCodecContext* c) {
      c->sample_fmt = AV_SAMPLE_FMT_FLTP;
      c->sample_rate = 44100;
      av_channel_layout_default(&c->ch_layout, 1);
      c->bit_rate = 64'000;
      c->time_base = AVRational{1, 44100};
    });
    OVRENTA_TRY(opened);
    audio = std::move(*opened);
    audioStream = avformat_new_stream(out.get(), nullptr);
    avcodec_parameters_from_context(audioStream->codecpar, audio.get());
    audioStream->time_base = audio->time_base;
  }

  // Opened only once the encoders are ready, so a missing encoder does not leave an empty file
  // behind or wipe an older one.
  if (int r = avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE); r < 0) {
    return fail(file.string() + ": " + averror(r));
  }
  // The streams must be complete by now. This call may change their time bases, which is why
  // drain() reads them from the stream for each packet.
  if (int r = avformat_write_header(out.get(), nullptr); r < 0) {
    return fail(file.string() + ": header: " + averror(r));
  }
  ffmpeg::FramePtr frame(av_frame_alloc());
  // The format and size tell av_frame_get_buffer how much to allocate, so they are set before it
  // is called. The same frame is then refilled for each picture.
  frame->format = film.format;
  frame->width = film.width;
  frame->height = film.height;
  av_frame_get_buffer(frame.get(), 0);
  // Both sizes are the same, so this only turns RGBA into the encoder's pixel format; with
  // YUVA420P the alpha is carried along.
  ffmpeg::ScalePtr scale(sws_getContext(film.width, film.height, AV_PIX_FMT_RGBA, film.width,
                                        film.height, film.format, SWS_BILINEAR, nullptr, nullptr,
                                        nullptr));
  ffmpeg::FramePtr samples;
  std::int64_t sample = 0;
  if (audio) {
    samples.reset(av_frame_alloc());
    samples->format = AV_SAMPLE_FMT_FLTP;
    samples->sample_rate = 44100;
    // The AAC encoder takes blocks of a fixed number of samples, and that number is known only
    // after it has been opened.
    samples->nb_samples = audio->frame_size;
    av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
    av_frame_get_buffer(samples.get(), 0);
  }
  for (int k = 0; k < film.frames; ++k) {
    const Picture picture = film.draw(k);
    // The encoder may still hold the previous frame's data; this gives the frame a buffer of its
    // own in that case, so that data is not overwritten.
    av_frame_make_writable(frame.get());
    const std::uint8_t* planes[1] = {picture.pixels.data()};
    const int strides[1] = {picture.width * 4};
    sws_scale(scale.get(), planes, strides, 0, film.height, frame->data, frame->linesize);
    frame->pts = k;
    if (int r = avcodec_send_frame(video->get(), frame.get()); r < 0) {
      return fail("encoding frame: " + averror(r));
    }
    if (auto d = drain(video->get(), out.get(), videoStream); !d) return d;
    // Sound up to the end of this frame.
    while (audio && sample < static_cast<std::int64_t>(k + 1) * 44100 / film.fps) {
      av_frame_make_writable(samples.get());
      auto* data = reinterpret_cast<float*>(samples->data[0]);
      // Time is counted from the start of the film, not of the block, so the wave runs on without
      // a break from one block to the next. Mono planar sound has a single plane, data[0].
      for (int i = 0; i < samples->nb_samples; ++i) data[i] = tune((sample + i) / 44100.0);
      samples->pts = sample;
      // Moves on by whole blocks, so the sound may run a little ahead of the picture. At 15 frames
      // a second and 1024 samples a block, frame 0 needs 2940 samples and gets three blocks, 3072.
      sample += samples->nb_samples;
      if (int r = avcodec_send_frame(audio.get(), samples.get()); r < 0) {
        return fail("encoding sound: " + averror(r));
      }
      if (auto d = drain(audio.get(), out.get(), audioStream); !d) return d;
    }
  }
  // A null frame tells the encoder that no more input follows, so the drain after it also collects
  // the packets still held back.
  avcodec_send_frame(video->get(), nullptr);
  if (auto d = drain(video->get(), out.get(), videoStream); !d) return d;
  if (audio) {
    avcodec_send_frame(audio.get(), nullptr);
    if (auto d = drain(audio.get(), out.get(), audioStream); !d) return d;
  }
  // Comes after both encoders are emptied: it writes what is known only at the end, such as the
  // index without which an MP4 cannot be played.
  if (int r = av_write_trailer(out.get()); r < 0) return fail("trailer: " + averror(r));
  std::cout << "wrote " << file.string() << "\n";
  return {};
}

// --- The campaign ----------------------------------------------------------------------------

// --- Model -----------------------------------------------------------------------------------

using Vec3f = std::array<float, 3>;

// The result stands at right angles to both, pointing at a viewer who sees the turn from a to b as
// counter-clockwise. Its length is twice the area of the triangle they span, which addTriangle
// uses.
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3f minus(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float dot(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Adds the triangle (a, b, c) of `mesh` wound counter-clockwise seen from the side its normals
// face, so that a one-sided material shows it from there; a triangle of no area is left out.
void addTriangle(GlbMeshData& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const auto& p = mesh.positions;
  const Vec3f face = cross(minus(p[b], p[a]), minus(p[c], p[a]));
  // Drops triangles whose corners coincide, as happens in lathe() where the profile touches the
  // axis and a whole ring shrinks to one point.
  if (dot(face, face) < 1e-12f) return;
  const Vec3f& n = mesh.normals[a];
  const Vec3f& m = mesh.normals[b];
  const Vec3f& o = mesh.normals[c];
  const Vec3f normal{n[0] + m[0] + o[0], n[1] + m[1] + o[1], n[2] + m[2] + o[2]};
  // The corners' summed normals say which side is the outside. If the winding faces the other way,
  // swapping two corners turns it round, so callers need not care about the order.
  if (dot(face, normal) < 0) std::swap(b, c);
  mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

// A grid of rings x segments vertices from `at(ring, segment, normal)` returning the position,
// closed round the segments, wound towards the normals.
GlbMeshData sweep(int rings, int segments,
                  const std::function<Vec3f(int ring, int segment, Vec3f& normal)>& at) {
  GlbMeshData mesh;
  for (int r = 0; r < rings; ++r) {
    // The first column is repeated at the end, at the same position but with u = 1. Without it the
    // last segment would run from nearly 1 back to 0 and squeeze the whole texture in reverse.
    for (int k = 0; k <= segments; ++k) {
      Vec3f normal{};
      mesh.positions.push_back(at(r, k % segments, normal));
      mesh.normals.push_back(normal);
      // Divides by rings - 1, so a sweep needs at least two rings. `normal` has been filled by the
      // call to `at` above.
      mesh.uvs.push_back({static_cast<float>(k) / segments, static_cast<float>(r) / (rings - 1)});
    }
  }
  const auto row = static_cast<std::uint32_t>(segments + 1);
  for (std::uint32_t r = 0; r + 1 < static_cast<std::uint32_t>(rings); ++r) {
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(segments); ++k) {
      // The four corners of one cell, split into two triangles along a-d. With 48 segments a row
      // has 49 vertices, so the first cell is 0, 1, 49, 50.
      const std::uint32_t a = r * row + k, b = a + 1, c = a + row, d = c + 1;
      addTriangle(mesh, a, b, d);
      addTriangle(mesh, a, d, c);
    }
  }
  return mesh;
}

// The surface swept by turning `profile` ((radius, height) points) round the Y axis; the
// surface faces right of the way the profile runs (outwards when it climbs). Corners sharper
// than about 35 degrees stay sharp.
GlbMeshData lathe(const std::vector<std::array<float, 2>>& profile) {
  constexpr int kSegments = 48;
  std::vector<std::array<float, 2>> normals;  // of each stretch, in (radius, height)
  for (std::size_t i = 0; i + 1 < profile.size(); ++i) {
    // Turns the stretch's direction a quarter to the right. From (0.52, 0.1) to (0.56, 0.5) this
    // gives about (0.995, -0.1), facing outwards. Neighbouring points must differ, or the length
    // is zero.
    const float dr = profile[i + 1][0] - profile[i][0], dy = profile[i + 1][1] - profile[i][1];
    const float length = std::hypot(dr, dy);
    normals.push_back({dy / length, -dr / length});
  }
  // Each stretch is two rings of its own, its ends' normals shared with a neighbour that turns
  // gently.
  auto endNormal = [&normals](std::size_t stretch, std::size_t neighbour) {
    const auto& a = normals[stretch];
    // The first stretch asks for neighbour i - 1, which wraps round to a huge number, and the last
    // asks for one past the end. This test catches both and keeps the stretch's own normal.
    if (neighbour >= normals.size()) return a;
    const auto& b = normals[neighbour];
    // The dot product of unit vectors is the cosine of the angle between them. The cup's flat
    // base, (0, -1), and the next stretch, about (0.76, -0.65), give 0.65, so that edge stays
    // sharp; the stretch after it gives 0.96 and is blended.
    if (a[0] * b[0] + a[1] * b[1] < 0.82f) return a;
    const float x = a[0] + b[0], y = a[1] + b[1], length = std::hypot(x, y);
    return std::array<float, 2>{x / length, y / length};
  };
  GlbMeshData mesh;
  for (std::size_t i = 0; i < normals.size(); ++i) {
    // A separate pair of rings for each stretch lets one profile point carry two different
    // normals, which a sharp corner needs.
    const auto piece = sweep(2, kSegments, [&](int ring, int segment, Vec3f& normal) {
      const auto& p = profile[i + static_cast<std::size_t>(ring)];
      const auto n = ring == 0 ? endNormal(i, i - 1) : endNormal(i, i + 1);
      const float angle = 2 * std::numbers::pi_v<float> * segment / kSegments;
      const float c = std::cos(angle), s = std::sin(angle);
      normal = {n[0] * c, n[1], n[0] * s};
      return Vec3f{p[0] * c, p[1], p[0] * s};
    });
    // Each piece numbers its vertices from 0, so its indices are shifted by what is already there.
    // A piece has 2 * 49 = 98 vertices, so the second starts at 98.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), piece.positions.begin(), piece.positions.end());
    mesh.normals.insert(mesh.normals.end(), piece.normals.begin(), piece.normals.end());
    mesh.uvs.insert(mesh.uvs.end(), piece.uvs.begin(), piece.uvs.end());
    for (std::uint32_t index : piece.indices) mesh.indices.push_back(base + index);
  }
  return mesh;
}

// A cup's handle: a tube bent round most of a circle on the +X side, its ends in the wall.
GlbMeshData handle() {
  constexpr int kAlong = 24, kAround = 16;
  constexpr float kCentreX = 0.56f, kCentreY = 0.08f, kBend = 0.25f, kTube = 0.06f;
  // The tube's centre line runs 115 degrees to either side of +X, 230 in all, which leaves the gap
  // facing the cup.
  constexpr float kReach = 115 * std::numbers::pi_v<float> / 180;
  return sweep(kAlong + 1, kAround, [](int ring, int segment, Vec3f& normal) {
    const float along = -kReach + 2 * kReach * ring / kAlong;
    const float around = 2 * std::numbers::pi_v<float> * segment / kAround;
    const float c = std::cos(along), s = std::sin(along);
    // Mixes the direction away from the bend's centre with Z, giving a vector of length 1 that is
    // both the normal and, times kTube, the offset from the centre line. Halfway along, the
    // outermost point is at x = 0.56 + 0.25 + 0.06 = 0.87.
    normal = {std::cos(around) * c, std::cos(around) * s, std::sin(around)};
    return Vec3f{kCentreX + kBend * c + kTube * normal[0], kCentreY + kBend * s + kTube * normal[1],
                 kTube * normal[2]};
  });
}

// Two 1 x 1 screens crossed on the Y axis, each with a face to either side, the picture upright
// on every face.
GlbMeshData crossedScreens() {
  GlbMeshData mesh;
  const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  // Opposite faces share their positions but not their vertices, since each needs its own normal
  // and its own left and right. That makes 16 vertices and 8 triangles.
  for (const Vec3f facing : {Vec3f{0, 0, 1}, Vec3f{0, 0, -1}, Vec3f{1, 0, 0}, Vec3f{-1, 0, 0}}) {
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (const auto& c : corners) {
      // Across the face, left to right as seen from the side it faces.
      const float across = facing[2] != 0 ? c[0] * facing[2] : -c[0] * facing[0];
      mesh.positions.push_back(facing[2] != 0 ? Vec3f{across, c[1], 0} : Vec3f{0, c[1], across});
      mesh.normals.push_back(facing);
      // Texture coordinates in glTF start at the top left, so v runs against the height: the lower
      // corners get 1 and the upper ones 0.
      mesh.uvs.push_back({c[0] + 0.5f, 0.5f - c[1]});
    }
    addTriangle(mesh, base, base + 1, base + 2);
    addTriangle(mesh, base, base + 2, base + 3);
  }
  return mesh;
}

// Writes the sources in steps that share the photo, the painter and the folder but nothing they
// produce, so their order does not affect the files.
class DemoSources {
 public:
  DemoSources(Picture photo, Painter painter, std::filesystem::path folder)
      : photo_(std::move(photo)), paint_(std::move(painter)), folder_(std::move(folder)) {}

  Result<void> writeAll() {
    // A new step must be listed here to run. The first failure ends the run, and the files written
    // before it stay in the folder.
    for (auto step : {&DemoSources::poster, &DemoSources::coaster, &DemoSources::pictures,
                      &DemoSources::films, &DemoSources::model}) {
      if (auto done = (this->*step)(); !done) return done;
    }
    return {};
  }

 private:
  // The printed A4 poster: the photo, the café's name, the offer. Lettering and the photo's
  // wood grain give the tracker its corners.
  Result<void> poster() {
    // 600 x 849 keeps A4's proportions, 1 to 1.414. Later calls paint over earlier ones, so the
    // order of the lines is the order of the layers.
    Picture p = canvas(600, 849, kNight, {60, 40, 90});
    moon(p, 530, 80, 46, kNight);
    paint_.text(p, "CAFÉ LUNA", 20, 30, 440, 90, 64, kCream);
    paint_.text(p, "desde 1987", 30, 112, 440, 36, 26, kSun);
    // The frame round the photo: 6 pixels larger on each side than the 540 x 360 picture laid on
    // it next.
    box(p, 24, 170, 552, 372, kCream);
    over(p, resized(photo_, 540, 360), 30, 176);
    paint_.text(p, "VERANO", 20, 560, 560, 90, 80, kSun);
    paint_.text(p, "2 × 1 en cafés fríos", 20, 650, 560, 56, 38, kCream);
    box(p, 60, 724, 480, 4, kSun);
    paint_.text(p, "Apunta la cámara al cartel", 20, 740, 560, 44, 26, kCream);
    paint_.text(p, "C/ Mayor 12 · abierto de 8 a 22", 20, 786, 560, 40, 22, {190, 190, 220});
    return writePicture(folder_ / "poster.jpg", p);
  }

  // A 10 cm coaster: the moon, a cup from the photo, the name round it.
  Result<void> coaster() {
    Picture p = canvas(500, 500, kSun, {226, 120, 40});
    // The dark disc goes down before the moon, whose bite is painted in the same colour and so
    // disappears into it.
    disc(p, 250, 250, 236, kNight);
    moon(p, 250, 175, 68, kNight);
    Picture cup = resized(photo_, 300, 200);
    over(p, cup, 100, 240);
    paint_.text(p, "LUNA", 60, 40, 380, 70, 56, kSun);
    paint_.text(p, "café · té · zumos", 60, 436, 380, 40, 26, kCream);
    return writePicture(folder_ / "posavasos.jpg", p);
  }

  Result<void> pictures() {
    // Client, campaigns, buttons, promotion.
    Picture client = canvas(640, 360, kNight, {60, 40, 90});
    over(client, resized(photo_, 420, 280), 200, 40);
    moon(client, 110, 110, 60, kNight);
    paint_.text(client, "CAFÉ LUNA", 20, 220, 200, 60, 30, kCream);
    if (auto done = writePicture(folder_ / "luna.jpg", client); !done) return done;

    Picture logo = canvas(256, 256, kNight, kNight);
    moon(logo, 128, 110, 70, kNight);
    paint_.text(logo, "LUNA", 0, 180, 256, 60, 44, kSun);
    if (auto done = writePicture(folder_ / "luna-logo.png", logo); !done) return done;

    for (auto [name, title, top] : {std::tuple{"verano", "Verano", kSun},
                                    std::tuple{"invierno", "Invierno", Rgb{120, 160, 220}}}) {
      Picture cover = canvas(640, 360, top, kNight);
      over(cover, resized(photo_, 300, 200), 320, 100);
      paint_.text(cover, title, 20, 120, 300, 120, 64, kCream);
      if (auto d = writePicture(folder_ / (std::string(name) + ".jpg"), cover); !d) return d;
      // Made from the finished cover, so the lettering shrinks with it; at half the size, each
      // pixel is the average of a 2 x 2 block.
      if (auto d =
              writePicture(folder_ / (std::string(name) + "-thumb.jpg"), resized(cover, 320, 180));
          !d) {
        return d;
      }
    }
    // Winter's card and its picture, and the bookshop: printed targets of their own.
    Picture winter = makeTargetPicture(600, 424, 31);
    // A plain band across the middle, with 150 rows left above and below, gives the lettering an
    // even background.
    box(winter, 0, 150, 600, 124, kNight);
    paint_.text(winter, "INVIERNO · chocolate caliente", 0, 150, 600, 124, 36, kCream);
    if (auto d = writePicture(folder_ / "invierno-tarjeta.jpg", winter); !d) return d;
    Picture menu = canvas(600, 424, kCream, kSun);
    over(menu, resized(photo_, 300, 200), 280, 112);
    paint_.text(menu, "Chocolate\ncon churros\n3,50 €", 20, 60, 260, 300, 40, kCoffee);
    if (auto d = writePicture(folder_ / "invierno-carta.jpg", menu); !d) return d;

    Picture norte = canvas(640, 360, {30, 90, 60}, {10, 40, 30});
    paint_.text(norte, "LIBRERÍA NORTE", 0, 120, 640, 120, 52, kCream);
    if (auto d = writePicture(folder_ / "norte.jpg", norte); !d) return d;
    Picture norteLogo = canvas(256, 256, {30, 90, 60}, {30, 90, 60});
    paint_.text(norteLogo, "N", 0, 0, 256, 256, 180, kCream);
    if (auto d = writePicture(folder_ / "norte-logo.png", norteLogo); !d) return d;
    Picture reading = makeTargetPicture(600, 424, 41);
    box(reading, 0, 150, 600, 124, {30, 90, 60});
    paint_.text(reading, "LECTURA DE VERANO", 0, 150, 600, 124, 44, kCream);
    if (auto d = writePicture(folder_ / "lectura-cartel.jpg", reading); !d) return d;
    // The size is unchanged here, so each pixel averages just itself and the cover equals the
    // client's picture before encoding.
    if (auto d = writePicture(folder_ / "lectura.jpg", resized(norte, 640, 360)); !d) return d;
    if (auto d = writePicture(folder_ / "lectura-thumb.jpg", resized(norte, 320, 180)); !d) {
      return d;
    }
    Picture books = canvas(600, 424, kCream, {200, 220, 200});
    paint_.text(books, "Tres libros,\nun precio", 0, 0, 600, 424, 56, {30, 90, 60});
    if (auto d = writePicture(folder_ / "lectura-oferta.jpg", books); !d) return d;

    for (auto [name, label, colour] :
         {std::tuple{"web", "WEB", kSun}, std::tuple{"carta", "CARTA", Rgb{120, 200, 140}}}) {
      // Opaque right into the corners, so the button is a coloured disc on a dark square and not a
      // round cut-out.
      Picture button = canvas(128, 128, kNight, kNight);
      disc(button, 64, 64, 60, colour);
      paint_.text(button, label, 0, 0, 128, 128, 28, kNight);
      if (auto d = writePicture(folder_ / (std::string(name) + ".png"), button); !d) return d;
    }

    Picture promo = canvas(720, 1280, kNight, {60, 40, 90});
    moon(promo, 600, 150, 90, kNight);
    paint_.text(promo, "CAFÉ LUNA", 40, 60, 520, 120, 72, kCream);
    over(promo, resized(photo_, 660, 440), 30, 260);
    paint_.text(promo, "2 × 1", 0, 740, 720, 200, 180, kSun);
    paint_.text(promo, "en cafés fríos todo el verano", 40, 960, 640, 80, 38, kCream);
    paint_.text(promo, "Toca para ver la campaña", 40, 1100, 640, 60, 30, {190, 190, 220});
    return writePicture(folder_ / "promo-verano.jpg", promo);
  }

  Result<void> films() {
    // Summer: the sun rises over the photo while the offer scrolls in; three seconds with a tune.
    Film summer{.draw = [this](int k) {
      Picture p = canvas(320, 240, {40, 60, 120}, kSun);
      // Climbs 3 pixels a frame, from y = 230 to 98 in frame 44. The photo is drawn afterwards, so
      // the sun comes up from behind it.
      disc(p, 160, 230 - k * 3.0, 40, {255, 220, 90});
      over(p, resized(photo_, 180, 120), 70, 110);
      // The box starts just past the right edge and moves 10 pixels left each frame. It reaches
      // the left edge in frame 32 and then begins to slide out.
      const int x = 320 - k * 10;
      paint_.text(p, "2 × 1", x, 10, 200, 60, 44, kCream);
      return p;
    }};
    summer.sound = true;
    if (auto d = writeFilm(folder_ / "verano.mp4", summer); !d) return d;
    // Steam: translucent puffs rising from nothing, for the top of the cup.
    Film steam{.width = 128,
               .height = 128,
               .frames = 30,
               .encoder = "libvpx-vp9",
               .format = AV_PIX_FMT_YUVA420P,
               .draw = [](int k) {
                 // Zeroes in all four channels make the frame start fully transparent, unlike
                 // canvas(), which is opaque.
                 Picture p{128, 128, PixelBytes(128 * 128 * 4, 0)};
                 for (int puff = 0; puff < 4; ++puff) {
                   // A puff's age from 0 to 1, with the four a quarter apart. Thirty frames add
                   // exactly 1, so frame 30 would equal frame 0 and the film loops without a jump.
                   const double t = std::fmod(k / 30.0 + puff / 4.0, 1.0);
                   const double x = 64 + 18 * std::sin(t * 6 + puff);
                   // Puffs rise, widen and fade with age. Puff 1 in frame 15 has t = 0.75, so it
                   // is at y = 37.5 with radius 22 and alpha 50.
                   disc(p, x, 120 - t * 110, 10 + t * 16, {255, 255, 255},
                        static_cast<int>(200 * (1 - t)));
                 }
                 return p;
               }};
    return writeFilm(folder_ / "vapor.webm", steam);
  }

  // A cup on its saucer that bobs: the outside in the café's yellow, glazed cream inside and on
  // the saucer, coffee a little below the rim, a handle on the right. Its top is the part
  // "vapor", two crossed screens where the steam plays, so it shows from every side.
  Result<void> model() {
    // Built from the parts up: meshes take the numbers of materials, nodes those of meshes and of
    // their parent, and the animation that of its node.
    GlbBuilder model;
    const int glaze = model.addMaterial("esmalte", {0.96f, 0.7f, 0.2f, 1});
    const int white = model.addMaterial("loza", {0.96f, 0.94f, 0.9f, 1});
    const int brown = model.addMaterial("cafe", {0.3f, 0.16f, 0.08f, 1});
    const int clear = model.addMaterial("vapor", {1, 1, 1, 0.2f});
    // Profiles as (radius, height) from the axis outwards and up, in the cup's unit box.
    const int body = model.addMesh("taza",
                                   lathe({{0, -0.49f},
                                          {0.3f, -0.49f},
                                          {0.36f, -0.42f},
                                          {0.45f, -0.22f},
                                          {0.52f, 0.1f},
                                          {0.56f, 0.5f},
                                          {0.58f, 0.54f}}),
                                   glaze);
    // Starts where the outside ends, at (0.58, 0.54), so the rim has no gap. Running downwards
    // turns the surface to face the axis, which makes it the inside of the cup.
    model.addPrimitive(
        body, lathe({{0.58f, 0.54f}, {0.55f, 0.56f}, {0.52f, 0.5f}, {0.48f, 0.2f}, {0.46f, 0.08f}}),
        white);
    model.addPrimitive(body, handle(), glaze);
    // Runs from the wall to the axis so that the surface faces up; the other way round it would
    // face down and not be seen from above. The inner wall's radius at this height is about 0.493,
    // so 0.49 just fits.
    model.addPrimitive(body, lathe({{0.49f, 0.3f}, {0, 0.3f}}), brown);
    // Goes out along the underside and comes back along the top, so the one profile gives faces
    // both below and above.
    const int saucer = model.addMesh("plato",
                                     lathe({{0, -0.58f},
                                            {0.5f, -0.58f},
                                            {0.88f, -0.5f},
                                            {1.0f, -0.44f},
                                            {0.98f, -0.47f},
                                            {0.8f, -0.5f},
                                            {0, -0.5f}}),
                                     white);
    const int screen = model.addMesh("vapor", crossedScreens(), clear);
    // The scale of 4 and the height belong to the cup; the saucer and the screens are its
    // children, so they are sized with it and bob with it.
    const int cup = model.addNode("taza", -1, {0, 2.5f, 0}, {0, 0, 0, 1}, {4, 4, 4}, body);
    model.addNode("plato", cup, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, saucer);
    // The screens cross at 45 degrees to the front, so that a camera swinging round in front
    // sees neither edge-on.
    const float eighth = std::numbers::pi_v<float> / 8;
    // One unit high and stretched by 1.2 about 1.15, the screens reach from 0.55 to 1.75 in the
    // cup's units, starting at about the height of the rim.
    model.addNode("vapor", cup, {0, 1.15f, 0}, {0, std::sin(eighth), 0, std::cos(eighth)},
                  {1, 1.2f, 1}, screen);
    // The first and last keys equal the node's own position, so the two-second bob repeats without
    // a jump. Between them the cup rises by 0.6.
    model.addTranslationAnimation("flota", cup, {0, 1, 2},
                                  {{0, 2.5f, 0}, {0, 3.1f, 0}, {0, 2.5f, 0}});
    const auto bytes = model.build();
    std::ofstream out(folder_ / "taza.glb", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail((folder_ / "taza.glb").string() + ": cannot write");
    std::cout << "wrote " << (folder_ / "taza.glb").string() << "\n";
    return {};
  }

  // Kept at its full size; each step takes a scaled copy, so none of them works from an already
  // reduced picture.
  Picture photo_;
  Painter paint_;
  std::filesystem::path folder_;
};

int runDemoSources(const DemoSourcesOptions& options) {
  auto photo = loadPicture(options.photo);
  auto font = FontFace::load(options.font);
  if (!photo || !font) {
    // If both the photo and the font failed to load, the photo's error is the one shown.
    std::cerr << "ovrenta-publish: " << (photo ? font.error().message : photo.error().message)
              << "\n";
    return 1;
  }
  // With an error code the call does not throw. A folder that could not be made shows up when the
  // first picture cannot be written.
  std::error_code error;
  std::filesystem::create_directories(options.output, error);
  DemoSources sources(std::move(*photo), Painter(*font), options.output);
  if (auto done = sources.writeAll(); !done) {
    std::cerr << "ovrenta-publish: " << done.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

PublishCommand addDemoSourcesCommand(CLI::App& app) {
  // Parsing fills the options after this function has returned, so they live on the heap, and the
  // copy of the pointer in the returned function keeps them alive until the command runs.
  auto options = std::make_shared<DemoSourcesOptions>();
  auto* command =
      app.add_subcommand("demo-sources", "draw, film and model the demo campaign's sources");
  command->add_option("--photo", options->photo, "the photograph the campaign is made around")
      ->required();
  command->add_option("-o,--output", options->output, "folder to write the sources into")
      ->required();
  command->add_option("--font", options->font, "the lettering's font")->capture_default_str();
  return {command, [options] { return runDemoSources(*options); }};
}

}  // namespace ovrenta
