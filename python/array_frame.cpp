/*
 * Lets a frame description point straight into numpy memory, so that composing changes the
 * caller's arrays. A table of plane shapes derived from format and size drives both the checks and
 * the error text. The constructor validates each array, passes it through Lend, and only then
 * records its pointer and stride. Lend substitutes a packed copy when the memory layout cannot be
 * described by one row stride. Finish must run after composing, since it carries the results in
 * those copies back to the caller.
 */
#include "array_frame.h"

#include <cstdint>
#include <string>

namespace py = pybind11;

namespace mxpy {
namespace {

using montarix::PixelFormat;

// Counts are in samples, not bytes, and cols counts pixels or chroma pairs: the UV plane of a 6x4
// nv12 frame is {2, 3, 2}.
struct PlaneShape {
  py::ssize_t rows;
  py::ssize_t cols;
  py::ssize_t channels;  // 1: a 2-D plane
};

// The 8-bit format laid out as `format` (deep formats: the same planes of
// 16-bit samples).
PixelFormat EightBitTwin(PixelFormat format) {
  // SampleBytes takes any format that maps to something other than itself as 16-bit. A deep format
  // left out of this switch would be treated as 8-bit.
  switch (format) {
    case PixelFormat::kI420_10:
    case PixelFormat::kI420_12: return PixelFormat::kI420;
    case PixelFormat::kI422_10:
    case PixelFormat::kI422_12: return PixelFormat::kI422;
    case PixelFormat::kI444_10:
    case PixelFormat::kI444_12: return PixelFormat::kI444;
    case PixelFormat::kP010: return PixelFormat::kNV12;
    default: return format;
  }
}

// Bytes of one sample: 2 (uint16 arrays) for the deep formats.
py::ssize_t SampleBytes(PixelFormat format) { return EightBitTwin(format) != format ? 2 : 1; }
const char* DtypeName(PixelFormat format) { return SampleBytes(format) == 2 ? "uint16" : "uint8"; }

std::vector<PlaneShape> PlaneShapes(PixelFormat format, int32_t width, int32_t height) {
  // Halved sides round up so that an odd last column or row keeps its chroma: 5x3 in 4:2:0 has 3x5
  // luma and 2x3 chroma, as rows by columns.
  const py::ssize_t w = width, h = height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (EightBitTwin(format)) {
    case PixelFormat::kI420: return {{h, w, 1}, {ch, cw, 1}, {ch, cw, 1}};
    case PixelFormat::kI422: return {{h, w, 1}, {h, cw, 1}, {h, cw, 1}};
    case PixelFormat::kI444: return {{h, w, 1}, {h, w, 1}, {h, w, 1}};
    case PixelFormat::kNV12: return {{h, w, 1}, {ch, cw, 2}};
    case PixelFormat::kBGRA:
    case PixelFormat::kRGBA: return {{h, w, 4}};
    case PixelFormat::kRGB24:
    case PixelFormat::kBGR24: return {{h, w, 3}};
    default: return {};  // the deep ones, by their twins above
  }
}

const char* const kPlaneNames[3] = {"Y", "U", "V"};

std::string PlaneName(PixelFormat format, size_t index) {
  if (EightBitTwin(format) == PixelFormat::kNV12) return index == 0 ? "Y" : "UV";
  return kPlaneNames[index];
}

// "(rows, cols, channels)" for a packed frame; an interleaved plane may
// also come with its channels side by side in each row.
std::string ShapeText(const PlaneShape& s, bool packedFrame) {
  const std::string rows = "(" + std::to_string(s.rows) + ", ";
  if (s.channels == 1) return rows + std::to_string(s.cols) + ")";
  const std::string full = rows + std::to_string(s.cols) + ", " + std::to_string(s.channels) + ")";
  // For the UV plane of a 6x4 nv12 frame this gives "(2, 6) or (2, 3, 2)", the two forms HasShape
  // accepts when channelsFlat is set.
  return packedFrame ? full : rows + std::to_string(s.cols * s.channels) + ") or " + full;
}

std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) text += (i ? ", " : "") + std::to_string(a.shape(i));
  // One dimension gets a trailing comma, as Python writes a one-element tuple: "(12,)".
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The rows of the single array holding every plane, or 0 when the size
// cannot be held that way (chroma halved on an odd side).
py::ssize_t SingleArrayRows(PixelFormat format, int32_t width, int32_t height) {
  switch (EightBitTwin(format)) {
    // Two quarter-size chroma planes add half the height: 1920x1080 needs 1620 rows.
    case PixelFormat::kI420: return width % 2 == 0 && height % 2 == 0 ? height * 3 / 2 : 0;
    // Only the width must be even, because each UV row fills a whole array row; 4x5 gives 5 + 3 =
    // 8 rows.
    case PixelFormat::kNV12: return width % 2 == 0 ? height + (height + 1) / 2 : 0;
    case PixelFormat::kI422: return width % 2 == 0 ? 2 * height : 0;
    case PixelFormat::kI444: return 3 * height;
    default: return 0;
  }
}

// What a frame of this format and size must be, for messages.
std::string Expected(PixelFormat format, int32_t width, int32_t height) {
  const std::vector<PlaneShape> shapes = PlaneShapes(format, width, height);
  const std::string head = std::string(format == PixelFormat::kRGBA ? "an " : "a ") + FormatName(format) +
                           " frame of " + std::to_string(width) + "x" + std::to_string(height) + " must be ";
  const std::string dtype = DtypeName(format);
  if (shapes.size() == 1) return head + "a " + dtype + " array of shape " + ShapeText(shapes[0], true);
  std::string planes;
  for (size_t i = 0; i < shapes.size(); ++i) {
    planes += (i ? ", " : "") + PlaneName(format, i) + " " + ShapeText(shapes[i], false);
  }
  std::string text = head + "a tuple of " + dtype + " planes (" + planes + ")";
  // The single-array form is offered only for sizes that allow it; zero rows leaves it out of the
  // message.
  if (const py::ssize_t rows = SingleArrayRows(format, width, height)) {
    text += " or one " + dtype + " array of shape (" + std::to_string(rows) + ", " + std::to_string(width) + ")";
  }
  return text;
}

std::string TypeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// `object` as a writable array of unsigned samples of `bytes` bytes (uint8 or
// uint16); TypeError or ValueError otherwise.
py::array CheckedArray(py::handle object, const std::string& what, const std::string& expected, py::ssize_t bytes) {
  // Other sequences are refused rather than converted, because a converted array would be new
  // memory and the composed picture would never reach the caller's object.
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(what + " is a " + TypeName(object) + ", not a numpy.ndarray: " + expected);
  }
  py::array array = py::reinterpret_borrow<py::array>(object);
  if (array.dtype().kind() != 'u' || array.itemsize() != bytes) {
    throw py::type_error(what + " has dtype " + std::string(py::str(array.dtype())) + ", not " +
                         (bytes == 2 ? "uint16" : "uint8") + ": " + expected);
  }
  // Samples in the machine's order are little-endian here; a byte-swapped
  // array would be read wrong.
  if (bytes == 2 && array.dtype().attr("byteorder").cast<std::string>() == ">") {
    throw py::type_error(what + " is big-endian: " + expected);
  }
  // Tested on the caller's own array before Lend can copy it. The copy would be writable, and the
  // failure would otherwise surface only when Finish writes back.
  if (!array.writeable()) throw py::value_error(what + " is read-only: process() composes into the frame in place");
  return array;
}

