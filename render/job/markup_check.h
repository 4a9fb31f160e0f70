// Pango markup in a job checked before anything renders: the text source
// would draw markup that does not parse as the plain text it is.
#ifndef MONTARIX_TOOL_MARKUP_CHECK_H
#define MONTARIX_TOOL_MARKUP_CHECK_H

#include <string>

#include "job/job.h"

namespace mxtool {

// The parser's message for markup that does not parse; empty when it does.
// Reads it as the text sources do (<br> and &nbsp; as in HTML, text that is
// not UTF-8 repaired).
std::string MarkupError(const std::string& markup);

// Throws JobError "watermarks[1].html: the markup does not parse: ..." for
// the first layer whose markup (its html, or the body of a text:/html: URL)
// does not parse.
void CheckJobMarkup(const Job& job);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MARKUP_CHECK_H
