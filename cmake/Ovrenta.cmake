# ovrenta_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [INCLUDE_ROOT DIR])
# Makes ovrenta_NAME with the alias ovrenta::NAME; headers are included as
# "platform/net/HttpClient.h", "app/Common.h" and so on, from src/ (or from
# INCLUDE_ROOT: the tools' libraries include as "publish/TreeWriter.h" from tools/).
# DEPS are the libraries that the target's public headers need; everything else
# goes in PRIVATE_DEPS.
function(ovrenta_library name)
  cmake_parse_arguments(arg "" "INCLUDE_ROOT" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT arg_INCLUDE_ROOT)
    set(arg_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  add_library(ovrenta_${name} STATIC ${arg_SOURCES})
  add_library(ovrenta::${name} ALIAS ovrenta_${name})
  target_include_directories(ovrenta_${name} PUBLIC ${arg_INCLUDE_ROOT} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ovrenta_${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
  target_compile_definitions(ovrenta_${name} PRIVATE OVRENTA_VERSION="${PROJECT_VERSION}")
endfunction()

# ovrenta_module(TARGET FILE_NAME SOURCES ... LINK ...)
# A module the programs load on demand (platform/system/Module.h): lib<FILE_NAME>.so beside the
# programs, built from SOURCES (its extern "C" entry point) and the libraries in LINK.
function(ovrenta_module target file_name)
  cmake_parse_arguments(arg "" "" "SOURCES;LINK" ${ARGN})
  add_library(${target} MODULE ${arg_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${file_name}
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# ovrenta_interface(NAME DEPS ...)
# A header-only seam (ovrenta::NAME): an interface that backends implement and
# callers use. Linking it declares the dependency; it builds nothing.
function(ovrenta_interface name)
  cmake_parse_arguments(arg "" "" "DEPS" ${ARGN})
  add_library(ovrenta_${name} INTERFACE)
  add_library(ovrenta::${name} ALIAS ovrenta_${name})
  target_include_directories(ovrenta_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ovrenta_${name} INTERFACE ${arg_DEPS})
endfunction()

# ovrenta_test(NAME SOURCES ... [DEPS ...])
# One GoogleTest binary; each TEST is its own ctest entry so ctest -j spreads them.
# Tests find the source tree (assets, tests/data) and the built programs through
# compile definitions and the environment.
function(ovrenta_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    OVRENTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OVRENTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "OVRENTA_BIN_DIR=${PROJECT_BINARY_DIR}/bin;OVRENTA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 30)
endfunction()

# Programs land in build/bin so tests and scripts find them in one place.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin CACHE PATH "" FORCE)
