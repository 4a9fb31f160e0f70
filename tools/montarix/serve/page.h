// The page `montarix serve` sends: plain HTML, CSS and script, no outside files.
#ifndef MONTARIX_TOOL_SERVE_PAGE_H
#define MONTARIX_TOOL_SERVE_PAGE_H

namespace mxtool {

extern const char kServePage[];

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SERVE_PAGE_H
