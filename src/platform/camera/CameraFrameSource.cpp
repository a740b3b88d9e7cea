/*
 * Opens a webcam or video file with OpenCV and turns each picture into a gray and an RGB pixel
 * array. The open functions differ in the lambda they hand to start, which does the opening and
 * error handling for them; read then pulls one picture per call into the caller's frame. OpenCV
 * exceptions are caught in start and read and come out as failed results.
 */
#include "platform/camera/CameraFrameSource.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/system/TextFormat.h"

namespace ovrenta {

struct CameraFrameSource::Capture {
  cv::VideoCapture video;
  cv::Mat bgr;
  cv::Mat rgb;
  cv::Mat gray;
};

CameraFrameSource::CameraFrameSource(std::unique_ptr<Capture> capture, std::string description)
    : capture_(std::move(capture)), description_(std::move(description)) {}

// Defined where Capture is complete, as the unique_ptr needs in order to delete it.
CameraFrameSource::~CameraFrameSource() = default;

template <class Open>
Result<std::unique_ptr<CameraFrameSource>> CameraFrameSource::start(std::string what, Open open) {
  try {
    auto capture = std::make_unique<Capture>();
    if (!open(capture->video) || !capture->video.isOpened())
      return fail(textFormat("{}: cannot open", what));
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<CameraFrameSource>(new CameraFrameSource(std::move(capture), what));
  } catch (const cv::Exception& e) {
    return fail(textFormat("{}: {}", what, e.what()));
  }
}

Result<std::unique_ptr<CameraFrameSource>> CameraFrameSource::openDevice(int index) {
  return start(textFormat("webcam {}", index),
               [&](cv::VideoCapture& video) { return video.open(index, cv::CAP_V4L2); });
}

Result<std::unique_ptr<CameraFrameSource>> CameraFrameSource::openDevicePath(
    const std::filesystem::path& path) {
  return start(textFormat("webcam {}", path.string()),
               [&](cv::VideoCapture& video) { return video.open(path.string(), cv::CAP_V4L2); });
}

Result<std::unique_ptr<CameraFrameSource>> CameraFrameSource::openFile(
    const std::filesystem::path& path) {
  std::string what = textFormat("video file {}", path.string());
  std::error_code ec;
  // Directories are refused as well; the error_code form reports trouble as false instead of
  // throwing.
  if (!std::filesystem::is_regular_file(path, ec))
    return fail(textFormat("{}: no such file", what));
  return start(std::move(what),
               [&](cv::VideoCapture& video) { return video.open(path.string()); });
}

Result<bool> CameraFrameSource::read(CameraFrame& frame) {
  try {
    // No picture, as at the end of a file, gives false and not an error; frame and next_ stay as
    // they were.
    if (!capture_->video.read(capture_->bgr) || capture_->bgr.empty()) return false;
    const cv::Mat& bgr = capture_->bgr;
    if (bgr.channels() == 1) {
      capture_->gray = bgr;
      cv::cvtColor(bgr, capture_->rgb, cv::COLOR_GRAY2RGB);
    } else {
      cv::cvtColor(bgr, capture_->gray, cv::COLOR_BGR2GRAY);
      cv::cvtColor(bgr, capture_->rgb, cv::COLOR_BGR2RGB);
    }
    // Padding between rows would be copied along with the pixels below, so padded images are
    // packed first. A 640 by 480 picture of 8-bit samples gives 307200 gray and 921600 RGB bytes.
    const cv::Mat gray = capture_->gray.isContinuous() ? capture_->gray : capture_->gray.clone();
    const cv::Mat rgb = capture_->rgb.isContinuous() ? capture_->rgb : capture_->rgb.clone();
    frame.gray.width = gray.cols;
    frame.gray.height = gray.rows;
    frame.gray.pixels.assign(gray.datastart, gray.dataend);
    frame.rgb.assign(rgb.datastart, rgb.dataend);
    // Webcams and files do not tell us their lens; the tracker then assumes its default.
    frame.intrinsics = {};
    frame.index = next_++;
    return true;
  } catch (const cv::Exception& e) {
    return fail(textFormat("{}: {}", description_, e.what()));
  }
}

}  // namespace ovrenta
