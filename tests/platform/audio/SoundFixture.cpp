/*
 * Synthesizes a sine tone, encodes it with the encoder the recipe names and muxes it into a
 * container picked from the file name. The order matters: the encoder is opened before its
 * parameters go to the stream, the header is written before any packet, and the encoder is flushed
 * before the trailer. Each block of samples is sent and then drained into the file. The first
 * failing step returns its message, and the smart pointers release what was made so far.
 */
#include "platform/audio/SoundFixture.h"

#include "platform/video/FfmpegMux.h"
#include "platform/videodecode/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace ovrenta::test {

namespace {

// Takes the first sample format of the encoder's that is listed here.
AVSampleFormat sampleFormat(const AVCodec* codec) {
  for (AVSampleFormat want : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16}) {
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == want) return want;
  }
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace

std::string writeSoundFixture(const std::filesystem::path& file, const SoundFixture& recipe) {
  const AVCodec* codec = avcodec_find_encoder_by_name(recipe.encoder.c_str());
  if (codec == nullptr) return "no encoder " + recipe.encoder;
  AVFormatContext* raw = nullptr;
  if (int r = avformat_alloc_output_context2(&raw, nullptr, nullptr, file.c_str()); r < 0)
    return "no container for " + file.string() + ": " + averror(r);
  std::unique_ptr<AVFormatContext, OutputCloser> out(raw);
  ffmpeg::CodecPtr enc(avcodec_alloc_context3(codec));
  AVSampleFormat format = sampleFormat(codec);
  if (format == AV_SAMPLE_FMT_NONE) return "no usable sample format for " + recipe.encoder;
  enc->sample_fmt = format;
  enc->sample_rate = recipe.rate;
  av_channel_layout_default(&enc->ch_layout, recipe.channels);
  enc->time_base = AVRational{1, recipe.rate};
  enc->bit_rate = 128000;
  // Such containers keep the codec's setup data in their own header rather than in the packets,
  // and the encoder reads this flag only while it opens.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(enc.get(), codec, nullptr); r < 0) return "opening: " + averror(r);
  AVStream* stream = avformat_new_stream(out.get(), nullptr);
  if (stream == nullptr) return "no stream";
  avcodec_parameters_from_context(stream->codecpar, enc.get());
  stream->time_base = enc->time_base;
  if (int r = avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE); r < 0)
    return "writing " + file.string() + ": " + averror(r);
  if (int r = avformat_write_header(out.get(), nullptr); r < 0) return "header: " + averror(r);

  ffmpeg::PacketPtr packet(av_packet_alloc());
  auto drain = [&] { return test::drain(enc.get(), out.get(), stream, packet.get()); };
  const auto total = static_cast<std::int64_t>(recipe.seconds * recipe.rate);
  // Encoders that take blocks of any length, PCM among them, report a frame size of 0, so 1024
  // samples are used for them.
  const int block = enc->frame_size > 0 ? enc->frame_size : 1024;
  ffmpeg::FramePtr frame(av_frame_alloc());
  for (std::int64_t at = 0; at < total; at += block) {
    // The last block is cut to what remains: 0.5 s at 44100 Hz is 22050 samples, 21 blocks of 1024
    // and one of 546.
    int n = static_cast<int>(std::min<std::int64_t>(block, total - at));
    frame->format = format;
    frame->sample_rate = recipe.rate;
    frame->nb_samples = n;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (int r = av_frame_get_buffer(frame.get(), 0); r < 0) return "frame: " + averror(r);
    for (int i = 0; i < n; ++i) {
      double t = static_cast<double>(at + i) / recipe.rate;
      double v = recipe.level * std::sin(2 * M_PI * recipe.frequency * t);
      for (int c = 0; c < recipe.channels; ++c) {
        // The two planar formats have one plane per channel, indexed by sample alone. The
        // interleaved one puts all channels in plane 0, so sample 3 of the right side in stereo is
        // at 3 * 2 + 1 = 7.
        if (format == AV_SAMPLE_FMT_FLTP)
          reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(v);
        else if (format == AV_SAMPLE_FMT_S16P)
          reinterpret_cast<std::int16_t*>(frame->data[c])[i] = static_cast<std::int16_t>(v * 32767);
        else
          reinterpret_cast<std::int16_t*>(frame->data[0])[i * recipe.channels + c] =
              static_cast<std::int16_t>(v * 32767);
      }
    }
    // The time base is one sample long, so the index of the block's first sample is its timestamp.
    frame->pts = at;
    if (int r = avcodec_send_frame(enc.get(), frame.get()); r < 0) return "sending: " + averror(r);
    // This drops the buffer and resets the frame's fields, which is why format, rate, count and
    // layout are set again for each block.
    av_frame_unref(frame.get());
    if (auto e = drain(); !e.empty()) return e;
  }
  // A null frame tells the encoder that the input has ended, so the drain after it also gets the
  // packets held back until now.
  avcodec_send_frame(enc.get(), nullptr);
  if (auto e = drain(); !e.empty()) return e;
  if (int r = av_write_trailer(out.get()); r < 0) return "trailer: " + averror(r);
  return {};
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ovrenta::test
