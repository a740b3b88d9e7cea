# OpenCV from Debian's per-module packages, found module by module (the
# metapackage with the pkg-config file pulls in every module and its whole
# dependency tree). OvrentaOpenCV is what the tracker computes with;
# OvrentaOpenCVIO adds video and picture file I/O for the capture module and
# for tests that write fixtures.
find_path(OVRENTA_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(OvrentaOpenCV INTERFACE IMPORTED GLOBAL)
target_include_directories(OvrentaOpenCV INTERFACE ${OVRENTA_OPENCV_INCLUDE_DIR})
foreach(module calib3d features2d flann imgproc core)
  find_library(OVRENTA_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(OvrentaOpenCV INTERFACE ${OVRENTA_OPENCV_${module}_LIBRARY})
endforeach()
add_library(OvrentaOpenCVIO INTERFACE IMPORTED GLOBAL)
target_link_libraries(OvrentaOpenCVIO INTERFACE OvrentaOpenCV)
foreach(module video videoio imgcodecs)
  find_library(OVRENTA_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(OvrentaOpenCVIO INTERFACE ${OVRENTA_OPENCV_${module}_LIBRARY})
endforeach()
