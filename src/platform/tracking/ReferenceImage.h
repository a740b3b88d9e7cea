#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <span>
#include <vector>

namespace ovrenta {

// A target's reference picture. A database read from disk keeps it as the JPEG it was stored
// as and decodes it the first time it is needed (when its target is found), so a thousand
// targets cost their compressed size in memory, not their pixels. Copies share the picture;
// the first use may come from any thread.
class ReferenceImage {
 public:
  ReferenceImage() = default;
  ReferenceImage(cv::Mat decoded);  // NOLINT: a picture at hand is a reference image
  // `jpeg` holds a greyscale picture of `size`, checked by the caller with jpegSize().
  static ReferenceImage packed(cv::Size size, std::vector<std::uint8_t> jpeg);
  // The same read in place: `owner` keeps the bytes alive.
  static ReferenceImage packed(cv::Size size, std::span<const std::uint8_t> jpeg,
                               std::shared_ptr<const void> owner);

  // The pixels (CV_8UC1); a picture that fails to decode reads as flat grey.
  const cv::Mat& mat() const;
  // The picture halved `times` times (each pixel the mean of the 2x2 below it, so a pixel's
  // centre maps as levelScale says), made the first time it is asked for. Warping a picture
  // down by more than about 1.5x reads it sparsely and aliases its fine texture; warping from
  // the halving nearest the size wanted does not. 0 is mat(); at most kMaxHalvings.
  const cv::Mat& halved(int times) const;
  static constexpr int kMaxHalvings = 3;
  cv::Size size() const { return {cols, rows}; }
  bool empty() const { return cols == 0 || rows == 0; }
  // The picture as a greyscale JPEG of `quality`: the stored bytes when it was read packed.
  std::vector<std::uint8_t> jpeg(int quality) const;

  // Width and height of a greyscale JPEG, or an empty size when `bytes` is not one.
  static cv::Size jpegSize(std::span<const std::uint8_t> bytes);

  int cols = 0;
  int rows = 0;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ovrenta
