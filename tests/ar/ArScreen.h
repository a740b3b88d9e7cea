#pragma once

// What the camera screen tests share: a campaign laid straight into a fresh data folder (the
// catalogue, a target database compiled from generated pictures, pictures, videos and model
// packages, the version marker), and runs of the real viewer that reach the screen as a user
// does: a campaign code on the start screen, then the campaign screen's AR button, offline.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/media/Picture.h"
#include "publish/CatalogueWriter.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace ovrenta::test {

struct TargetSpec {
  std::string name;
  float width = 2.5f;
  float height = 1.5f;
};

class ArScreen : public ::testing::Test {
 protected:
  static constexpr std::int64_t kClient = 1;
  static constexpr std::int64_t kCampaign = 10;

  TempDir dir{"ar"};
  CatalogueWriter catalogue;
  // How the viewer runs its tracking engine.
  std::vector<std::string> tracker{"--tracker", "scripted"};
  // The viewer's screen as --size takes it ("1920x1080"); empty: its default 1080 x 1920.
  std::string screenSize;

  ArScreen();

  std::filesystem::path data() { return dir / "data"; }
  std::filesystem::path base() { return data() / "ovrenta"; }
  std::filesystem::path campaignFolder(std::int64_t client, std::int64_t campaign);
  std::filesystem::path folder() { return campaignFolder(kClient, kCampaign); }

  // Another campaign of the same client, with its own code.
  void addCampaign(std::int64_t id, const std::string& code);
  // dataset.xml and dataset.dat in a campaign's folder, and its version marker.
  void writeTargets(const std::vector<TargetSpec>& targets, std::int64_t client = kClient,
                    std::int64_t campaign = kCampaign);
  void writePicture(const std::filesystem::path& file, int width, int height);
  // A picture of one colour, so that a screenshot shows where it is drawn.
  // A 16 x 16 PNG of one colour; its left half at `leftAlpha` (0: clear).
  void writeSolid(const std::filesystem::path& file, std::array<std::uint8_t, 3> rgb,
                  std::uint8_t leftAlpha = 255);
  static void writeFile(const std::filesystem::path& file, const std::string& bytes);
  void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

  // Writes the catalogue and runs the script after reaching the camera screen of the
  // campaign with `code` (its database loaded or failed).
  ViewerResult runAr(const std::string& script, const std::string& code = "camp");
  ViewerResult run(const std::string& script);

  nlohmann::json readDump(const std::string& name);
  std::string dumpPath(const std::string& name) { return (dir / name).string(); }
  static const nlohmann::json* object(const nlohmann::json& dump, const std::string& path);
  static nlohmann::json component(const nlohmann::json& dump, const std::string& path,
                                  const std::string& kind);
  static nlohmann::json record(const nlohmann::json& dump, const std::string& target);
};

// Pixels of a screenshot within 8 of `rgb` in every channel, in its rows from `top` down to
// `bottom` (exclusive; -1: the last row), counted from the top.
int countColour(const Picture& shot, std::array<std::uint8_t, 3> rgb, int top = 0, int bottom = -1);

// Each number of a JSON array within 1e-4 of the expected one.
void expectNear(const nlohmann::json& actual, const std::vector<double>& expected);

// Script lines that reach the camera screen from the start screen with a campaign code.
std::string openAr(const std::string& code);

}  // namespace ovrenta::test

#define EXPECT_RAN(result) \
  EXPECT_EQ((result).exitCode, 0) << (result).err << "\n--- log ---\n" << (result).log
