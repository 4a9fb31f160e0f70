// The C face of the render library: the C++ API behind opaque handles.
#include "montarix/montarix_c.h"

#include <atomic>
#include <new>
#include <string>

#include "api/caller_frame.h"
#include "montarix/montarix.h"

// Wraps the C++ render library in plain C functions that work on opaque handles. Calls that take
// an error argument first set it to null, check pointers and numbers, then run the library call
// inside Trapped, which turns exceptions into a code and a message object. Compositors and errors
// are allocated here and belong to the caller, who returns them through the matching free
// function. An error slot is overwritten without being freed, so an error from an earlier call has
// to be freed before its slot is used again.
struct montarix_error {
  int code;
  std::string message;
};

// Holds the C++ object by value, so deleting the handle destroys the compositor with it.
struct montarix_compositor {
  montarix::Compositor compositor;
};

namespace {

// Returns the code it was given, so that a caller can report and return in one statement. A null
// `error` means the details are not wanted. If the error object can't be allocated, *error ends up
// null while the code still tells of the failure, so success has to be judged by the code.
int Report(montarix_error** error, int code, const std::string& message) {
  if (error) *error = new (std::nothrow) montarix_error{code, message};
  return code;
}

// Runs body, turning what it throws into an error code and *error.
template <typename Body>
int Trapped(montarix_error** error, Body&& body) {
  // Cleared before the body runs, so after a success the slot is null and not a leftover from an
  // earlier call.
  if (error) *error = nullptr;
  // C callers can't handle C++ exceptions, so what the body throws is caught here. The first
  // matching clause wins: the argument and out-of-memory clauses must stay above std::exception,
  // or a bad argument would be reported as a general failure.
  try {
    body();
    return MONTARIX_OK;
  } catch (const montarix::ArgumentError& e) {
    return Report(error, MONTARIX_ERROR_ARGUMENT, e.what());
  } catch (const std::bad_alloc&) {
    return Report(error, MONTARIX_ERROR_FAILED, "out of memory");
  } catch (const std::exception& e) {
    return Report(error, MONTARIX_ERROR_FAILED, e.what());
  } catch (...) {
    return Report(error, MONTARIX_ERROR_FAILED, "unknown failure");
  }
}

// The caller's planes as a frame, as many as the compositor's format has.
montarix::Frame FrameOf(const montarix_compositor* compositor, uint8_t* const* planes, const int32_t* strides) {
  // Copies pointers and strides, not pixels, so composing works directly in the caller's memory,
  // which must last for the whole call.
  montarix::Frame frame;
  const montarix::PixelFormat format = compositor->compositor.format();
  // Only the entries the format uses are read; later ones in the caller's arrays may be left
  // unset.
  const int count = mxapi::PlaneCount(format);
  for (int p = 0; p < count; ++p) {
    frame.data[p] = planes[p];
    frame.stride[p] = strides[p];
  }
  return frame;
}

// Runs `body` on the caller's frame, checked for NULLs.
template <typename Body>
int WithFrame(montarix_compositor* compositor, const montarix_frame* given, montarix_error** error, Body&& body) {
  // Cleared here as well as in Trapped, because the null checks below can return before Trapped is
  // reached.
  if (error) *error = nullptr;
  if (!compositor || !given) {
    return Report(error, MONTARIX_ERROR_ARGUMENT, !compositor ? "compositor is NULL" : "frame is NULL");
  }
  montarix::Frame frame = FrameOf(compositor, given->planes, given->strides);
  // The C numbers are cast straight to the C++ enumerations, so the two sets of values must keep
  // the same numbering.
  frame.colour.matrix = static_cast<montarix::ColourMatrix>(given->matrix);
  frame.colour.range = static_cast<montarix::ColourRange>(given->range);
  frame.colour.transfer = static_cast<montarix::Transfer>(given->transfer);
  return Trapped(error, [&] { body(frame); });
}

montarix_compositor* NewCompositor(const char* job_json, int32_t width, int32_t height, int32_t format,
                                   int32_t fps_num, int32_t fps_den, bool adjustable, montarix_error** error) {
  if (error) *error = nullptr;
  if (!job_json) {
    Report(error, MONTARIX_ERROR_ARGUMENT, "job_json is NULL");
    return nullptr;
  }
  // One range test covers the formats, which relies on the C constants being contiguous and
  // numbered like PixelFormat. A format added after MONTARIX_I444_12 is refused until this upper
  // bound is moved.
  if (format < MONTARIX_I420 || format > MONTARIX_I444_12) {
    Report(error, MONTARIX_ERROR_ARGUMENT, "unknown pixel format " + std::to_string(format));
    return nullptr;
  }
  montarix_compositor* made = nullptr;
  // The returned code is not needed: if parsing or construction throws, `made` is still null, and
  // that tells the caller to look at *error.
  Trapped(error, [&] {
    const montarix::Job job = montarix::Job::FromJson(job_json);
    montarix::CompositorOptions options;
    options.fpsNum = fps_num;
    options.fpsDen = fps_den;
    options.adjustableLayers = adjustable;
    // The handle is assigned only once the compositor is complete. If its constructor throws, the
    // new expression frees the allocation itself.
    made = new montarix_compositor{
        montarix::Compositor(job, width, height, static_cast<montarix::PixelFormat>(format), options)};
  });
  return made;
}

// The layer index of a C call, or an argument error.
int CheckLayer(const montarix_compositor* compositor, int32_t layer, montarix_error** error) {
  // Gives MONTARIX_OK when the layer exists. Callers test the result as a condition, so they
  // depend on that constant being zero.
  if (error) *error = nullptr;
  if (!compositor) return Report(error, MONTARIX_ERROR_ARGUMENT, "compositor is NULL");
  // Valid indexes run from 0 to the layer count less one: with 3 layers, 2 passes and 3 gives
  // "layer 3 is past the job's 3 layers".
  if (layer < 0 || static_cast<std::size_t>(layer) >= compositor->compositor.layerCount()) {
    return Report(error, MONTARIX_ERROR_ARGUMENT,
                  "layer " + std::to_string(layer) + " is past the job's " +
                      std::to_string(compositor->compositor.layerCount()) + " layers");
  }
  return MONTARIX_OK;
}

}  // namespace

