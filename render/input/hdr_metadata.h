// The HDR side data of the background's video: its mastering display's
// colour volume and its content light levels, to carry to the output.
#ifndef MONTARIX_TOOL_HDR_METADATA_H
#define MONTARIX_TOOL_HDR_METADATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace mxtool {

class InputFile;

struct HdrSideData {
  std::vector<uint8_t> masteringDisplay;  // an AVMasteringDisplayMetadata; empty: none
  std::vector<uint8_t> contentLight;      // an AVContentLightMetadata; empty: none
};

// The stream's side data; what it lacks is taken from the first frame of a
// PQ or HLG video (HEVC and AV1 carry them in the bitstream, and muxers
// often leave them out of the container), read from `file` apart from
// `input` so the render's own reading is untouched. Standard input gives
// the stream's only.
HdrSideData ReadHdrSideData(const InputFile& input, const std::string& file, const std::string& shown);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_HDR_METADATA_H
