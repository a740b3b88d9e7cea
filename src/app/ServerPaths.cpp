/*
 * Builds server addresses by plain concatenation: root URL, assets root, client id, campaign id,
 * file name. File names and target ids pass through percentEncode, while suffixes, extensions and
 * the settings that form the root go in unchanged. No separator is added after the root URL except
 * in promotion, so the settings must supply it.
 */
#include "app/ServerPaths.h"

#include "app/Common.h"

namespace ovrenta::serverPaths {

// Works byte by byte and keeps only letters, digits and `-._~`. A space becomes `%20` and a slash
// `%2F`, so a part can't add a path level. Encode each part once: a `%20` passed in comes out as
// `%2520`.
std::string percentEncode(std::string_view part) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 positive, as the table lookups need: 0xC3 splits into
  // 12 and 3 and gives `%C3`.
  for (unsigned char ch : part) {
    bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' || ch == '~';
    if (unreserved) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

namespace {
std::string assets(const Common& c) {
  return c.url + c.URL_AssetsRoot + "/";
}
std::string campaignFolder(const Common& c, int clientId, int campaignId) {
  return assets(c) + std::to_string(clientId) + "/" + std::to_string(campaignId) + "/";
}
}  // namespace

std::string version(const Common& c, std::string_view randomNumber) {
  return c.url + "version.php?i=" + std::string(randomNumber);
}

std::string database(const Common& c) {
  return c.url + "db/ovrenta.db";
}

std::string clientImage(const Common& c, int clientId, std::string_view suffix) {
  return assets(c) + std::to_string(clientId) + "/" + percentEncode(c.URL_ImageClient) +
         std::string(suffix);
}

std::string clientLogo(const Common& c, int clientId, std::string_view suffix) {
  return assets(c) + std::to_string(clientId) + "/" + percentEncode(c.file_Logo) +
         std::string(suffix);
}

std::string campaignThumb(const Common& c, int clientId, int campaignId, std::string_view suffix) {
  return campaignFolder(c, clientId, campaignId) + percentEncode(c.URL_ImageCampaign_Thumb) +
         std::string(suffix);
}

std::string campaignImage(const Common& c, int clientId, int campaignId) {
  return campaignFolder(c, clientId, campaignId) + percentEncode(c.URL_ImageCampaign);
}

// Extension and suffix follow the encoded name unencoded, since a suffix may hold query characters
// that must keep their meaning.
std::string dataset(const Common& c, int clientId, int campaignId, std::string_view extension,
                    std::string_view suffix) {
  return campaignFolder(c, clientId, campaignId) + percentEncode(c.URL_Dataset) +
         std::string(extension) + std::string(suffix);
}

// Id and file are encoded separately so that the slash between them stays a real separator.
std::string targetFile(const Common& c, int clientId, int campaignId, std::string_view targetId,
                       std::string_view file, std::string_view suffix) {
  return campaignFolder(c, clientId, campaignId) + percentEncode(targetId) + "/" +
         percentEncode(file) + std::string(suffix);
}

std::string promotion(const Common& c, std::string_view picture, std::string_view suffix) {
  return c.url + "/" + c.URL_AssetsRoot + "/" + c.URL_Promo + "/" + percentEncode(picture) +
         std::string(suffix);
}

}  // namespace ovrenta::serverPaths
