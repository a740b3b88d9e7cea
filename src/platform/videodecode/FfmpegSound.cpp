/*
 * Turns compressed audio into interleaved stereo floats at kSoundRate, either packet by packet for
 * one stream of an input the caller reads, or a whole file or byte buffer at once. The stream
 * object keeps a decoder, a resampler and one reused frame between calls; open() must succeed
 * before decode() or flush(), which use them unchecked. The two whole-sound functions differ in
 * how they open their input, by path or through a reader over memory. Both then pass it to
 * decodeWhole(), which feeds its packets to a stream object and joins the resulting chunks.
 */
#include "platform/videodecode/FfmpegSound.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <system_error>

namespace ovrenta {

namespace {

// A sound file is outside input: ten minutes is more than any content plays.
constexpr double kMaxSoundSeconds = 600;

}  // namespace

Result<void> FfmpegSoundStream::open(AVFormatContext& format, int stream, std::string name) {
  name_ = std::move(name);
  stream_ = stream;
  AVStream* s = format.streams[stream];
  timeBase_ = s->time_base;
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  if (codec == nullptr)
    return fail(name_ + ": no decoder for sound in " + avcodec_get_name(s->codecpar->codec_id));
  codec_.reset(avcodec_alloc_context3(codec));
  // frame_ is allocated when the object is constructed, so a failure there first shows up here.
  if (!codec_ || !frame_) return fail(name_ + ": out of memory");
  if (int r = avcodec_parameters_to_context(codec_.get(), s->codecpar); r < 0)
    return fail(name_ + ": sound parameters: " + ffmpeg::averror(r));
  codec_->pkt_timebase = s->time_base;
  if (int r = avcodec_open2(codec_.get(), codec, nullptr); r < 0)
    return fail(name_ + ": the " + codec->name + " decoder cannot be opened (" +
                ffmpeg::averror(r) + ")");
  // Checked after opening, since a decoder may fill in these values only then; the resampler set
  // up below needs both.
  if (codec_->ch_layout.nb_channels <= 0 || codec_->sample_rate <= 0)
    return fail(name_ + ": the sound has no channels or rate");
  // Mono stays mono through the resampler and goes to both sides at its own level afterwards;
  // the resampler would take it for a centre channel, 3 dB down on each side.
  mono_ = codec_->ch_layout.nb_channels == 1;
  // The output format is packed float, so decode() can hand the resampler a single output pointer
  // for both layouts.
  AVChannelLayout layout =
      mono_ ? AVChannelLayout(AV_CHANNEL_LAYOUT_MONO) : AVChannelLayout(AV_CHANNEL_LAYOUT_STEREO);
  SwrContext* raw = nullptr;
  int r = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, kSoundRate, &codec_->ch_layout,
                              codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
  // Owned before the checks, so the error return below frees it too.
  resample_.reset(raw);
  if (r < 0 || !resample_ || swr_init(resample_.get()) < 0)
    return fail(name_ + ": the sound cannot be resampled");
  return {};
}

Result<void> FfmpegSoundStream::decode(const AVPacket* packet, double zero,
                                       std::vector<SoundChunk>& out) {
  // The loop below takes frames until the decoder wants more input, so it has room for the next
  // packet. AVERROR_EOF comes from a decoder that is already draining and is let through.
  if (int r = avcodec_send_packet(codec_.get(), packet); r < 0 && r != AVERROR_EOF)
    return fail(name_ + ": sound: " + ffmpeg::averror(r));
  while (true) {
    int r = avcodec_receive_frame(codec_.get(), frame_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return fail(name_ + ": sound: " + ffmpeg::averror(r));
    SoundChunk chunk;
    std::int64_t pts = frame_->best_effort_timestamp;
    // Seconds from the file's start: pts 48000 in a 1/48000 time base with zero at 0.25 gives
    // 0.75. A frame without a timestamp gets -1, but sound from before zero comes out negative as
    // well.
    chunk.time = pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(timeBase_) - zero : -1;
    // An upper bound that counts samples the resampler still holds, so the buffer is sized for it
    // and cut to what was really made: room for 1100 frames is 2200 floats, and 1024 made leaves
    // 2048.
    int room = swr_get_out_samples(resample_.get(), frame_->nb_samples);
    if (room > 0) {
      chunk.samples.resize(static_cast<std::size_t>(room) * kSoundChannels);
      auto* to = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
      int made =
          swr_convert(resample_.get(), &to, room,
                      const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
      av_frame_unref(frame_.get());
      if (made < 0) return fail(name_ + ": the sound cannot be resampled");
      auto frames = static_cast<std::size_t>(made);
      if (mono_) {
        // Spreads mono in place, from the back so that no sample is overwritten before it is read:
        // with three frames, sample 2 goes to slots 4 and 5, then 1 to 2 and 3, then 0 to 0 and 1.
        for (std::size_t i = frames; i-- > 0;)
          chunk.samples[2 * i] = chunk.samples[2 * i + 1] = chunk.samples[i];
      }
      chunk.samples.resize(frames * kSoundChannels);
    } else {
      av_frame_unref(frame_.get());
    }
    // The resampler may take a frame in and give nothing out yet; such empty chunks are dropped.
    if (!chunk.samples.empty()) out.push_back(std::move(chunk));
  }
  // A drained decoder refuses further packets until it is flushed; this lets the stream be decoded
  // again from the start.
  if (packet == nullptr) avcodec_flush_buffers(codec_.get());
  return {};
}

void FfmpegSoundStream::flush() {
  avcodec_flush_buffers(codec_.get());
  // Initialising again drops the samples buffered inside the resampler and keeps its settings.
  swr_init(resample_.get());
}

namespace {

// Decodes the best audio stream of an opened input whole.
Result<std::vector<float>> decodeWhole(AVFormatContext& format, const std::string& name) {
  if (int r = avformat_find_stream_info(&format, nullptr); r < 0)
    return fail(name + ": the streams cannot be read (" + ffmpeg::averror(r) + ")");
  int stream = av_find_best_stream(&format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return fail(name + ": holds no sound");
  // Lets the demuxer skip the other streams' packets; the loop below still checks the index of
  // those that arrive.
  for (unsigned i = 0; i < format.nb_streams; ++i)
    if (static_cast<int>(i) != stream) format.streams[i]->discard = AVDISCARD_ALL;
  FfmpegSoundStream sound;
  OVRENTA_TRY(sound.open(format, stream, name));
  ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!packet) return fail(name + ": out of memory");
  std::vector<SoundChunk> chunks;
  std::vector<float> out;
  // Counts single floats, both channels together, as out.size() does. The check comes after a
  // packet's sound is added, so out can pass the cap by that much before the call fails.
  const auto cap = static_cast<std::size_t>(kMaxSoundSeconds * kSoundRate * kSoundChannels);
  while (true) {
    int r = av_read_frame(&format, packet.get());
    bool end = r == AVERROR_EOF;
    if (r < 0 && !end) return fail(name + ": reading: " + ffmpeg::averror(r));
    if (!end && packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    }
    // At the end a null packet brings out what the decoder still holds, and that sound is added
    // before the loop stops. The result is tested only after the packet is released, so an error
    // does not skip that. Chunk times go unused here, hence the zero.
    auto decoded = sound.decode(end ? nullptr : packet.get(), 0, chunks);
    av_packet_unref(packet.get());
    OVRENTA_TRY(decoded);
    for (auto& c : chunks) out.insert(out.end(), c.samples.begin(), c.samples.end());
    chunks.clear();
    if (out.size() > cap) return fail(name + ": longer than ten minutes");
    if (end) break;
  }
  if (out.empty()) return fail(name + ": holds no sound that can be decoded");
  return out;
}

// Bytes in memory read through an AVIOContext.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  static int read(void* opaque, std::uint8_t* to, int size) {
    auto* self = static_cast<MemoryReader*>(opaque);
    // seek() keeps `at` within the size, so the subtraction cannot wrap. With 100 bytes and `at`
    // at 90, a request for 64 gives 10, and the next one reports the end.
    std::size_t n = std::min(static_cast<std::size_t>(size), self->bytes.size() - self->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(to, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<int>(n);
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MemoryReader*>(opaque);
    auto size = static_cast<std::int64_t>(self->bytes.size());
    // A query for the total size, which must not move the position.
    if ((whence & AVSEEK_SIZE) != 0) return size;
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        base = static_cast<std::int64_t>(self->at);
        break;
      case SEEK_END:
        base = size;
        break;
      default:
        return -1;
    }
    std::int64_t to = base + offset;
    // The position just past the last byte is allowed; a read there reports the end.
    if (to < 0 || to > size) return -1;
    self->at = static_cast<std::size_t>(to);
    return to;
  }
};

// Frees the buffer through the context, because FFmpeg may have replaced the one it was given, and
// avio_context_free leaves the buffer alone.
struct IoFreer {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

}  // namespace

Result<std::vector<float>> decodeFfmpegSound(const std::filesystem::path& file) {
  av_log_set_level(AV_LOG_QUIET);
  std::string name = file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return fail(name + ": no such file");
  AVDictionary* options = nullptr;
  // Keeps an input that refers to other resources, as a playlist does, from opening them over
  // other protocols such as http.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  // The "file:" prefix keeps a colon in the path from being read as a protocol name.
  int opened = avformat_open_input(&raw, ("file:" + name).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0)
    return fail(name + ": not a sound FFmpeg can read (" + ffmpeg::averror(opened) + ")");
  ffmpeg::InputPtr format(raw);
  return decodeWhole(*format, name);
}

Result<std::vector<float>> decodeFfmpegSoundBytes(std::span<const std::uint8_t> bytes,
                                                  const std::string& name) {
  av_log_set_level(AV_LOG_QUIET);
  if (bytes.empty()) return fail(name + ": holds no sound");
  constexpr int kBlock = 64 * 1024;
  MemoryReader reader{bytes};
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBlock));
  if (buffer == nullptr) return fail(name + ": out of memory");
  std::unique_ptr<AVIOContext, IoFreer> io(avio_alloc_context(
      buffer, kBlock, 0, &reader, &MemoryReader::read, nullptr, &MemoryReader::seek));
  if (!io) {
    // No context took the buffer over, so it is freed by hand.
    av_free(buffer);
    return fail(name + ": out of memory");
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return fail(name + ": out of memory");
  raw->pb = io.get();
  // Marks pb as the caller's, so closing the input does not close it and IoFreer stays its one
  // owner.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // A failed open frees the context; the I/O context stays ours.
  int opened = avformat_open_input(&raw, nullptr, nullptr, nullptr);
  if (opened < 0)
    return fail(name + ": not a sound FFmpeg can read (" + ffmpeg::averror(opened) + ")");
  ffmpeg::InputPtr format(raw);
  auto out = decodeWhole(*format, name);
  format.reset();  // closes the input before its I/O context goes
  return out;
}

}  // namespace ovrenta