bool HasShape(const py::array& a, const PlaneShape& s, bool channelsFlat) {
  if (s.channels == 1) return a.ndim() == 2 && a.shape(0) == s.rows && a.shape(1) == s.cols;
  if (a.ndim() == 3) return a.shape(0) == s.rows && a.shape(1) == s.cols && a.shape(2) == s.channels;
  // The flat form multiplies the columns by the channels. Packed RGB frames are checked with
  // channelsFlat false, so a (h, w * 4) array is not taken for bgra.
  return channelsFlat && a.ndim() == 2 && a.shape(0) == s.rows && a.shape(1) == s.cols * s.channels;
}

// Whether the rows of a are packed left to right (each row's bytes one
// after the other; rows may be padded), with a row stride the frame holds.
bool RowsPacked(const py::array& a, bool contiguousRows) {
  // Expects an array that passed HasShape, thus with two or three dimensions.
  const py::ssize_t item = a.itemsize();
  const py::ssize_t rowBytes = (a.ndim() == 3 ? a.shape(1) * a.shape(2) : a.shape(1)) * item;
  // Catches views that skip channels: the first three channels of a four-channel uint8 array step
  // 4 bytes per pixel where 3 are needed.
  if (a.ndim() == 3 && a.strides(1) != a.shape(2) * item) return false;
  // Neighbouring samples must be adjacent and ascending; a view with its last axis reversed has a
  // negative step and fails.
  if (a.strides(a.ndim() - 1) != item) return false;
  if (contiguousRows) return a.strides(0) == rowBytes;
  // Padding between rows is allowed. A vertically flipped view has a negative stride, which is
  // below rowBytes, so it is copied; the upper limit keeps the later cast to int32_t exact.
  return a.strides(0) >= rowBytes && a.strides(0) <= INT32_MAX;
}

}  // namespace

