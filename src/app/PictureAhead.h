#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/media/Picture.h"

namespace ovrenta {

// Decodes one stored picture on a thread of its own while the app does
// something else (the stored promotion's picture while the viewer starts).
// The picture is handed over only for the same file, unchanged since the
// decode began, at the size the caller's own decode would give; otherwise
// the caller decodes it itself, so a wrong guess costs only the thread's time.
//
// Given a file to keep it in, the decoded picture is written there once it has been handed over,
// and a later start that finds it kept for the same bytes at the same size takes it from there
// instead of decoding (see DecodedPictureFile.h): no decoding, and no fresh memory to fill.
class PictureAhead {
 public:
  PictureAhead() = default;
  PictureAhead(const PictureAhead&) = delete;
  PictureAhead& operator=(const PictureAhead&) = delete;
  // Waits for a decode still running.
  ~PictureAhead();

  // Starts decoding `file` to fit `box`, in place of any decode started before; `kept`, when
  // given, is where the decoded picture is kept between runs.
  void start(const std::filesystem::path& file, FitBox box, const PictureBudget& budget,
             const std::filesystem::path& kept = {});
  // The picture decoded for `file`, if it is what decoding it for `box` gives now, waiting for
  // the decode if it is still running; null otherwise, or when the decode failed (the caller's
  // own attempt then says why). The decode is used up either way.
  std::shared_ptr<const Picture> take(const std::filesystem::path& file, FitBox box);
  // Gives the decode up: its picture is freed as soon as the decode ends.
  void drop() { decoded_ = {}; }
  // Returns once every decode started has ended, the kept pictures written.
  void finish();

 private:
  struct Stamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const Stamp&) const = default;
  };
  struct Decoded {
    Result<std::vector<std::uint8_t>> bytes;
    Result<std::shared_ptr<const Picture>> picture;
  };
  static void decode(const std::filesystem::path& file, FitBox box, const PictureBudget& budget,
                     const std::filesystem::path& kept, std::promise<Decoded>& done);
  static std::optional<Stamp> stampOf(const std::filesystem::path& file);

  std::filesystem::path file_;
  std::optional<Stamp> stamp_;
  std::future<Decoded> decoded_;
  // Joined when this goes, so a decode that was not taken never holds up its caller.
  std::vector<std::thread> threads_;
};

}  // namespace ovrenta
