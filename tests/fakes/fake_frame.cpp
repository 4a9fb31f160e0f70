/*
 * Holds pixel planes in guarded buffers and gives access to them by memory address or by picture
 * row. The layout computed at construction fixes plane sizes, and Row turns picture rows into
 * memory rows, so the pixel, fill and compare methods work for both orientations. Bytes outside
 * the lines keep a known value that PaddingDamage looks for later. Releasing a frame frees its
 * buffers but leaves the object usable for reporting misuse.
 */
#include "fake_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "alloc_gate.h"
#include "stats.h"

namespace fakes {
namespace {

namespace PF = Quendra::PixelFormat;

bool IsWide(int32_t format) {
  return format == PF::kRgb48 || format == PF::kBgr48 || format == PF::kRgba64 ||
         format == PF::kBgra64;
}

}  // namespace

FakeFrame::FakeFrame(int32_t format, int32_t width, int32_t height, bool topDown, int32_t padding)
    : Counted(Kind::kFrame),
      format_(format),
      width_(width),
      height_(height),
      topDown_(topDown),
      padding_(padding),
      layout_(LayoutOf(format, width, height)) {
  for (int k = 0; k < layout_.planeCount; ++k) {
    const PlaneShape& plane = layout_.planes[k];
    std::size_t body = static_cast<std::size_t>(plane.lineBytes + padding) * plane.rows;
    // The whole buffer starts as guard bytes and the loop below zeroes only the line bytes. With
    // 16 line bytes, padding 3 and 8 rows, that is 19 * 8 + 64 = 216 bytes.
    storage_[k].assign(body + 2 * kGuardBytes, kGuardByte);
    for (int r = 0; r < plane.rows; ++r) std::memset(MemoryRow(k, r), 0, plane.lineBytes);
  }
}

FakeFrame* FakeFrame::Create(int32_t format, int32_t width, int32_t height, bool topDown,
                             int32_t padding) {
  HostAllocScope scope;
  // The product is taken in 64 bits because 65536 x 65536 would overflow an int32_t. Exactly
  // kMaxPixels, such as 4096 x 4096, is still accepted.
  if (width < 0 || height < 0 || padding < 0 ||
      static_cast<int64_t>(width) * height > kMaxPixels) {
    ADD_FAILURE() << "FakeFrame::Create with size " << width << " x " << height << ", padding "
                  << padding;
    return nullptr;
  }
  return MakeCounted<FakeFrame>(format, width, height, topDown, padding);
}

int32_t FakeFrame::GetFormat() {
  CheckAlive("GetFormat");
  return format_;
}

void FakeFrame::GetSize(int32_t* width, int32_t* height) {
  CheckAlive("GetSize");
  if (width) *width = width_;
  if (height) *height = height_;
}

int32_t FakeFrame::GetTime() {
  CheckAlive("GetTime");
  return time_;
}

bool FakeFrame::IsTopDown() {
  CheckAlive("IsTopDown");
  return topDown_;
}

uint8_t* FakeFrame::GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) {
  // On a released frame or a bad index, the outputs become 0 and the result null, so callers never
  // see stale sizes.
  bool usable = CheckAlive("GetPlane") && ValidPlane(index);
  if (lineBytes) *lineBytes = usable ? LineBytes(index) : 0;
  if (pitch) *pitch = usable ? Pitch(index) : 0;
  if (rows) *rows = usable ? Rows(index) : 0;
  // This is memory row 0, which in a bottom-up frame is the last picture row. The pitch stays
  // positive either way, so callers need IsTopDown to find the order.
  return usable ? storage_[index].data() + kGuardBytes : nullptr;
}

void FakeFrame::Release() {
  if (owner_ != nullptr) {
    HostAllocScope scope;
    ADD_FAILURE() << "Release of " << Describe() << ", which is lent by " << owner_->Describe();
    return;
  }
  if (MarkReleased()) Free();
}

void FakeFrame::ReleaseByOwner() {
  // Ending the loan first means that a later outside Release reaches MarkReleased instead of
  // following a pointer to the former owner.
  owner_ = nullptr;
  if (MarkReleased("release by its owner")) Free();
}

void FakeFrame::Free() {
  // Swapping with an empty vector gives the memory back, which clear() would not do, so
  // AddressSanitizer can catch pixel pointers kept past the release.
  for (auto& plane : storage_) std::vector<uint8_t>().swap(plane);
}

int32_t FakeFrame::GetDuration() {
  CheckAlive("GetDuration");
  return duration_;
}