const char* FormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::kI420: return "yuv420p";
    case PixelFormat::kI422: return "yuv422p";
    case PixelFormat::kI444: return "yuv444p";
    case PixelFormat::kNV12: return "nv12";
    case PixelFormat::kBGRA: return "bgra";
    case PixelFormat::kRGBA: return "rgba";
    case PixelFormat::kRGB24: return "rgb24";
    case PixelFormat::kBGR24: return "bgr24";
    case PixelFormat::kI420_10: return "yuv420p10le";
    case PixelFormat::kI422_10: return "yuv422p10le";
    case PixelFormat::kI444_10: return "yuv444p10le";
    case PixelFormat::kP010: return "p010le";
    case PixelFormat::kI420_12: return "yuv420p12le";
    case PixelFormat::kI422_12: return "yuv422p12le";
    case PixelFormat::kI444_12: return "yuv444p12le";
  }
  // Reached only for a value that is none of the enumerators. With no default case, compilers can
  // warn when a new format lacks a name.
  return "?";
}

ArrayFrame::ArrayFrame(py::handle frame, int32_t width, int32_t height, PixelFormat format) {
  // Built before the checks because each error below quotes it.
  const std::string expected = Expected(format, width, height);
  const py::ssize_t bytes = SampleBytes(format);
  const std::vector<PlaneShape> shapes = PlaneShapes(format, width, height);
  const bool sequence = py::isinstance<py::tuple>(frame) || py::isinstance<py::list>(frame);
  // A tuple or list counts as planes only for planar formats. For a packed format it falls through
  // to CheckedArray, which reports that it is not an ndarray.
  if (shapes.size() > 1 && sequence) {
    const py::sequence planes = py::reinterpret_borrow<py::sequence>(frame);
    if (planes.size() != shapes.size()) {
      throw py::value_error("the frame has " + std::to_string(planes.size()) + (planes.size() == 1 ? " plane: " : " planes: ") +
                            expected);
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
      const std::string what = "plane " + std::to_string(i) + " (" + PlaneName(format, i) + ")";
      py::array plane = CheckedArray(planes[i], what, expected, bytes);
      if (!HasShape(plane, shapes[i], true)) {
        throw py::value_error(what + " has shape " + ShapeText(plane) + ": " + expected);
      }
      // Lend may return a different array, so pointer and stride must be read from its result.
      // Each plane has its own stride, so padded rows are fine.
      plane = Lend(plane, false);
      frame_.data[i] = static_cast<uint8_t*>(plane.mutable_data());
      frame_.stride[i] = static_cast<int32_t>(plane.strides(0));
    }
    return;
  }
  py::array array = CheckedArray(frame, "the frame", expected, bytes);
  if (shapes.size() == 1) {
    if (!HasShape(array, shapes[0], false)) throw py::value_error("the frame has shape " + ShapeText(array) + ": " + expected);
    array = Lend(array, false);
    frame_.data[0] = static_cast<uint8_t*>(array.mutable_data());
    frame_.stride[0] = static_cast<int32_t>(array.strides(0));
    return;
  }
  // One array holding the planes one after the other.
  const py::ssize_t rows = SingleArrayRows(format, width, height);
  if (rows == 0 || array.ndim() != 2 || array.shape(0) != rows || array.shape(1) != width) {
    throw py::value_error("the frame has shape " + ShapeText(array) + ": " + expected);
  }
  // Halved chroma planes are packed into the rows of the array, which must
  // then follow each other without gaps.
  const PixelFormat twin = EightBitTwin(format);
  // Two chroma rows share one array row here, and at height 6 in 4:2:0 each chroma plane takes 1.5
  // array rows, so V starts in mid-row. Padding between rows would break these offsets.
  const bool contiguous = twin == PixelFormat::kI420 || twin == PixelFormat::kI422;
  array = Lend(array, contiguous);
  uint8_t* base = static_cast<uint8_t*>(array.mutable_data());
  const int32_t stride = static_cast<int32_t>(array.strides(0));
  // Widened before multiplying so that a large plane does not overflow 32 bits. Row padding is
  // included, because stride is in bytes.
  const size_t luma = static_cast<size_t>(stride) * height;
  frame_.data[0] = base;
  frame_.stride[0] = stride;
  switch (twin) {
    case PixelFormat::kNV12:
      // UV rows occupy whole array rows, so they share the luma stride, padding and all.
      frame_.data[1] = base + luma;
      frame_.stride[1] = stride;
      break;
    case PixelFormat::kI444:
      frame_.data[1] = base + luma, frame_.data[2] = base + 2 * luma;
      frame_.stride[1] = frame_.stride[2] = stride;
      break;
    default: {  // 4:2:0 and 4:2:2: chroma rows of width / 2 samples
      // An 8-bit 6x4 frame in 4:2:0 has luma 24, cw 3 and chroma 3 * 2 = 6: U starts at byte 24, V
      // at 30, and the data ends at 36, which is the 6 rows of 6 bytes checked above.
      const int32_t cw = width / 2 * static_cast<int32_t>(bytes);
      const size_t chroma = static_cast<size_t>(cw) * static_cast<size_t>(shapes[1].rows);
      frame_.data[1] = base + luma, frame_.data[2] = base + luma + chroma;
      frame_.stride[1] = frame_.stride[2] = cw;
    }
  }
}

py::array ArrayFrame::Lend(py::array array, bool contiguousRows) {
  if (!RowsPacked(array, contiguousRows)) {
    // The copy starts with the caller's pixels, so composing blends over the existing picture. Its
    // C order satisfies both forms of RowsPacked.
    py::array work = py::module_::import("numpy").attr("ascontiguousarray")(array);
    copies_.push_back({array, work});
    array = work;
  }
  // Holds a reference for as long as the frame points into this memory, whether it is the caller's
  // array or the copy.
  kept_.push_back(array);
  return array;
}

void ArrayFrame::Finish() {
  // Assigning through the ellipsis writes into the caller's existing memory, following its
  // strides, instead of rebinding anything. Arrays lent without a copy already hold the result.
  for (Copy& copy : copies_) copy.target[py::ellipsis()] = copy.work;
  // Makes a second call do nothing. The frame's pointers stay valid through kept_, but later
  // writes into a copy no longer reach the caller.
  copies_.clear();
}

}  // namespace mxpy
