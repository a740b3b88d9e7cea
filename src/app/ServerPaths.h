#pragma once

#include <string>
#include <string_view>

namespace ovrenta {

class Common;

// Every address the app fetches, composed in one place from the root URL.
// Path parts taken from the catalogue are percent-encoded; `suffix` is the
// cache-busting suffix where an address carries one (Common::cacheBuster).
namespace serverPaths {

std::string percentEncode(std::string_view part);

std::string version(const Common& c, std::string_view randomNumber);
std::string database(const Common& c);
std::string clientImage(const Common& c, int clientId, std::string_view suffix);
std::string clientLogo(const Common& c, int clientId, std::string_view suffix);
std::string campaignThumb(const Common& c, int clientId, int campaignId, std::string_view suffix);
std::string campaignImage(const Common& c, int clientId, int campaignId);
// `extension` is ".dat" or ".xml".
std::string dataset(const Common& c, int clientId, int campaignId, std::string_view extension,
                    std::string_view suffix);
// A target's or an extra's file, in the folder named by the target id.
std::string targetFile(const Common& c, int clientId, int campaignId, std::string_view targetId,
                       std::string_view file, std::string_view suffix);
// Promotion pictures sit one "/" further from the root URL.
std::string promotion(const Common& c, std::string_view picture, std::string_view suffix);

}  // namespace serverPaths
}  // namespace ovrenta
