/*
 * Turns a video file into RGBA frames with times in seconds and gathers decoded sound on the side.
 * open() must succeed first: it sets up the demuxer, codec and time base, then decodes one frame
 * ahead, which next() hands out before any other. Frames come from decode(), which feeds packets
 * to the codec until it yields a picture and passes that to convert(). Sound packets met on the
 * way end up in sound_ until takeSound() empties it. rewind() seeks back and resets codec, sound
 * and counters so that decode() can start over.
 */
#include "platform/videodecode/FfmpegVideoDecoder.h"

#include "platform/videodecode/FfmpegHandles.h"
#include "platform/videodecode/FfmpegSound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace ovrenta {

namespace {

using FormatPtr = ffmpeg::InputPtr;
using ffmpeg::averror;
using ffmpeg::CodecPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::ScalePtr;

// The sides are checked before the area, and the product is taken in 64 bits so that it cannot
// overflow an int.
bool withinCaps(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         std::int64_t{width} * height <= kMaxPicturePixels;
}

// Formats whose pixels carry their own transparency; a palette may hold alpha entries.
bool carriesAlpha(int format) {
  // The descriptor is null for a format FFmpeg does not know, which counts as having no alpha.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// FFmpeg marks an unknown rate or time base with a zero, which comes back as 0.0 instead of a
// division by zero. Serves both kinds of value: 1/90000 gives about 0.0000111 seconds a tick,
// 30000/1001 about 29.97 frames a second.
double seconds(AVRational r) {
  return r.num != 0 && r.den != 0 ? av_q2d(r) : 0.0;
}

// FFmpeg's own messages would land on stderr beside the platform log; our errors say what
// went wrong instead.
void quietLibraries() {
  // The log level belongs to the whole process, so it is set once however many decoders open.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

class FfmpegVideoDecoder : public VideoDecoder {
 public:
  explicit FfmpegVideoDecoder(std::string name) : name_(std::move(name)) {}

  Result<void> open(const std::filesystem::path& file);
  const VideoInfo& info() const override { return info_; }
  Result<std::optional<VideoFrame>> next() override;
  Result<void> rewind() override;
  // The exchange leaves an empty list behind, so each chunk is handed out once.
  std::vector<SoundChunk> takeSound() override { return std::exchange(sound_, {}); }

 private:
  Result<std::optional<VideoFrame>> decode();
  Result<VideoFrame> convert(const AVFrame& frame);
  Error failure(std::string_view what) const { return Error{name_ + ": " + std::string(what)}; }

  std::string name_;
  VideoInfo info_;
  FormatPtr format_;
  CodecPtr codec_;
  // Both are allocated with the object and reused for every packet and frame; open() checks them
  // for null before anything uses them.
  FramePtr frame_{av_frame_alloc()};
  PacketPtr packet_{av_packet_alloc()};
  ScalePtr scale_;
  // Where swscale writes a frame: rows padded to 64 bytes and room after the
  // last, since its vector code stores whole blocks past the end of a row.
  std::vector<std::uint8_t> scaled_;
  int stream_ = -1;
  AVRational timeBase_{0, 1};
  // The stamp, in timeBase_ units, that counts as time zero. It comes from the stream's header or,
  // failing that, from the first frame with a stamp.
  std::int64_t startPts_ = AV_NOPTS_VALUE;
  // Frames handed out since the start, for frames without a time stamp.
  std::int64_t index_ = 0;
  bool drained_ = false;  // the demuxer is done and the decoder was told so
  // The frame open() decoded ahead, waiting for the first next().
  std::optional<VideoFrame> first_;
  // The soundtrack, when there is one that decodes; a soundtrack that breaks falls silent.
  std::optional<FfmpegSoundStream> soundtrack_;
  std::vector<SoundChunk> sound_;

  // The start in seconds, passed on with every sound packet; 0 while no start is known. A start of
  // 900 at a time base of 1/90000 gives 0.01.
  double zero() const {
    return startPts_ != AV_NOPTS_VALUE ? static_cast<double>(startPts_) * seconds(timeBase_) : 0;
  }
  void decodeSound(const AVPacket* packet);
};

Result<std::unique_ptr<VideoDecoder>> openDecoder(const std::filesystem::path& file) {
  auto decoder = std::make_unique<FfmpegVideoDecoder>(file.string());
  auto opened = decoder->open(file);
  OVRENTA_TRY(opened);
  return decoder;
}

Result<void> FfmpegVideoDecoder::open(const std::filesystem::path& file) {
  quietLibraries();
  if (!frame_ || !packet_) return std::unexpected(failure("out of memory"));
  std::error_code ec;
  // The error_code overload does not throw. A directory fails this test as well, with the same
  // message.
  if (!std::filesystem::is_regular_file(file, ec)) return std::unexpected(failure("no such file"));
  // If the size cannot be read, file_size returns the largest value rather than 0, and opening the
  // file below reports the trouble.
  if (std::filesystem::file_size(file, ec) == 0)
    return std::unexpected(failure("the file is empty"));

  // Read as a plain file whatever the name looks like, and let no playlist inside it reach
  // out to other protocols.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  int opened = avformat_open_input(&raw, ("file:" + file.string()).c_str(), nullptr, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not the
  // opening worked.
  av_dict_free(&options);
  if (opened < 0)
    return std::unexpected(failure("not a video FFmpeg can read (" + averror(opened) + ")"));
  // A failed avformat_open_input frees its own context, so ownership is taken only after the
  // check.
  format_.reset(raw);
  if (int r = avformat_find_stream_info(format_.get(), nullptr); r < 0)
    return std::unexpected(failure("the streams cannot be read (" + averror(r) + ")"));

  stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream_ < 0) return std::unexpected(failure("holds no video stream"));
  AVStream* stream = format_->streams[stream_];
  // Naming the video stream as the related one makes FFmpeg prefer sound from the same program.
  int sound = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, stream_, nullptr, 0);
  if (sound >= 0) {
    soundtrack_.emplace();
    if (!soundtrack_->open(*format_, sound, file.string())) {
      soundtrack_.reset();
      // Sound that cannot be opened does not fail the video; with -1 the loop below discards its
      // stream too.
      sound = -1;
    }
  }
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_ && static_cast<int>(i) != sound)
      format_->streams[i]->discard = AVDISCARD_ALL;
  // Only 0x0 counts as an unknown size: 1920x0 is refused here, while 0x0 waits for the check in
  // convert().
  const AVCodecParameters* par = stream->codecpar;
  // Some streams tell their size only in their frames; those are checked one by one.
  if ((par->width != 0 || par->height != 0) && !withinCaps(par->width, par->height))
    return std::unexpected(failure("frame size " + std::to_string(par->width) + "x" +
                                   std::to_string(par->height) + " is out of bounds"));