Quendra::IVideoFrame* FakeFrame::Duplicate() {
  if (!CheckAlive("Duplicate")) return nullptr;
  ++Stats().duplicates;
  return Copy();
}

FakeFrame* FakeFrame::Copy() const {
  HostAllocScope scope;
  FakeFrame* copy = MakeCounted<FakeFrame>(format_, width_, height_, topDown_, padding_);
  // Whole buffers are copied, so damaged padding or guard bytes are carried over as well. The loan
  // is not: owner_ stays null and the copy's receiver must release it.
  for (int k = 0; k < 4; ++k) copy->storage_[k] = storage_[k];
  copy->time_ = time_;
  copy->duration_ = duration_;
  return copy;
}

int32_t FakeFrame::LineBytes(int plane) const {
  return ValidPlane(plane) ? layout_.planes[plane].lineBytes : 0;
}

int32_t FakeFrame::Rows(int plane) const { return ValidPlane(plane) ? layout_.planes[plane].rows : 0; }

int32_t FakeFrame::Pitch(int plane) const {
  return ValidPlane(plane) ? layout_.planes[plane].lineBytes + padding_ : 0;
}

uint8_t* FakeFrame::MemoryRow(int plane, int memoryRow) {
  return storage_[plane].data() + kGuardBytes + static_cast<std::size_t>(memoryRow) * Pitch(plane);
}

const uint8_t* FakeFrame::MemoryRow(int plane, int memoryRow) const {
  return storage_[plane].data() + kGuardBytes + static_cast<std::size_t>(memoryRow) * Pitch(plane);
}

uint8_t* FakeFrame::Row(int plane, int pictureRow) {
  return const_cast<uint8_t*>(static_cast<const FakeFrame*>(this)->Row(plane, pictureRow));
}

const uint8_t* FakeFrame::Row(int plane, int pictureRow) const {
  if (!CheckAlive("Row")) return nullptr;
  if (!ValidPlane(plane) || pictureRow < 0 || pictureRow >= Rows(plane)) {
    HostAllocScope scope;
    ADD_FAILURE() << "Row(" << plane << ", " << pictureRow << ") outside " << Describe();
    return nullptr;
  }
  // In a bottom-up plane of 4 rows, picture row 0 is memory row 3.
  return MemoryRow(plane, topDown_ ? pictureRow : Rows(plane) - 1 - pictureRow);
}

uint8_t& FakeFrame::At(int plane, int byteX, int pictureRow) {
  // Gives callers a valid reference after a failure, so a bad coordinate cannot corrupt the frame.
  // It is shared by all calls and keeps the last value written to it.
  static uint8_t scratch;
  uint8_t* row = Row(plane, pictureRow);
  if (row == nullptr) return scratch;
  if (byteX < 0 || byteX >= LineBytes(plane)) {
    ADD_FAILURE() << "At(" << plane << ", " << byteX << ", " << pictureRow << ") outside "
                  << Describe();
    return scratch;
  }
  return row[byteX];
}

uint8_t FakeFrame::At(int plane, int byteX, int pictureRow) const {
  return const_cast<FakeFrame*>(this)->At(plane, byteX, pictureRow);
}

void FakeFrame::Fill(int plane, uint8_t value) {
  // Only LineBytes are set in each row, since overwriting the padding would look like damage to
  // PaddingDamage.
  for (int r = 0; r < Rows(plane); ++r) std::memset(Row(plane, r), value, LineBytes(plane));
}

void FakeFrame::Paint(const Sample4& components) {
  if (layout_.planar) {
    for (int k = 0; k < layout_.planeCount; ++k) Fill(k, components[k]);
    return;
  }
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) SetPixel(x, y, components);
}

void FakeFrame::SetPixel(int x, int y, const Sample4& c) {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) {
    ADD_FAILURE() << "SetPixel(" << x << ", " << y << ") outside " << Describe();
    return;
  }
  if (layout_.planar) {
    const int bytes = layout_.sampleBytes;  // deep samples: c * 257, both bytes c
    for (int k = 0; k < layout_.planeCount; ++k) {
      const PlaneShape& plane = layout_.planes[k];
      // With xShift 1 and two-byte samples, x = 5 selects sample 2 and writes bytes 4 and 5.
      // Pixels that share a subsampled position overwrite each other's value.
      for (int b = 0; b < bytes; ++b) At(k, (x >> plane.xShift) * bytes + b, y >> plane.yShift) = c[k];
    }
  } else if (format_ == PF::kYuyv422) {
    // Two pixels share four bytes: Y0, U, Y1, V. For x = 5 the pair starts at byte 8 and its Y is
    // byte 10; writing U and V also changes the colour of pixel 4.
    uint8_t* pair = Row(0, y) + (x / 2) * 4;
    pair[(x & 1) * 2] = c[0];
    pair[1] = c[1];
    pair[3] = c[2];
  } else if (IsWide(format_)) {
    uint8_t* pixel = Row(0, y) + x * layout_.bytesPerPixel;
    // Six-byte pixels take three components and eight-byte pixels four. Equal bytes make the value
    // independent of byte order: 200 becomes 51400.
    for (int k = 0; k < layout_.bytesPerPixel / 2; ++k) pixel[2 * k] = pixel[2 * k + 1] = c[k];
  } else if (layout_.known) {
    uint8_t* pixel = Row(0, y) + x * layout_.bytesPerPixel;
    for (int k = 0; k < layout_.bytesPerPixel; ++k) pixel[k] = c[k];
  }
}

