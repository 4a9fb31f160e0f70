/* Montarix's render library for C and foreign-function callers (ctypes,
 * Rust, Go): the C++ API of montarix.h behind opaque handles.
 *
 * Every call that can fail takes a montarix_error** last: on failure it
 * returns NULL or a nonzero code and, when the pointer is not NULL, stores an
 * error the caller ends with montarix_error_free. Texts the library returns
 * are owned by the library. Threads: as montarix.h says; a compositor is
 * used by one thread at a time, everything else from any thread. */
#ifndef MONTARIX_MONTARIX_C_H
#define MONTARIX_MONTARIX_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes. */
enum {
  MONTARIX_OK = 0,
  MONTARIX_ERROR_FAILED = 1,    /* the job, a file, the host or a processor failed: see the message */
  MONTARIX_ERROR_ARGUMENT = 2,  /* a NULL or out-of-range argument (a size, a stride smaller than its
                                   row, a format, colour, time, frame rate or timecode): nothing changed */
  MONTARIX_ERROR_CANCELLED = 3  /* the progress callback asked to stop */
};

typedef struct montarix_error montarix_error;
int montarix_error_code(const montarix_error* error);
/* The message the command-line tool prints for the failure. */
const char* montarix_error_message(const montarix_error* error);
void montarix_error_free(montarix_error* error);

/* Pixel formats of caller frames, as montarix::PixelFormat. */
enum {
  MONTARIX_I420 = 0, /* planes Y, U, V at half width and height */
  MONTARIX_I422 = 1,
  MONTARIX_I444 = 2,
  MONTARIX_NV12 = 3, /* Y, then interleaved U V at half height */
  MONTARIX_BGRA = 4,
  MONTARIX_RGBA = 5,
  MONTARIX_RGB24 = 6, /* packed R G B */
  MONTARIX_BGR24 = 7, /* packed B G R (OpenCV's default) */
  /* Deep frames: 16-bit little-endian samples (strides in bytes). */
  MONTARIX_I420_10 = 8, /* 10 bits in the low bits of each sample */
  MONTARIX_I422_10 = 9,
  MONTARIX_I444_10 = 10,
  MONTARIX_P010 = 11, /* as NV12, 10 bits in the high bits */
  MONTARIX_I420_12 = 12,
  MONTARIX_I422_12 = 13,
  MONTARIX_I444_12 = 14
};

/* A frame's colour, as montarix::FrameColour: 0 (unspecified) is what
 * players take an untagged video to be (YUV frames at least 1280 wide or
 * 720 high BT.709, smaller ones BT.601, BT.2020 for PQ and HLG; limited
 * range; SDR). */
enum { MONTARIX_MATRIX_UNSPECIFIED = 0, MONTARIX_MATRIX_BT601 = 1, MONTARIX_MATRIX_BT709 = 2, MONTARIX_MATRIX_BT2020 = 3 };
enum { MONTARIX_RANGE_UNSPECIFIED = 0, MONTARIX_RANGE_LIMITED = 1, MONTARIX_RANGE_FULL = 2 };
enum { MONTARIX_TRANSFER_UNSPECIFIED = 0, MONTARIX_TRANSFER_SDR = 1, MONTARIX_TRANSFER_PQ = 2, MONTARIX_TRANSFER_HLG = 3 };

/* One frame the caller owns: planes[i] with strides[i] bytes a row (1 to 3
 * planes as the format has), and its colour. */
typedef struct montarix_frame {
  uint8_t* planes[4];
  int32_t strides[4];
  int32_t matrix;   /* MONTARIX_MATRIX_* */
  int32_t range;    /* MONTARIX_RANGE_* */
  int32_t transfer; /* MONTARIX_TRANSFER_* */
} montarix_frame;

typedef struct montarix_compositor montarix_compositor;

/* The job (JSON text; relative paths taken from the working folder) composed
 * over frames of width x height in `format` at fps_num/fps_den frames a
 * second (text fields count on it: 30000/1001 for 29.97). NULL on failure. */
montarix_compositor* montarix_compositor_new_with_rate(const char* job_json, int32_t width, int32_t height,
                                                       int32_t format, int32_t fps_num, int32_t fps_den,
                                                       montarix_error** error);

/* montarix_compositor_new_with_rate at 25 frames a second. */
montarix_compositor* montarix_compositor_new(const char* job_json, int32_t width, int32_t height, int32_t format,
                                             montarix_error** error);

