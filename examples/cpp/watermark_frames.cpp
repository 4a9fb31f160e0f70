// Watermarks frames of your own: a white text at the top left, fading in.
#include <montarix/montarix.h>

#include <cstdio>
#include <vector>

int main() {
  const int w = 640, h = 360;
  const montarix::Job job = montarix::Job::FromJson(R"({"background": {"canvas": {"width": 640, "height": 360}},
    "watermarks": [{"url": "text:mark?size=32&color=ffffff", "html": "<b>mine</b>", "x": 16, "y": 16,
                    "effects": [{"name": "FadeIn", "duration": 500}]}]})");
  montarix::Compositor watermark(job, w, h, montarix::PixelFormat::kRGBA);
  std::vector<uint8_t> pixels(w * h * 4);
  montarix::Frame frame;
  frame.data[0] = pixels.data();
  frame.stride[0] = w * 4;
  for (int i = 0; i < 50; ++i) {  // 2 s at 25 fps: a dark moving gradient, then the watermark
    for (int p = 0; p < w * h; ++p) pixels[p * 4] = pixels[p * 4 + 1] = pixels[p * 4 + 2] = (p % w + i) % 64;
    watermark.Process(frame, i * 40);
  }
  int bright = 0;  // the text's pixels in the last frame
  for (int p = 0; p < w * h; ++p) bright += pixels[p * 4] > 128;
  std::printf("%d pixels of the last frame watermarked\n", bright);
  return bright > 0 ? 0 : 1;
}