  const AVCodec* codec = nullptr;
  const AVDictionaryEntry* alphaMode = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  if (alphaMode != nullptr && std::string_view(alphaMode->value) == "1") {
    if (par->codec_id == AV_CODEC_ID_VP8) codec = avcodec_find_decoder_by_name("libvpx");
    if (par->codec_id == AV_CODEC_ID_VP9) codec = avcodec_find_decoder_by_name("libvpx-vp9");
  }
  // Also the fallback when this FFmpeg was built without libvpx and the lookup by name gave null.
  if (codec == nullptr) codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr)
    return std::unexpected(
        failure(std::string("no decoder for codec ") + avcodec_get_name(par->codec_id)));
  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) return std::unexpected(failure("out of memory"));
  if (int r = avcodec_parameters_to_context(codec_.get(), par); r < 0)
    return std::unexpected(failure("codec parameters: " + averror(r)));
  // Like the two settings below, this has to be in place before avcodec_open2. It tells the
  // decoder the unit of the packets' stamps.
  codec_->pkt_timebase = stream->time_base;
  // The decoder refuses frames over the cap before it allocates them.
  codec_->max_pixels = kMaxPicturePixels;
  // Frames decode on the player's worker: let large ones use the threads FFmpeg finds useful too.
  codec_->thread_count = 0;
  if (int r = avcodec_open2(codec_.get(), codec, nullptr); r < 0)
    return std::unexpected(failure(std::string("the ") + codec->name +
                                   " decoder cannot be opened (" + averror(r) + ")"));

  timeBase_ = stream->time_base;
  startPts_ = stream->start_time;
  info_.codec = codec->name;
  // The average rate comes first, then FFmpeg's base rate. If both are unknown the rate stays 0
  // and convert() falls back on its own.
  info_.frameRate = seconds(stream->avg_frame_rate);
  if (info_.frameRate <= 0) info_.frameRate = seconds(stream->r_frame_rate);
  // The stream counts its length in time base ticks, the container in units of 1/AV_TIME_BASE:
  // 5000000 there is 5 seconds.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    info_.duration = static_cast<double>(stream->duration) * seconds(timeBase_);
  else if (format_->duration > 0)
    info_.duration = static_cast<double>(format_->duration) / AV_TIME_BASE;

  // Has to come after the time base, start and frame rate are set, since convert() works out the
  // frame's time from them.
  auto first = decode();
  OVRENTA_TRY(first);
  if (!*first) return std::unexpected(failure("holds no frame that can be decoded"));
  first_ = std::move(**first);
  // Taken from the decoded picture, as the header may give no size. The pixel format and the
  // soundtrack are also read only now, because decoding can settle the one and drop the other.
  info_.width = first_->picture.width;
  info_.height = first_->picture.height;
  info_.hasAlpha = carriesAlpha(codec_->pix_fmt);
  info_.hasAudio = soundtrack_.has_value();
  return {};
}

