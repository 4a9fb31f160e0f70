// Sources that draw their pictures instead of decoding them: "color" (a solid,
// possibly translucent colour) and "text" / "html" (Pango markup with alpha).
#ifndef QHOST_TEXT_SYNTHETIC_SOURCE_H
#define QHOST_TEXT_SYNTHETIC_SOURCE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quendra/media.h"

namespace qhost {

struct ColourSettings;

// scheme: "color", "text" or "html" (without the colon); body: the text after
// "scheme:" up to the query; params: the query's name/value pairs in order.
// colour: the job colour the source's frames carry. Returns a new source
// owned by the caller, or null with *error (when error is not null)
// describing the bad scheme or parameter.
Quendra::IVideoSource* CreateSyntheticSource(const std::string& scheme, const std::string& body,
                                             const std::vector<std::pair<std::string, std::string>>& params,
                                             const std::shared_ptr<const ColourSettings>& colour,
                                             std::string* error);

}  // namespace qhost

#endif  // QHOST_TEXT_SYNTHETIC_SOURCE_H
