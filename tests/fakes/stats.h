// Global counters of the fake host, reset by HostFixture::SetUp.
#ifndef MONTARIX_TESTS_FAKES_STATS_H
#define MONTARIX_TESTS_FAKES_STATS_H

#include <atomic>

namespace fakes {

struct HostStats {
  std::atomic<long> sinkFetches{0};        // GetZelkoException calls
  std::atomic<long> convertersMade{0};     // CreateImageConverterEx calls that returned one
  std::atomic<long> converts{0};           // IImageConverter::Convert calls, all converters
  std::atomic<long> deinterlacersMade{0};  // CreateImageDeinterlace calls that returned one
  std::atomic<long> deinterlaces{0};       // IImageDeinterlace::Deinterlace calls
  std::atomic<long> duplicates{0};         // IVideoFrame::Duplicate calls, all frames
  std::atomic<long> reads{0};              // IVideoSource::ReadFrame calls, all sources

  void Reset();
};

HostStats& Stats();

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_STATS_H