// A null packet drains the sound decoder at the end of the file. After a failure the soundtrack is
// gone for good, even across rewind(), but chunks already in sound_ stay.
void FfmpegVideoDecoder::decodeSound(const AVPacket* packet) {
  if (!soundtrack_) return;
  if (!soundtrack_->decode(packet, zero(), sound_)) soundtrack_.reset();
}

Result<std::optional<VideoFrame>> FfmpegVideoDecoder::next() {
  if (first_) {
    std::optional<VideoFrame> frame = std::move(first_);
    // A moved-from optional still holds a value, so without the reset the next call would return
    // an emptied frame.
    first_.reset();
    return frame;
  }
  return decode();
}

Result<void> FfmpegVideoDecoder::rewind() {
  // The seek makes decode() produce the first frame again, so keeping this one would show it
  // twice.
  first_.reset();
  std::int64_t start = startPts_ != AV_NOPTS_VALUE ? startPts_ : 0;
  // Looks for a key frame at or before the start. If the demuxer cannot do that, the second call
  // accepts any position it can reach.
  int r = av_seek_frame(format_.get(), stream_, start, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = avformat_seek_file(format_.get(), stream_, INT64_MIN, start, INT64_MAX, 0);
  if (r < 0) return std::unexpected(failure("cannot go back to the start (" + averror(r) + ")"));
  // Drops buffered frames and ends the draining state; without it a codec that had reached the end
  // would go on reporting the end. startPts_ is kept, so times count from the same zero.
  avcodec_flush_buffers(codec_.get());
  if (soundtrack_) soundtrack_->flush();
  sound_.clear();
  drained_ = false;
  index_ = 0;
  return {};
}

// Asks the codec first and reads a packet only when it wants input, since one packet may yield no
// frame or several. An empty optional means the end of the video.
Result<std::optional<VideoFrame>> FfmpegVideoDecoder::decode() {
  while (true) {
    int r = avcodec_receive_frame(codec_.get(), frame_.get());
    if (r == 0) {
      auto converted = convert(*frame_);
      // Released before the result is checked, so a failed conversion gives the buffers back too.
      av_frame_unref(frame_.get());
      OVRENTA_TRY(converted);
      ++index_;
      return std::optional<VideoFrame>(std::move(*converted));
    }
    if (r == AVERROR_EOF) return std::optional<VideoFrame>();
    if (r != AVERROR(EAGAIN))
      return std::unexpected(failure("frame " + std::to_string(index_) + ": " + averror(r)));
    // Nothing is left to feed it, so this is the end as well; going on would read past the end of
    // the file.
    if (drained_) return std::optional<VideoFrame>();

    // The decoder wants more data: the next packet of our stream, or the end.
    r = av_read_frame(format_.get(), packet_.get());
    if (r == AVERROR_EOF) {
      drained_ = true;
      // The null packet makes the codec give up the frames it still holds back, which the next
      // rounds collect.
      avcodec_send_packet(codec_.get(), nullptr);
      decodeSound(nullptr);
      continue;
    }
    if (r < 0)
      return std::unexpected(
          failure("reading after frame " + std::to_string(index_) + ": " + averror(r)));
    if (packet_->stream_index != stream_) {
      // Once a broken soundtrack has been dropped, its packets are still read but pass by unused.
      if (soundtrack_ && packet_->stream_index == soundtrack_->index()) decodeSound(packet_.get());
      av_packet_unref(packet_.get());
      continue;
    }
    r = avcodec_send_packet(codec_.get(), packet_.get());
    // The codec keeps its own reference to the data, so the packet can be reused at once.
    av_packet_unref(packet_.get());
    if (r < 0 && r != AVERROR(EAGAIN))
      return std::unexpected(failure("frame " + std::to_string(index_) + ": " + averror(r)));
  }
}

Result<VideoFrame> FfmpegVideoDecoder::convert(const AVFrame& frame) {
  // Checked for every frame, as the size may change in the middle of a stream.
  if (!withinCaps(frame.width, frame.height))
    return std::unexpected(failure("frame " + std::to_string(index_) + ": size " +
                                   std::to_string(frame.width) + "x" +
                                   std::to_string(frame.height) + " is out of bounds"));
  auto source = static_cast<AVPixelFormat>(frame.format);
  // FFmpeg reuses the old context if size and format still match, and otherwise frees it and makes
  // a new one. Hence the release: scale_ must not free it a second time.
  SwsContext* cached =
      sws_getCachedContext(scale_.release(), frame.width, frame.height, source, frame.width,
                           frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  scale_.reset(cached);
  if (!scale_)
    return std::unexpected(
        failure(std::string("frames in ") +
                (av_get_pix_fmt_name(source) ? av_get_pix_fmt_name(source) : "an unknown format") +
                " cannot be converted"));

  VideoFrame out;
  out.picture.width = frame.width;
  out.picture.height = frame.height;
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 4;
  // Rounds up to a multiple of 64. A width of 100 needs 400 bytes and gets 448, so 50 rows with
  // the spare one take 448 * 51 = 22848.
  const std::size_t stride = (rowBytes + 63) / 64 * 64;
  scaled_.resize(stride * (static_cast<std::size_t>(frame.height) + 1));
  std::uint8_t* planes[4] = {scaled_.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  int rows = sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  if (rows != frame.height)
    return std::unexpected(failure("frame " + std::to_string(index_) + " cannot be converted"));
  out.picture.pixels.resize(rowBytes * frame.height);
  // Leaves the padding behind, so that the rows in the picture touch each other.
  for (int y = 0; y < frame.height; ++y) {
    std::memcpy(out.picture.pixels.data() + rowBytes * y, scaled_.data() + stride * y, rowBytes);
  }

  std::int64_t pts = frame.best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE && seconds(timeBase_) > 0) {
    // Without a start in the header the first stamped frame becomes time zero. With a start of 900
    // and a time base of 1/90000, a stamp of 3900 gives 3000/90000, about 0.033 seconds.
    if (startPts_ == AV_NOPTS_VALUE) startPts_ = pts;
    out.time = static_cast<double>(pts - startPts_) * seconds(timeBase_);
  } else {
    // Without time stamps frames follow each other at the stream's rate, or at 25 a second.
    out.time = static_cast<double>(index_) / (info_.frameRate > 0 ? info_.frameRate : 25.0);
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<VideoDecoder>> openFfmpegVideo(const std::filesystem::path& file) {
  return openDecoder(file);
}

}  // namespace ovrenta
