/*
 * Builds small video files for tests, frame by frame, with contents that follow from a recipe, so
 * a reader can work out what each frame should hold. The writer sets up the container, the video
 * encoder and, when the recipe has beeps, a mono sound encoder, and writes the header once both
 * streams are described. It then paints each frame in RGBA, converts it to the encoder's pixel
 * format, encodes it and passes the packets on through the shared drain helper. Sound samples
 * collect in a buffer that is cut into encoder-sized blocks. At the end both encoders are flushed
 * before the trailer is written.
 */
#include "platform/video/VideoFixture.h"

#include "platform/video/FfmpegMux.h"
#include "platform/videodecode/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ovrenta::test {

// The ten colours repeat, so frame 10 looks like frame 0 and a colour identifies a frame only
// within a run of ten.
Rgba fixtureColour(int frame) {
  static constexpr Rgba kColours[] = {
      {230, 30, 30, 255},  {30, 200, 30, 255},   {30, 30, 230, 255},   {230, 230, 30, 255},
      {30, 220, 220, 255}, {220, 30, 220, 255},  {240, 240, 240, 255}, {20, 20, 20, 255},
      {240, 140, 20, 255}, {120, 120, 120, 255},
  };
  return kColours[frame % std::size(kColours)];
}

// Returns an empty string on success and otherwise a message naming the step that failed. A
// failure part way can leave an incomplete file behind.
std::string writeVideoFixture(const std::filesystem::path& file, const VideoFixture& recipe) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.encoder.c_str());
  if (encoder == nullptr) return "no encoder " + recipe.encoder;
  AVPixelFormat format = av_get_pix_fmt(recipe.pixelFormat.c_str());
  if (format == AV_PIX_FMT_NONE) return "no pixel format " + recipe.pixelFormat;

  AVFormatContext* rawOut = nullptr;
  if (int r = avformat_alloc_output_context2(&rawOut, nullptr, nullptr, file.c_str()); r < 0)
    return "no container for " + file.string() + ": " + averror(r);
  // From here the handle owns the context, so every early return below closes the file, if open,
  // and frees the streams.
  std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);
  AVStream* stream = avformat_new_stream(out.get(), nullptr);
  ffmpeg::CodecPtr codec(avcodec_alloc_context3(encoder));
  if (stream == nullptr || !codec) return "out of memory";

  codec->width = recipe.width;
  codec->height = recipe.height;
  codec->pix_fmt = format;
  // One tick is one frame, which is why the frame index can serve directly as the timestamp
  // further down.
  codec->time_base = AVRational{1, recipe.fps};
  codec->framerate = AVRational{recipe.fps, 1};
  codec->gop_size = recipe.fps;
  // Without B-frames, packets leave the encoder in the order the pictures are shown.
  codec->max_b_frames = 0;
  if (recipe.bitRate > 0) {
    codec->bit_rate = recipe.bitRate;
    if (recipe.encoder == "libx264") av_opt_set(codec->priv_data, "preset", "veryfast", 0);
  } else {
    // Close to lossless, so that every frame keeps its colour.
    codec->qmin = 1;
    codec->qmax = 4;
    codec->bit_rate = 4'000'000;
  }
  // These private options must be set before the encoder is opened. No look-ahead means frames are
  // not held back, and libvpx cannot encode transparency while alternate reference frames are on.
  if (recipe.encoder == "libvpx" || recipe.encoder == "libvpx-vp9") {
    av_opt_set(codec->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(codec->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(codec->priv_data, "lag-in-frames", 0, 0);
    av_opt_set_int(codec->priv_data, "auto-alt-ref", 0, 0);
  }
  // Containers with this flag keep the codec's setup data in their own header rather than in the
  // packets, and the encoder has to know that before it opens.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(codec.get(), encoder, nullptr); r < 0)
    return "opening " + recipe.encoder + ": " + averror(r);
  // Copied after opening, because opening is what fills in the codec's setup data.
  if (int r = avcodec_parameters_from_context(stream->codecpar, codec.get()); r < 0)
    return "stream parameters: " + averror(r);
  // Only a request: writing the header may choose another time base, so drain rescales every
  // packet's times.
  stream->time_base = codec->time_base;
  if (recipe.pixelFormat == "yuva420p") av_dict_set(&stream->metadata, "alpha_mode", "1", 0);

  ffmpeg::PacketPtr packet(av_packet_alloc());
  // The soundtrack, encoded in the encoder's blocks (or one a video frame when it takes any).
  constexpr int kSoundRate = 44100;
  AVStream* soundStream = nullptr;
  ffmpeg::CodecPtr sound;
  AVSampleFormat soundFormat = AV_SAMPLE_FMT_S16;
  if (!recipe.beeps.empty()) {
    const AVCodec* soundCodec = avcodec_find_encoder_by_name(recipe.soundEncoder.c_str());
    if (soundCodec == nullptr) return "no sound encoder " + recipe.soundEncoder;
    soundFormat = AV_SAMPLE_FMT_NONE;
    // Signed 16-bit is taken when the encoder offers it, planar float otherwise; the sample loop
    // below can fill only these two. With one channel, planar float also lies wholly in the first
    // plane.
    for (AVSampleFormat want : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP})
      for (const AVSampleFormat* f = soundCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == want && soundFormat == AV_SAMPLE_FMT_NONE) soundFormat = want;
    if (soundFormat == AV_SAMPLE_FMT_NONE) return "no sample format for " + recipe.soundEncoder;
    soundStream = avformat_new_stream(out.get(), nullptr);
    sound.reset(avcodec_alloc_context3(soundCodec));
    if (soundStream == nullptr || !sound) return "no sound stream";
    sound->sample_fmt = soundFormat;
    sound->sample_rate = kSoundRate;
    sound->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    sound->time_base = AVRational{1, kSoundRate};
    sound->bit_rate = 96000;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(sound.get(), soundCodec, nullptr); r < 0)
      return "opening " + recipe.soundEncoder + ": " + averror(r);
    if (int r = avcodec_parameters_from_context(soundStream->codecpar, sound.get()); r < 0)
      return "sound parameters: " + averror(r);
    soundStream->time_base = sound->time_base;
  }
  ffmpeg::FramePtr soundFrame(av_frame_alloc());
  std::vector<float> pending;  // made and not encoded yet
  std::int64_t encoded = 0;    // samples handed to the encoder
  // Encodes whole blocks and keeps the remainder for the next call. At 25 frames a second and a
  // block of 1024, the first 1764 samples give one block and leave 740; the next call has 2504,
  // gives two and leaves 456. A short block goes out only when last is set, since encoders with a
  // fixed block size accept one only at the end.
  auto encodeSound = [&](bool last) -> std::string {
    const std::size_t block =
        sound->frame_size > 0 ? static_cast<std::size_t>(sound->frame_size) : pending.size();
    while (!pending.empty() && (pending.size() >= block || last)) {
      int n = static_cast<int>(std::min(block, pending.size()));
      soundFrame->format = soundFormat;
      soundFrame->sample_rate = kSoundRate;
      soundFrame->nb_samples = n;
      av_channel_layout_copy(&soundFrame->ch_layout, &sound->ch_layout);
      if (int r = av_frame_get_buffer(soundFrame.get(), 0); r < 0) return "sound: " + averror(r);
      for (int i = 0; i < n; ++i) {
        if (soundFormat == AV_SAMPLE_FMT_S16)
          reinterpret_cast<std::int16_t*>(soundFrame->data[0])[i] =
              static_cast<std::int16_t>(pending[static_cast<std::size_t>(i)] * 32767);
        else
          reinterpret_cast<float*>(soundFrame->data[0])[i] = pending[static_cast<std::size_t>(i)];
      }
      pending.erase(pending.begin(), pending.begin() + n);
      // Sound timestamps count samples, matching the time base of one over the sample rate.
      soundFrame->pts = encoded;
      encoded += n;
      if (int r = avcodec_send_frame(sound.get(), soundFrame.get()); r < 0)
        return "encoding sound: " + averror(r);
      // Unreferencing also clears the format, rate and layout, so each pass sets them again and
      // gets a fresh buffer, leaving the encoder any it still holds.
      av_frame_unref(soundFrame.get());
      if (auto e = drain(sound.get(), out.get(), soundStream, packet.get()); !e.empty()) return e;
    }
    return {};
  };
  // Adds the sound lasting as long as video frame k. Calls must go through k in order from 0,
  // because samples are appended and timed by count. At 25 frames a second a beep at frame 5
  // starts at sample 8820, 0.2 seconds in, and lasts a tenth of a second.
  auto writeSound = [&](int k) -> std::string {
    if (!sound) return {};
    int per = kSoundRate / recipe.fps;
    for (int i = 0; i < per; ++i) {
      std::int64_t at = static_cast<std::int64_t>(k) * per + i;
      double t = static_cast<double>(at) / kSoundRate;
      bool beep = false;
      for (int b : recipe.beeps) {
        double start = static_cast<double>(b) / recipe.fps;
        beep = beep || (t >= start && t < start + 0.1);
      }
      pending.push_back(beep ? static_cast<float>(0.5 * std::sin(2 * 3.14159265 * 1000 * t)) : 0);
    }
    return encodeSound(false);
  };

  if (int r = avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE); r < 0)
    return "opening " + file.string() + ": " + averror(r);
  // Packets are stored in the order written instead of being interleaved by time.
  if (recipe.soundLate > 0) out->max_interleave_delta = 1;
  // Both streams must exist by now, and no packet may be written earlier.
  if (int r = avformat_write_header(out.get(), nullptr); r < 0) return "header: " + averror(r);

  ffmpeg::FramePtr frame(av_frame_alloc());
  // Source and target sizes are equal, so this converts only the pixel format.
  ffmpeg::ScalePtr scale(sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGBA, recipe.width,
                                        recipe.height, format, SWS_POINT, nullptr, nullptr,
                                        nullptr));
  if (!frame || !packet || !scale) return "out of memory";
  frame->format = format;
  frame->width = recipe.width;
  frame->height = recipe.height;
  if (int r = av_frame_get_buffer(frame.get(), 0); r < 0) return "frame: " + averror(r);

  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(recipe.width) * recipe.height * 4);
  for (int k = 0; k < recipe.frames; ++k) {
    Rgba colour = fixtureColour(k);
    // A frame where a beep starts is white, so picture and tone mark the same moment.
    if (std::find(recipe.beeps.begin(), recipe.beeps.end(), k) != recipe.beeps.end())
      colour = {255, 255, 255, 255};
    for (int y = 0; y < recipe.height; ++y) {
      for (int x = 0; x < recipe.width; ++x) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * recipe.width + x) * 4];
        for (int c = 0; c < 3; ++c) p[c] = recipe.whiteTop && y < 8 ? 255 : colour[c];
        p[3] = recipe.halfTransparent && x >= recipe.width / 2 ? 128 : 255;
        // A flat colour would need few bits whatever rate was asked, so moving gradients with
        // grain replace the colours, white ones included; alpha stays. The hash wraps and its top
        // five bits give 0 to 31, so a channel reaches at most 199 + 31 = 230 and fits a byte.
        // Pixel (1, 0) of frame 0 has grain 6 and red 2 + 6 = 8.
        if (recipe.bitRate > 0) {
          unsigned grain = (static_cast<unsigned>(x) * 7919u + static_cast<unsigned>(y) * 104729u +
                            static_cast<unsigned>(k) * 15485863u) *
                               2654435761u >>
                           27;
          p[0] = static_cast<std::uint8_t>((x * 2 + k * 5) % 200 + grain);
          p[1] = static_cast<std::uint8_t>((y * 3 + k * 3) % 200 + grain);
          p[2] = static_cast<std::uint8_t>(((x + y) + k * 7) % 200 + grain);
        }
        // Comes last so that it overrides every choice above; colour is cleared along with alpha.
        if (recipe.clearRight && x >= recipe.width / 2) p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
    // The encoder may still hold the previous picture's buffer; painting over it would change a
    // frame not yet encoded.
    if (int r = av_frame_make_writable(frame.get()); r < 0) return "frame: " + averror(r);
    const std::uint8_t* planes[1] = {rgba.data()};
    int strides[1] = {recipe.width * 4};
    sws_scale(scale.get(), planes, strides, 0, recipe.height, frame->data, frame->linesize);
    frame->pts = k;
    if (int r = avcodec_send_frame(codec.get(), frame.get()); r < 0)
      return "encoding frame " + std::to_string(k) + ": " + averror(r);
    if (auto e = drain(codec.get(), out.get(), stream, packet.get()); !e.empty()) return e;
    // Sound stored late comes in runs after the pictures it goes with.
    int run = std::max(recipe.soundLate, 1);
    // With soundLate 5 and 12 frames, sound for frames 0 to 4 follows picture 4, 5 to 9 follows
    // picture 9, and 10 to 11 follows the last. A soundFrames above zero ends the soundtrack
    // early.
    if ((k + 1) % run == 0 || k + 1 == recipe.frames) {
      for (int j = k - k % run; j <= k && (recipe.soundFrames == 0 || j < recipe.soundFrames); ++j)
        if (auto e = writeSound(j); !e.empty()) return e;
    }
  }
  // The leftover samples go first, then a null frame tells the encoder to give up what it still
  // holds.
  if (sound) {
    if (auto e = encodeSound(true); !e.empty()) return e;
    avcodec_send_frame(sound.get(), nullptr);
    if (auto e = drain(sound.get(), out.get(), soundStream, packet.get()); !e.empty()) return e;
  }
  avcodec_send_frame(codec.get(), nullptr);
  if (auto e = drain(codec.get(), out.get(), stream, packet.get()); !e.empty()) return e;
  // Has to follow the last packet of both streams, as it writes out packets still queued for
  // interleaving and completes the container.
  if (int r = av_write_trailer(out.get()); r < 0) return "trailer: " + averror(r);
  return {};
}

}  // namespace ovrenta::test