/* As montarix_compositor_new, with layers the caller may place and fade
 * between frames without restarting them (the two calls below); each
 * layer's picture takes one more pass per frame for its opacity. */
montarix_compositor* montarix_compositor_new_adjustable(const char* job_json, int32_t width, int32_t height,
                                                        int32_t format, montarix_error** error);

/* The job's layers (its watermarks or clips, in its order); 0 for NULL. */
int32_t montarix_compositor_layer_count(const montarix_compositor* compositor);

/* Anchors of a layer's place, as montarix::HAnchor and montarix::VAnchor. */
enum { MONTARIX_LEFT = 0, MONTARIX_CENTRE = 1, MONTARIX_RIGHT = 2 };
enum { MONTARIX_TOP = 0, MONTARIX_MIDDLE = 1, MONTARIX_BOTTOM = 2 };

/* From the next frame on, layer `layer` sits at x, y (pixels, rightward and
 * downward from its anchors) with sides width x height (0 x 0: the job's
 * own; one of them 0: kept to the picture's aspect), as
 * montarix::LayerPlacement; or shows at opacity (0 to 1, times its own).
 * Only on an adjustable compositor. Return MONTARIX_OK or an error code. */
int montarix_compositor_set_layer_placement(montarix_compositor* compositor, int32_t layer, int32_t h_anchor,
                                            int32_t v_anchor, int32_t x, int32_t y, int32_t width, int32_t height,
                                            montarix_error** error);
int montarix_compositor_set_layer_opacity(montarix_compositor* compositor, int32_t layer, double opacity,
                                          montarix_error** error);

/* Composes the job over the frame shown from time_ms, in place, as
 * montarix::Compositor::Process does (its notes on text fields and times hold).
 * Returns MONTARIX_OK or an error code. */
int montarix_compositor_process_frame(montarix_compositor* compositor, const montarix_frame* frame, int64_t time_ms,
                                      montarix_error** error);

/* montarix_compositor_process_frame of frame `index` of the compositor's rate. */
int montarix_compositor_process_frame_index(montarix_compositor* compositor, const montarix_frame* frame,
                                            int64_t index, montarix_error** error);

/* montarix_compositor_process_frame of a frame that says no colour: planes[i]
 * with strides[i] bytes a row. */
int montarix_compositor_process(montarix_compositor* compositor, uint8_t* const* planes, const int32_t* strides,
                                int64_t time_ms, montarix_error** error);

/* The frame shown at at_ms gets this timecode ("HH:MM:SS:FF", ";FF" for
 * drop-frame), the others counting from it. */
int montarix_compositor_set_timecode(montarix_compositor* compositor, const char* timecode, int64_t at_ms,
                                     montarix_error** error);

/* 1 when the job draws anything at time_ms, else 0. */
int montarix_compositor_draws_at(const montarix_compositor* compositor, int64_t time_ms);

void montarix_compositor_free(montarix_compositor* compositor);

/* Called as frames are written (at most ten times a second, and at the end):
 * frames written, the total (0: not known) and the output time in ms.
 * Returning nonzero stops the render (MONTARIX_ERROR_CANCELLED). */
typedef int (*montarix_progress_fn)(int64_t frames, int64_t total_frames, int64_t out_time_ms, void* user);

/* What `montarix render` does: the job (JSON text) to `output` (NULL or "":
 * the job's output.file). progress may be NULL. Returns MONTARIX_OK or an
 * error code; a failed render leaves no output file. */
int montarix_render(const char* job_json, const char* output, montarix_progress_fn progress, void* user,
                    montarix_error** error);

/* What library renders and compositors print on stderr, as
 * montarix::SetLogLevel: 0 nothing, 1 errors, 2 also warnings (the
 * default), 3 also FFmpeg's notes, 4 also the pipeline's choices. */
enum { MONTARIX_LOG_QUIET = 0, MONTARIX_LOG_ERROR = 1, MONTARIX_LOG_WARNING = 2, MONTARIX_LOG_INFO = 3, MONTARIX_LOG_DEBUG = 4 };
int montarix_set_log_level(int level, montarix_error** error);

/* "0.2.0" */
const char* montarix_version(void);

#ifdef __cplusplus
}
#endif

#endif /* MONTARIX_MONTARIX_C_H */
