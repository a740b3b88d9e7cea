/*
 * Reads built binaries as raw ELF bytes and checks which shared libraries they name as link-time
 * dependencies, without loading or running them. A file that is missing or malformed gives an
 * empty list, just as one without dependencies does, so each test that looks for a library's
 * absence first asserts that the viewer's list has entries.
 */
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ovrenta::test {
namespace {

// The shared libraries a 64-bit ELF file asks for by name (its DT_NEEDED entries).
std::vector<std::string> neededLibraries(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Subtracting instead of adding keeps huge values read from the file from wrapping round: with
  // 100 bytes, offset 90 and size 20 fail because 20 > 10.
  auto at = [&](std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  std::vector<std::string> names;
  Elf64_Ehdr header;
  if (!at(0, sizeof header)) return names;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  auto section = [&](unsigned index, Elf64_Shdr& out) {
    std::uint64_t offset = header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || !at(offset, sizeof out)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof out);
    return true;
  };
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynamic, strings;
    if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC) continue;
    // A dynamic section's sh_link is the section index of the string table that its names are
    // offsets into.
    if (!section(dynamic.sh_link, strings) || !at(strings.sh_offset, strings.sh_size)) continue;
    for (std::uint64_t e = 0; e + sizeof(Elf64_Dyn) <= dynamic.sh_size; e += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      if (!at(dynamic.sh_offset + e, sizeof entry)) break;
      std::memcpy(&entry, bytes.data() + dynamic.sh_offset + e, sizeof entry);
      if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
      const char* name = bytes.data() + strings.sh_offset + entry.d_un.d_val;
      // The length stops at the table's end, so a name without a terminating zero cannot run past
      // the bytes checked above.
      names.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
    }
  }
  return names;
}

bool anyFfmpeg(const std::vector<std::string>& names) {
  // Prefixes cover the family whatever the version suffix: libavcodec and libavutil by the first,
  // libswscale and libswresample by the second.
  for (const auto& n : names)
    if (n.starts_with("libav") || n.starts_with("libsw")) return true;
  return false;
}

// Every shared library costs the viewer's start; FFmpeg's come only with the first video.
TEST(VideoDecodeModule, TheViewerLeavesFfmpegToTheModule) {
  std::filesystem::path bin = std::filesystem::path(OVRENTA_BINARY_DIR) / "bin";
  auto module = neededLibraries(bin / "libovrenta_video_decode.so");
  // Finding FFmpeg here shows that the parser and the prefixes work, so its absence from the
  // viewer's list below means something.
  EXPECT_TRUE(anyFfmpeg(module)) << "the module's needed libraries were not read";
  auto viewer = neededLibraries(bin / "ovrenta");
  ASSERT_FALSE(viewer.empty()) << "the viewer's needed libraries were not read";
  for (const auto& name : viewer) EXPECT_FALSE(anyFfmpeg({name})) << name;
}

// The viewer carries the C++ runtime inside itself; a library that needs the shared one (as
// meshoptimizer does) is opened when it is first used, never linked.
TEST(VideoDecodeModule, TheViewerLinksNoSharedCppRuntime) {
#ifdef OVRENTA_SANITIZED
  GTEST_SKIP() << "sanitizer builds keep the shared runtime";
#endif
  auto viewer = neededLibraries(std::filesystem::path(OVRENTA_BINARY_DIR) / "bin" / "ovrenta");
  ASSERT_FALSE(viewer.empty()) << "the viewer's needed libraries were not read";
  for (const auto& name : viewer) {
    for (const char* shared : {"libstdc++", "libgcc_s", "libmeshoptimizer"})
      EXPECT_FALSE(name.starts_with(shared)) << name;
  }
}

}  // namespace
}  // namespace ovrenta::test
