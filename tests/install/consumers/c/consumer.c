/* Composes a logo onto a 4:2:0 frame of its own through the installed render
 * library's C API (built with plain cc and pkg-config) and checks the pixels.
 *
 * consumer LOGO.png   (the logo: 16x8, opaque rgb(200, 40, 20)) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <montarix/montarix_c.h>

enum { W = 64, H = 48 };

/* Whether (x, y) of a plane subsampled by `shift` lies under the logo at 8,6. */
static int Inside(int x, int y, int shift) {
  return x >= (8 >> shift) && x < (24 >> shift) && y >= (6 >> shift) && y < (14 >> shift);
}

int main(int argc, char** argv) {
  static uint8_t y_plane[W * H], u_plane[(W / 2) * (H / 2)], v_plane[(W / 2) * (H / 2)];
  char job[4096];
  montarix_error* error = NULL;
  if (argc != 2) {
    fprintf(stderr, "usage: consumer LOGO.png\n");
    return 2;
  }
  snprintf(job, sizeof job,
           "{\"background\": {\"canvas\": {\"width\": 64, \"height\": 48}},"
           " \"watermarks\": [{\"url\": \"%s\", \"x\": 8, \"y\": 6}]}", argv[1]);
  montarix_compositor* compositor = montarix_compositor_new(job, W, H, MONTARIX_I420, &error);
  if (compositor == NULL) {
    fprintf(stderr, "consumer: %s\n", montarix_error_message(error));
    montarix_error_free(error);
    return 1;
  }
  memset(y_plane, 60, sizeof y_plane);
  memset(u_plane, 128, sizeof u_plane);
  memset(v_plane, 128, sizeof v_plane);
  uint8_t* planes[3] = {y_plane, u_plane, v_plane};
  const int32_t strides[3] = {W, W / 2, W / 2};
  if (montarix_compositor_process(compositor, planes, strides, 0, &error) != MONTARIX_OK) {
    fprintf(stderr, "consumer: %s\n", montarix_error_message(error));
    montarix_error_free(error);
    montarix_compositor_free(compositor);
    return 1;
  }
  montarix_compositor_free(compositor);

  /* rgb(200, 40, 20) in limited-range BT.601: Y 89, U 95, V 200. */
  const struct {
    const uint8_t* data;
    int width, height, shift, outside, inside;
  } checks[3] = {{y_plane, W, H, 0, 60, 89}, {u_plane, W / 2, H / 2, 1, 128, 95}, {v_plane, W / 2, H / 2, 1, 128, 200}};
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < checks[p].height; ++y) {
      for (int x = 0; x < checks[p].width; ++x) {
        const int inside = Inside(x, y, checks[p].shift);
        const int want = inside ? checks[p].inside : checks[p].outside;
        const int got = checks[p].data[y * checks[p].width + x];
        if (abs(got - want) > (inside ? 3 : 0)) {
          fprintf(stderr, "consumer: plane %d pixel %d,%d is %d, not %d\n", p, x, y, got, want);
          return 1;
        }
      }
    }
  }
  printf("cc consumer: logo composed (library %s)\n", montarix_version());
  return 0;
}
