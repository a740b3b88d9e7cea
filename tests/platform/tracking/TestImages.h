#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/tracking/GrayImage.h"

namespace ovrenta::testing {

// A busy, text-free picture of random shapes and grey levels; the same seed draws the same one.
inline cv::Mat texturedMat(int width, int height, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat m(height, width, CV_8UC1, cv::Scalar(rng.uniform(60, 200)));
  // One shape per 900 pixels keeps the density alike at any size: 640x480 gets 341.
  const int shapes = width * height / 900;
  const int s = std::max(width, height);
  for (int i = 0; i < shapes; ++i) {
    const cv::Scalar grey(rng.uniform(0, 256));
    const cv::Point c(rng.uniform(0, width), rng.uniform(0, height));
    switch (rng.uniform(0, 4)) {
      case 0:
        cv::circle(m, c, rng.uniform(s / 80 + 2, s / 12 + 3), grey, rng.uniform(0, 2) ? -1 : 2,
                   cv::LINE_AA);
        break;
      case 1:
        cv::rectangle(m, cv::Rect(c.x, c.y, rng.uniform(4, s / 8 + 5), rng.uniform(4, s / 8 + 5)),
                      grey, -1);
        break;
      case 2:
        cv::line(m, c, c + cv::Point(rng.uniform(-s / 6, s / 6), rng.uniform(-s / 6, s / 6)), grey,
                 rng.uniform(1, 4), cv::LINE_AA);
        break;
      default: {
        std::vector<cv::Point> poly;
        // The bound is drawn again before each point, so a polygon gets three to five.
        for (int k = 0; k < 3 + rng.uniform(0, 3); ++k)
          poly.push_back(c + cv::Point(rng.uniform(-s / 14, s / 14), rng.uniform(-s / 14, s / 14)));
        cv::fillPoly(m, std::vector<std::vector<cv::Point>>{poly}, grey, cv::LINE_AA);
      }
    }
  }
  return m;
}

// `picture` seen through `h` (its pixels to the frame's), laid over a copy of `desk`.
inline cv::Mat lay(const cv::Mat& picture, const cv::Matx33d& h, const cv::Mat& desk) {
  cv::Mat seen, mask, frame = desk.clone();
  cv::warpPerspective(picture, seen, cv::Mat(h), frame.size(), cv::INTER_LINEAR);
  cv::warpPerspective(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), mask, cv::Mat(h),
                      frame.size(), cv::INTER_NEAREST);
  seen.copyTo(frame, mask);
  return frame;
}

// `picture` seen through `h` over `desk`, exposed over `smear` pixels of motion along x: the
// mean of `steps` copies shifted along it, lit by `gain`.
inline cv::Mat filmMoving(const cv::Mat& picture, const cv::Matx33d& h, const cv::Mat& desk,
                          double smear, int steps, double gain = 1.0) {
  cv::Mat sum = cv::Mat::zeros(desk.size(), CV_32F);
  for (int k = 0; k < steps; ++k) {
    const double dx = smear * ((k + 0.5) / steps - 0.5);
    const cv::Mat frame = lay(picture, cv::Matx33d(1, 0, dx, 0, 1, 0, 0, 0, 1) * h, desk);
    cv::Mat f;
    frame.convertTo(f, CV_32F);
    sum += f;
  }
  cv::Mat out;
  sum.convertTo(out, CV_8U, gain / steps);
  return out;
}

// Copies the whole buffer at once, so m must be 8-bit, single-channel and without gaps between
// rows; a cropped view would bring in its parent's pixels.
inline GrayImage toGray(const cv::Mat& m) {
  GrayImage image{m.cols, m.rows, {}};
  image.pixels.assign(m.datastart, m.dataend);
  return image;
}

inline GrayImage texturedImage(int width, int height, unsigned seed) {
  return toGray(texturedMat(width, height, seed));
}

// The path's extension picks the file format.
inline std::filesystem::path writePicture(const std::filesystem::path& path, const cv::Mat& m) {
  cv::imwrite(path.string(), m);
  return path;
}

}  // namespace ovrenta::testing
