#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "publish/CatalogueWriter.h"

namespace ovrenta {

// "YYYY-MM-DD", the form SQLite's date() reads.
std::string isoDate(std::chrono::sys_days day);

// The demo catalogue: two clients, three campaigns with one picture target
// each, a link button, and one active promotion current from 30 days before
// `today` to 30 days after it.
CatalogueWriter demoCatalogue(std::chrono::sys_days today, std::int64_t version);

}  // namespace ovrenta
