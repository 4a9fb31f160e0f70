/*
 * Picks the source class by scheme and hands the arguments on to its Create. Failure texts are
 * gathered in a local message first, so the creators always get a valid error pointer even when
 * the caller passes null.
 */
#include "text/synthetic_source.h"

#include "processors/proc_error.h"
#include "text/colour_source.h"
#include "text/text_source.h"

namespace qhost {

Quendra::IVideoSource* CreateSyntheticSource(const std::string& scheme, const std::string& body,
                                             const std::vector<std::pair<std::string, std::string>>& params,
                                             const std::shared_ptr<const ColourSettings>& colour,
                                             std::string* error) {
  std::string message;
  Quendra::IVideoSource* source = Guarded<Quendra::IVideoSource*>(nullptr, [&]() -> Quendra::IVideoSource* {
    if (scheme == "color") return ColourSource::Create(body, params, colour, &message);
    if (scheme == "text" || scheme == "html") return TextSource::Create(scheme, body, params, colour, &message);
    message = "Unsupported source scheme '" + scheme + "'";
    return nullptr;
  });
  // A null source with no message is reported as a lack of memory, since the refusals made here
  // set a text.
  if (source == nullptr && error != nullptr) *error = message.empty() ? "No enough memory" : message;
  return source;
}

}  // namespace qhost
