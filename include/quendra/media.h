// Host media framework interfaces that the plug-in calls, the functions the
// host libraries export, and the host's pixel format codes.
//
// Positions are binding: hosts call by slot. Slots the plug-in never calls are
// declared as Reserved* so that later slots keep their positions; a host may
// give them meaning of its own in its concrete classes.
#ifndef QUENDRA_MEDIA_H
#define QUENDRA_MEDIA_H

#include <cstdint>

#include "quendra/av_proc.h"
#include "zelko_exception.h"

namespace Quendra {

// Pixel format codes of the host.
namespace PixelFormat {
constexpr int32_t kYuyv422 = 1;   // packed 4:2:2, no blend kernel
constexpr int32_t kRgb24 = 2;     // bytes R G B
constexpr int32_t kBgr24 = 3;     // bytes B G R
constexpr int32_t kYuv422 = 4;    // planes Y U V, chroma half width
constexpr int32_t kYuv444 = 5;
constexpr int32_t kYuv410 = 6;    // chroma quarter width and height
constexpr int32_t kYuv411 = 7;    // chroma quarter width
constexpr int32_t kYuv420 = 0;    // planes Y U V, chroma half width and height
constexpr int32_t kYvu420 = 12;   // planes Y V U
constexpr int32_t kYvu422 = 13;   // planes Y V U
constexpr int32_t kRgb565 = 27;
constexpr int32_t kRgb555 = 28;
constexpr int32_t kBgr0 = 29;     // bytes B G R X
constexpr int32_t kBgra32 = 30;   // bytes B G R A, alpha in bits 24-31
constexpr int32_t kYuva420 = 35;  // 4:2:0 with a full-size alpha plane
constexpr int32_t kRgb48 = 43;
constexpr int32_t kBgr48 = 44;
constexpr int32_t kRgba64 = 45;
constexpr int32_t kBgra64 = 46;
constexpr int32_t kRgba32 = 47;   // bytes R G B A
constexpr int32_t kArgb32 = 48;   // bytes A R G B
constexpr int32_t kAbgr32 = 49;   // bytes A B G R
constexpr int32_t kRgb0 = 50;     // bytes R G B X
constexpr int32_t kYuva444 = 60;  // 4:4:4 with an alpha plane

// Deep colour: planar YUV in 16-bit little-endian containers, the samples in
// the low bits (10, 12 or 16 significant bits; the depth is the format's).
// Plane layouts as their 8-bit twins, two bytes a sample; the alpha plane,
// where there is one, has luma size and the same depth.
constexpr int32_t kYuv420P10 = 100;
constexpr int32_t kYuv422P10 = 101;
constexpr int32_t kYuv444P10 = 102;
constexpr int32_t kYuva420P10 = 103;
constexpr int32_t kYuva422P10 = 104;
constexpr int32_t kYuva444P10 = 105;
constexpr int32_t kYuv420P12 = 110;
constexpr int32_t kYuv422P12 = 111;
constexpr int32_t kYuv444P12 = 112;
constexpr int32_t kYuva422P12 = 114;
constexpr int32_t kYuva444P12 = 115;
constexpr int32_t kYuv420P16 = 120;
constexpr int32_t kYuv422P16 = 121;
constexpr int32_t kYuv444P16 = 122;
constexpr int32_t kYuva420P16 = 123;
constexpr int32_t kYuva422P16 = 124;
constexpr int32_t kYuva444P16 = 125;  // the deep working format: 4:4:4 + alpha, 16 bits
// Semi-planar 4:2:0 in 16-bit little-endian containers: plane 0 luma, plane 1
// the chroma pairs (U, V) interleaved at half width and height. P010 holds
// 10 bits in the high bits of each sample (the low 6 bits zero), P016 16 bits.
constexpr int32_t kP010 = 130;
constexpr int32_t kP016 = 131;
}  // namespace PixelFormat

// A frame or picture. Slots 0-16.
class IVideoFrame {
 public:
  virtual int32_t GetFormat() = 0;                                  // 0
  virtual void GetSize(int32_t* width, int32_t* height) = 0;        // 1
  virtual int32_t GetTime() = 0;                                    // 2
  virtual void Reserved3() {}                                       // 3
  virtual bool IsTopDown() = 0;                                     // 4
  virtual void Reserved5() {}                                       // 5
  virtual void Reserved6() {}                                       // 6
  virtual void Reserved7() {}                                       // 7
  virtual uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch,
                            int32_t* rows) = 0;                     // 8
  virtual void Reserved9() {}                                       // 9
  virtual void Reserved10() {}                                      // 10
  virtual void Release() = 0;                                       // 11
  virtual int32_t GetDuration() = 0;                                // 12
  virtual void Reserved13() {}                                      // 13
  virtual void Reserved14() {}                                      // 14
  virtual void Reserved15() {}                                      // 15
  virtual IVideoFrame* Duplicate() = 0;                             // 16