Sample4 FakeFrame::Pixel(int x, int y) const {
  Sample4 c{0, 0, 0, 0};
  if (x < 0 || x >= width_ || y < 0 || y >= height_) {
    ADD_FAILURE() << "Pixel(" << x << ", " << y << ") outside " << Describe();
    return c;
  }
  if (layout_.planar) {
    const int bytes = layout_.sampleBytes;  // deep samples: the high byte
    for (int k = 0; k < layout_.planeCount; ++k) {
      const PlaneShape& plane = layout_.planes[k];
      // Reads the last byte of the sample, the high one in little-endian order: byte 5 for x = 5
      // with xShift 1 and two-byte samples.
      c[k] = At(k, (x >> plane.xShift) * bytes + bytes - 1, y >> plane.yShift);
    }
  } else if (format_ == PF::kYuyv422) {
    const uint8_t* pair = Row(0, y) + (x / 2) * 4;
    c = {pair[(x & 1) * 2], pair[1], pair[3], 0};
  } else if (IsWide(format_)) {
    const uint8_t* pixel = Row(0, y) + x * layout_.bytesPerPixel;
    for (int k = 0; k < layout_.bytesPerPixel / 2; ++k) c[k] = pixel[2 * k + 1];
  } else if (layout_.known) {
    const uint8_t* pixel = Row(0, y) + x * layout_.bytesPerPixel;
    for (int k = 0; k < layout_.bytesPerPixel; ++k) c[k] = pixel[k];
  }
  // Components that the format lacks stay 0, such as the fourth of a three-byte pixel, and so does
  // everything in an unknown format.
  return c;
}

bool FakeFrame::SamePixels(const FakeFrame& other) const {
  if (format_ != other.format_ || width_ != other.width_ || height_ != other.height_) return false;
  for (int k = 0; k < layout_.planeCount; ++k) {
    for (int r = 0; r < Rows(k); ++r) {
      // Rows are matched in picture order, so a top-down and a bottom-up frame with the same
      // picture compare equal.
      if (std::memcmp(Row(k, r), other.Row(k, r), LineBytes(k)) != 0) return false;
    }
  }
  return true;
}

std::string FakeFrame::PaddingDamage() const {
  HostAllocScope scope;
  // A released frame has empty buffers, so the guard ranges below would lie outside them.
  if (released()) return Describe() + " is released";
  for (int k = 0; k < layout_.planeCount; ++k) {
    const std::vector<uint8_t>& bytes = storage_[k];
    auto damaged = [&](std::size_t from, std::size_t to) {
      return std::any_of(bytes.begin() + from, bytes.begin() + to,
                         [](uint8_t b) { return b != kGuardByte; });
    };
    if (damaged(0, kGuardBytes)) return "guard before plane " + std::to_string(k);
    if (damaged(bytes.size() - kGuardBytes, bytes.size()))
      return "guard after plane " + std::to_string(k);
    for (int r = 0; r < Rows(k); ++r) {
      // Rows are counted in memory order here. With pitch 19 and 16 line bytes, the padding of row
      // 1 starts at 32 + 19 + 16 = 67 and ends before 70.
      std::size_t start = kGuardBytes + static_cast<std::size_t>(r) * Pitch(k) + LineBytes(k);
      if (damaged(start, start + padding_))
        return "padding of plane " + std::to_string(k) + ", memory row " + std::to_string(r);
    }
  }
  return "";
}

bool FakeFrame::PaddingIntact() const { return PaddingDamage().empty(); }

// The cast also gives null for a null pointer, so callers that report the difference must look at
// the original pointer.
FakeFrame* AsFake(Quendra::IVideoFrame* frame) { return dynamic_cast<FakeFrame*>(frame); }

}  // namespace fakes
