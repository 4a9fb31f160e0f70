/* Montarix's render library for C and foreign-function callers (ctypes,
 * Rust, Go): the C++ API of montarix.h behind opaque handles.
 *
 * Every call that can fail takes a montarix_error** last: on failure it
 * returns NULL or a nonzero code and, when the pointer is not NULL, stores an
 * error the caller ends with montarix_error_free. Texts the library returns
 * are owned by the library. */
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
  MONTARIX_ERROR_ARGUMENT = 2,  /* a NULL or out-of-range argument */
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
  MONTARIX_RGBA = 5
};

typedef struct montarix_compositor montarix_compositor;

/* The job (JSON text; relative paths taken from the working folder) composed
 * over frames of width x height in `format`. NULL on failure. */
montarix_compositor* montarix_compositor_new(const char* job_json, int32_t width, int32_t height, int32_t format,
                                             montarix_error** error);

/* Composes the job over the frame shown from time_ms, in place (as
 * montarix::Compositor::Process does): planes[i] with
 * strides[i] bytes a row, 1 to 3 planes as the format has. Returns
 * MONTARIX_OK or an error code. */
int montarix_compositor_process(montarix_compositor* compositor, uint8_t* const* planes, const int32_t* strides,
                                int64_t time_ms, montarix_error** error);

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

/* "0.2.0" */
const char* montarix_version(void);

#ifdef __cplusplus
}
#endif

#endif /* MONTARIX_MONTARIX_C_H */
