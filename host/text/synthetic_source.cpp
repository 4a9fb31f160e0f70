#include "text/synthetic_source.h"

namespace qhost {

Quendra::IVideoSource* CreateSyntheticSource(
    const std::string& scheme, const std::string&,
    const std::vector<std::pair<std::string, std::string>>&, std::string* error) {
  if (error) *error = "Unsupported source scheme: " + scheme;
  return nullptr;
}

}  // namespace qhost