extern "C" {

int montarix_error_code(const montarix_error* error) { return error ? error->code : MONTARIX_OK; }
// The text belongs to the error object and is valid until that is freed. A null error gives an
// empty string, so the result can be printed without a check.
const char* montarix_error_message(const montarix_error* error) { return error ? error->message.c_str() : ""; }
// Deleting null does nothing, so this may be called whether or not an error was reported.
void montarix_error_free(montarix_error* error) { delete error; }

montarix_compositor* montarix_compositor_new(const char* job_json, int32_t width, int32_t height, int32_t format,
                                             montarix_error** error) {
  // Fixes the rate at 25/1 frames a second and the layers as not adjustable; callers who need
  // another rate use the variant below.
  return NewCompositor(job_json, width, height, format, 25, 1, false, error);
}

montarix_compositor* montarix_compositor_new_with_rate(const char* job_json, int32_t width, int32_t height,
                                                       int32_t format, int32_t fps_num, int32_t fps_den,
                                                       montarix_error** error) {
  return NewCompositor(job_json, width, height, format, fps_num, fps_den, false, error);
}

montarix_compositor* montarix_compositor_new_adjustable(const char* job_json, int32_t width, int32_t height,
                                                        int32_t format, montarix_error** error) {
  return NewCompositor(job_json, width, height, format, 25, 1, true, error);
}

int32_t montarix_compositor_layer_count(const montarix_compositor* compositor) {
  // A null handle counts as having no layers.
  return compositor ? static_cast<int32_t>(compositor->compositor.layerCount()) : 0;
}

int montarix_compositor_set_layer_placement(montarix_compositor* compositor, int32_t layer, int32_t h_anchor,
                                            int32_t v_anchor, int32_t x, int32_t y, int32_t width, int32_t height,
                                            montarix_error** error) {
  // Stops here with the error already filled in when the handle is null or the layer is out of
  // range, so the code below can use both freely.
  if (const int code = CheckLayer(compositor, layer, error)) return code;
  // Relies on the anchor constants being contiguous and ordered from left to right and top to
  // bottom, with the same values as HAnchor and VAnchor, to which they are cast below.
  if (h_anchor < MONTARIX_LEFT || h_anchor > MONTARIX_RIGHT || v_anchor < MONTARIX_TOP || v_anchor > MONTARIX_BOTTOM) {
    return Report(error, MONTARIX_ERROR_ARGUMENT,
                  "anchors " + std::to_string(h_anchor) + ", " + std::to_string(v_anchor) + " are not ones a layer takes");
  }
  montarix::LayerPlacement placement;
  placement.hAnchor = static_cast<montarix::HAnchor>(h_anchor);
  placement.vAnchor = static_cast<montarix::VAnchor>(v_anchor);
  placement.x = x;
  placement.y = y;
  placement.width = width;
  placement.height = height;
  return Trapped(error, [&] { compositor->compositor.SetLayerPlacement(static_cast<std::size_t>(layer), placement); });
}

int montarix_compositor_set_layer_opacity(montarix_compositor* compositor, int32_t layer, double opacity,
                                          montarix_error** error) {
  if (const int code = CheckLayer(compositor, layer, error)) return code;
  return Trapped(error, [&] { compositor->compositor.SetLayerOpacity(static_cast<std::size_t>(layer), opacity); });
}

int montarix_compositor_process_frame(montarix_compositor* compositor, const montarix_frame* frame, int64_t time_ms,
                                      montarix_error** error) {
  return WithFrame(compositor, frame, error,
                   [&](const montarix::Frame& f) { compositor->compositor.Process(f, time_ms); });
}

int montarix_compositor_process_frame_index(montarix_compositor* compositor, const montarix_frame* frame,
                                            int64_t index, montarix_error** error) {
  return WithFrame(compositor, frame, error,
                   [&](const montarix::Frame& f) { compositor->compositor.ProcessFrameIndex(f, index); });
}

// Takes bare planes instead of a montarix_frame, so no colour is given and the frame keeps the
// colour a new montarix::Frame starts with.
int montarix_compositor_process(montarix_compositor* compositor, uint8_t* const* planes, const int32_t* strides,
                                int64_t time_ms, montarix_error** error) {
  if (error) *error = nullptr;
  if (!compositor || !planes || !strides) {
    return Report(error, MONTARIX_ERROR_ARGUMENT, !compositor ? "compositor is NULL" : "planes or strides is NULL");
  }
  const montarix::Frame frame = FrameOf(compositor, planes, strides);
  return Trapped(error, [&] { compositor->compositor.Process(frame, time_ms); });
}

int montarix_compositor_set_timecode(montarix_compositor* compositor, const char* timecode, int64_t at_ms,
                                     montarix_error** error) {
  if (error) *error = nullptr;
  if (!compositor || !timecode) {
    return Report(error, MONTARIX_ERROR_ARGUMENT, !compositor ? "compositor is NULL" : "timecode is NULL");
  }
  return Trapped(error, [&] { compositor->compositor.SetTimecode(timecode, at_ms); });
}

int montarix_set_log_level(int level, montarix_error** error) {
  if (error) *error = nullptr;
  if (level < MONTARIX_LOG_QUIET || level > MONTARIX_LOG_DEBUG) {
    return Report(error, MONTARIX_ERROR_ARGUMENT, "unknown log level " + std::to_string(level));
  }
  return Trapped(error, [&] { montarix::SetLogLevel(static_cast<montarix::LogLevel>(level)); });
}

int montarix_compositor_draws_at(const montarix_compositor* compositor, int64_t time_ms) {
  // The null test comes first and && binds tighter than ?:, so a null handle gives 0 without being
  // used.
  return compositor && compositor->compositor.DrawsAt(time_ms) ? 1 : 0;
}

void montarix_compositor_free(montarix_compositor* compositor) { delete compositor; }

int montarix_render(const char* job_json, const char* output, montarix_progress_fn progress, void* user,
                    montarix_error** error) {
  if (error) *error = nullptr;
  if (!job_json) return Report(error, MONTARIX_ERROR_ARGUMENT, "job_json is NULL");
  // Shared by address with the render and set from the progress callback. It can live on the stack
  // because montarix::Render is called directly and its result awaited here.
  std::atomic<bool> cancel{false};
  const int code = Trapped(error, [&] {
    const montarix::Job job = montarix::Job::FromJson(job_json);
    montarix::RenderOptions options;
    // A null output leaves the option as RenderOptions sets it.
    if (output) options.output = output;
    options.cancel = &cancel;
    if (progress) {
      options.progress = [&](const montarix::RenderProgress& p) {
        // A nonzero return from the callback asks the render to stop; `user` is passed through
        // untouched. The flag is atomic because progress is reported from the render's own
        // threads.
        if (progress(p.frame, p.totalFrames, p.outTimeMs, user) != 0) cancel = true;
      };
    }
    montarix::Render(job, options);
  });
  // Cancellation is reported only if the render failed as well: a callback that asks to stop when
  // the work still completes leaves the result MONTARIX_OK.
  if (code != MONTARIX_OK && cancel) {
    // Trapped has already stored a general failure code, so the object is corrected to agree with
    // the returned one; its message stays.
    if (error && *error) (*error)->code = MONTARIX_ERROR_CANCELLED;
    return MONTARIX_ERROR_CANCELLED;
  }
  return code;
}

const char* montarix_version(void) { return montarix::Version(); }

}  // extern "C"