 protected:
  ~IVideoFrame() = default;
};

// One opened source. Slots 0-8.
class IVideoSource {
 public:
  virtual void* GetInterface(const char* name) = 0;                 // 0
  virtual bool Seek(int32_t t) = 0;                                 // 1
  virtual void Reserved2() {}                                       // 2
  virtual void Reserved3() {}                                       // 3
  virtual int32_t GetDuration() = 0;                                // 4
  virtual void Reserved5() {}                                       // 5
  virtual bool ReadFrame(int32_t* a, IVideoFrame** frame, int32_t* b, int32_t flags) = 0;  // 6
  virtual bool IsEnd() = 0;                                         // 7
  virtual void Release() = 0;                                       // 8

 protected:
  ~IVideoSource() = default;
};

// The host's manager: opens sources and makes processors. Slots 0-9.
class IAVManager {
 public:
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void Reserved3() {}
  virtual void Reserved4() {}
  virtual void Reserved5() {}
  virtual IVideoSource* CreateVideoSource(const char* url, int32_t flags, int32_t* audioStream,
                                          int32_t* videoStream, int32_t* subtitleStream,
                                          void* reserved) = 0;  // 6
  virtual void Reserved7() {}
  virtual void Reserved8() {}
  virtual IVideoProc* CreateVideoProc(const char* name) = 0;   // 9

 protected:
  ~IAVManager() = default;
};

// Converts and scales frames; owns its output. Slots 0-2.
class IImageConverter {
 public:
  virtual void Reserved0() {}
  virtual IVideoFrame* Convert(IVideoFrame* frame) = 0;
  virtual void Release() = 0;

 protected:
  ~IImageConverter() = default;
};

// Deinterlaces a frame in place. Slots 0-2.
class IImageDeinterlace {
 public:
  virtual void Destroy() = 0;
  virtual void Reserved1() {}
  virtual void Deinterlace(IVideoFrame* frame) = 0;

 protected:
  ~IImageDeinterlace() = default;
};

// Offered by text sources through IVideoSource::GetInterface("ISimpleHTMLRender").
class ISimpleHTMLRender {
 public:
  virtual bool SetHTMLText(const char* html) = 0;

 protected:
  ~ISimpleHTMLRender() = default;
};

}  // namespace Quendra

extern "C" {
// libostrel: the error sink of the calling thread; never null.
IZelkoException* GetZelkoException();
// libquendra: a converter to format, scaled to width x height unless both are 0.
Quendra::IImageConverter* CreateImageConverterEx(int32_t format, int32_t width, int32_t height,
                                                 int32_t flags);
// libquendra: a single-frame, in-place deinterlacer.
Quendra::IImageDeinterlace* CreateImageDeinterlace();
// libmontarix: the plug-in's only export.
Quendra::IVideoProc* CreateVideoProc(Quendra::IAVManager* manager, const char* name);
}

#endif  // QUENDRA_MEDIA_H
