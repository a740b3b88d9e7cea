// What the generated sound and video fixtures share for writing a container with FFmpeg.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

#include "platform/videodecode/FfmpegHandles.h"

namespace ovrenta::test {

struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

using ffmpeg::averror;

// Hands every packet the encoder has ready to the muxer; an empty string when all went well.
inline std::string drain(AVCodecContext* codec, AVFormatContext* out, AVStream* stream,
                         AVPacket* packet) {
  while (true) {
    int r = avcodec_receive_packet(codec, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
    if (r < 0) return "encoding: " + averror(r);
    // Without a duration MOV's edit list ends where the last frame starts, cutting it off.
    if (packet->duration == 0) packet->duration = 1;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    r = av_interleaved_write_frame(out, packet);
    if (r < 0) return "writing: " + averror(r);
  }
}

}  // namespace ovrenta::test
