/*
 * Forwards three calls to OpenCV's video module through function pointers instead of link-time
 * symbols. The first wrapper called runs module(), which loads the library, looks up all three
 * entry points and asserts that none is missing. Later calls reuse that table, which is constant
 * once built, so the wrappers can be called in any order.
 */
#include "platform/tracking/OpticalFlow.h"

#include <dlfcn.h>

#include <string>

#include "platform/system/Assert.h"

namespace ovrenta::opticalFlow {

namespace {

using PyramidFunction = int (*)(const cv::_InputArray&, const cv::_OutputArray&, cv::Size, int,
                                bool, int, int, bool);
using FlowFunction = void (*)(const cv::_InputArray&, const cv::_InputArray&,
                              const cv::_InputArray&, const cv::_InputOutputArray&,
                              const cv::_OutputArray&, const cv::_OutputArray&, cv::Size, int,
                              cv::TermCriteria, int, double);

using CorrelationFunction = double (*)(const cv::_InputArray&, const cv::_InputArray&,
                                       const cv::_InputOutputArray&, int, cv::TermCriteria,
                                       const cv::_InputArray&, int);

struct VideoModule {
  PyramidFunction pyramid = nullptr;
  FlowFunction flow = nullptr;
  CorrelationFunction correlation = nullptr;
};

const VideoModule& module() {
  // A function-local static is initialised once even when several threads arrive together: the
  // others wait until the table is complete.
  static const VideoModule loaded = [] {
    // RTLD_NOW resolves the library's undefined functions here, so an unusable dependency shows at
    // this call and not in mid-tracking. The handle stays open because the pointers are valid only
    // while the library is loaded.
    void* handle = dlopen(OVRENTA_OPENCV_VIDEO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // The module is a dependency of the package like any linked library: when it cannot be
    // loaded the installation is broken, and tracking cannot go on.
    OVRENTA_ASSERT(handle != nullptr, std::string("opticalFlow: cannot use ") +
                                          OVRENTA_OPENCV_VIDEO_LIBRARY + ": " + dlerror());
    VideoModule m;
    // The strings are mangled C++ names that encode the parameter types, so an OpenCV build with
    // other parameters yields null. The return type is not encoded and the casts are unchecked, so
    // the aliases above must match OpenCV's declarations exactly.
    m.pyramid = reinterpret_cast<PyramidFunction>(
        dlsym(handle,
              "_ZN2cv23buildOpticalFlowPyramidERKNS_11_InputArrayERKNS_12_OutputArrayENS_5Size_"
              "IiEEibiib"));
    m.flow = reinterpret_cast<FlowFunction>(
        dlsym(handle,
              "_ZN2cv20calcOpticalFlowPyrLKERKNS_11_InputArrayES2_S2_RKNS_17_InputOutputArrayERKNS_"
              "12_OutputArrayES8_NS_5Size_IiEEiNS_12TermCriteriaEid"));
    m.correlation = reinterpret_cast<CorrelationFunction>(dlsym(
        handle,
        "_ZN2cv16findTransformECCERKNS_11_InputArrayES2_RKNS_17_InputOutputArrayEiNS_12TermCriteriaES2_i"));
    OVRENTA_ASSERT(m.pyramid != nullptr && m.flow != nullptr && m.correlation != nullptr,
                   "opticalFlow: cannot use " OVRENTA_OPENCV_VIDEO_LIBRARY
                   ": the flow functions are missing");
    return m;
  }();
  return loaded;
}

}  // namespace

int buildOpticalFlowPyramid(cv::InputArray image, cv::OutputArrayOfArrays pyramid, cv::Size window,
                            int maxLevel, bool withDerivatives, int pyrBorder, int derivBorder,
                            bool tryReuseInputImage) {
  return module().pyramid(image, pyramid, window, maxLevel, withDerivatives, pyrBorder, derivBorder,
                          tryReuseInputImage);
}

// Either image argument may also be a pyramid made by buildOpticalFlowPyramid, which saves
// rebuilding it when a frame is used twice.
void calcOpticalFlowPyrLK(cv::InputArray previous, cv::InputArray next,
                          cv::InputArray previousPoints, cv::InputOutputArray nextPoints,
                          cv::OutputArray status, cv::OutputArray error, cv::Size window,
                          int maxLevel, cv::TermCriteria criteria, int flags,
                          double minEigThreshold) {
  module().flow(previous, next, previousPoints, nextPoints, status, error, window, maxLevel,
                criteria, flags, minEigThreshold);
}

// warpMatrix is both the starting guess and the refined result.
double findTransformECC(cv::InputArray templateImage, cv::InputArray inputImage,
                        cv::InputOutputArray warpMatrix, int motionType, cv::TermCriteria criteria,
                        cv::InputArray inputMask, int gaussFilterSize) {
  return module().correlation(templateImage, inputImage, warpMatrix, motionType, criteria,
                              inputMask, gaussFilterSize);
}

}  // namespace ovrenta::opticalFlow
