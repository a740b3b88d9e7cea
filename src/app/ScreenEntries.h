#pragma once

namespace ovrenta {

// Entry operations the start-up connection check hands its result to. Each
// screen controller implements the one of its screen; Common finds it on its
// own object.
class MainEntry {
 public:
  virtual ~MainEntry() = default;
  virtual void loadDatabase(int version, bool hasConnection) = 0;
};

class ClientEntry {
 public:
  virtual ~ClientEntry() = default;
  virtual void downloadImage(bool hasConection) = 0;
};

class CampaignEntry {
 public:
  virtual ~CampaignEntry() = default;
  virtual void downloadContent(bool hasConnection) = 0;
};

}  // namespace ovrenta
