/*
 * Holds a greyscale picture either as pixels or as JPEG bytes, behind a state block shared by all
 * copies of the object. mat() turns bytes into pixels once, halved() builds smaller versions from
 * mat() step by step, and jpeg() goes the other way. The once flag guards the decoding and a mutex
 * guards the halvings, so the references handed out stay valid while some copy lives.
 */
#include "platform/tracking/ReferenceImage.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <opencv2/imgproc.hpp>

namespace ovrenta {

struct ReferenceImage::State {
  std::once_flag once;
  std::shared_ptr<const void> owner;  // of the bytes `jpeg` points into
  std::span<const std::uint8_t> jpeg;
  cv::Mat decoded;
  std::mutex halving;
  std::array<cv::Mat, kMaxHalvings> halvings;  // halvings[k]: halved k + 1 times
};

namespace {

// Destroys the TurboJPEG handle on every way out of a scope; not copyable, since two owners would
// destroy it twice.
struct Handle {
  explicit Handle(tjhandle h) : handle(h) {}
  ~Handle() {
    if (handle) tjDestroy(handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  tjhandle handle;
};

}  // namespace

ReferenceImage::ReferenceImage(cv::Mat decoded) : cols(decoded.cols), rows(decoded.rows) {
  state_ = std::make_shared<State>();
  state_->decoded = std::move(decoded);
  // Uses up the flag, so that mat() does not run its decoder and replace these pixels with grey.
  std::call_once(state_->once, [] {});
}

ReferenceImage ReferenceImage::packed(cv::Size size, std::vector<std::uint8_t> jpeg) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg));
  const std::span<const std::uint8_t> view(*bytes);
  // The view stays valid: moving the shared pointer does not move the vector it points to.
  return packed(size, view, std::move(bytes));
}

ReferenceImage ReferenceImage::packed(cv::Size size, std::span<const std::uint8_t> jpeg,
                                      std::shared_ptr<const void> owner) {
  ReferenceImage r;
  r.cols = size.width;
  r.rows = size.height;
  r.state_ = std::make_shared<State>();
  r.state_->owner = std::move(owner);
  r.state_->jpeg = jpeg;
  return r;
}

const cv::Mat& ReferenceImage::mat() const {
  static const cv::Mat none;
  if (!state_) return none;
  std::call_once(state_->once, [this] {
    State& s = *state_;
    // Starts as mid-grey, which is what remains if no decompressor can be created. A failed decode
    // may have written some rows, so it is painted over again.
    cv::Mat out(rows, cols, CV_8UC1, cv::Scalar(128));
    Handle h(tjInitDecompress());
    if (h.handle && tjDecompress2(h.handle, s.jpeg.data(), static_cast<unsigned long>(s.jpeg.size()),
                                  out.data, cols, static_cast<int>(out.step), rows, TJPF_GRAY,
                                  TJFLAG_ACCURATEDCT) != 0)
      out.setTo(cv::Scalar(128));
    s.decoded = std::move(out);
  });
  return state_->decoded;
}

const cv::Mat& ReferenceImage::halved(int times) const {
  const cv::Mat& full = mat();
  times = std::clamp(times, 0, kMaxHalvings);
  // Also the way out for a default-constructed object, whose null state_ must not reach the lock
  // below.
  if (times == 0 || full.empty()) return full;
  std::lock_guard lock(state_->halving);
  auto& h = state_->halvings;
  for (int k = 0; k < times; ++k) {
    if (!h[k].empty()) continue;
    const cv::Mat& from = k == 0 ? full : h[k - 1];
    // A side of one pixel cannot be halved, so the smallest version reached is returned: 40x3
    // gives 20x1 however many more halvings are asked for.
    if (from.cols < 2 || from.rows < 2) return from;
    cv::resize(from, h[k], cv::Size(from.cols / 2, from.rows / 2), 0, 0, cv::INTER_AREA);
  }
  return h[times - 1];
}

std::vector<std::uint8_t> ReferenceImage::jpeg(int quality) const {
  // `quality` has no effect here: recompressing would lose detail again.
  if (state_ && !state_->jpeg.empty()) return {state_->jpeg.begin(), state_->jpeg.end()};
  const cv::Mat& m = mat();
  if (m.empty()) return {};
  const cv::Mat pixels = m.isContinuous() ? m : m.clone();
  Handle h(tjInitCompress());
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<std::uint8_t> out;
  if (h.handle && tjCompress2(h.handle, pixels.data, pixels.cols, static_cast<int>(pixels.step),
                              pixels.rows, TJPF_GRAY, &buffer, &length, TJSAMP_GRAY, quality,
                              TJFLAG_ACCURATEDCT) == 0)
    out.assign(buffer, buffer + length);
  // TurboJPEG allocated the buffer, so its own function must free it.
  tjFree(buffer);
  return out;
}

cv::Size ReferenceImage::jpegSize(std::span<const std::uint8_t> bytes) {
  Handle h(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!h.handle || bytes.empty() ||
      tjDecompressHeader3(h.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                          &height, &subsampling, &colorspace) != 0)
    return {};
  if (colorspace != TJCS_GRAY) return {};
  return {width, height};
}

}  // namespace ovrenta
