// The montarix Python module: the render library for Python programs.
//
//   montarix.render(job, output=None, progress=None, *, null=False, format="")
//   montarix.preview(job, time_ms, png)
//   montarix.Compositor(job, width, height, format="rgba", fps=25, adjustable=False).process(frame, time_ms, ...)
//     .set_layer_placement(index, x, y, h_anchor="left", v_anchor="top", width=0, height=0)
//     .set_layer_opacity(index, opacity), .set_timecode(timecode, at_ms=0), .close()
//   montarix.set_log_level(level)
//   montarix.Error: what the command prints after "montarix: error: "; montarix.ArgumentError
// (montarix.pyi holds the types; the docstrings say the rest.)
//
// A job is a dict (the job file's records; relative paths from the working
// folder) or the path of a job file (str or os.PathLike). A Compositor's dict
// may leave out the background: the caller's frames are the background.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "arguments.h"
#include "array_frame.h"
#include "montarix/montarix.h"

namespace py = pybind11;

namespace {

// Binds the render library to Python: arguments are checked and turned into library values while
// the GIL is held, the long work runs without it, and results or failures go back as Python
// objects. A job goes through ToJob, which serialises a dict with json.dumps for the JSON parser
// and hands a path to the file parser. Render adds a worker thread and a cancel flag so that
// Ctrl-C can stop it. PyCompositor keeps one library compositor for repeated calls, with a mutex
// that its composing, changing and closing methods share; Close() empties it, after which its
// methods raise ValueError. The module block at the end registers the exception classes, functions
// and the class.
montarix::Job ToJob(py::handle job) {
  if (py::isinstance<py::dict>(job)) {
    const std::string text = py::str(py::module_::import("json").attr("dumps")(job));
    return montarix::Job::FromJson(text);
  }
  if (py::isinstance<py::str>(job) || py::hasattr(job, "__fspath__")) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(job));
    return montarix::Job::FromFile(path);
  }
  throw py::type_error("job must be a dict or the path of a job file (str or os.PathLike), not " +
                       std::string(py::str(py::type::handle_of(job).attr("__name__"))));
}

// Looks the name up by exact, case-sensitive comparison. Aliases are separate rows with the same
// enumerator, so "i420" and "yuv420p" both give kI420 and "p010" equals "p010le". A new format
// needs a row here and its name in the error text below, which is written out by hand.
montarix::PixelFormat ToFormat(const std::string& name) {
  struct Name {
    const char* name;
    montarix::PixelFormat format;
  };
  static const Name kNames[] = {
      {"rgba", montarix::PixelFormat::kRGBA},    {"bgra", montarix::PixelFormat::kBGRA},
      {"yuv420p", montarix::PixelFormat::kI420}, {"i420", montarix::PixelFormat::kI420},
      {"yuv422p", montarix::PixelFormat::kI422}, {"i422", montarix::PixelFormat::kI422},
      {"yuv444p", montarix::PixelFormat::kI444}, {"i444", montarix::PixelFormat::kI444},
      {"nv12", montarix::PixelFormat::kNV12},    {"rgb24", montarix::PixelFormat::kRGB24},
      {"bgr24", montarix::PixelFormat::kBGR24},
      {"yuv420p10le", montarix::PixelFormat::kI420_10}, {"yuv422p10le", montarix::PixelFormat::kI422_10},
      {"yuv444p10le", montarix::PixelFormat::kI444_10}, {"p010le", montarix::PixelFormat::kP010},
      {"p010", montarix::PixelFormat::kP010},           {"yuv420p12le", montarix::PixelFormat::kI420_12},
      {"yuv422p12le", montarix::PixelFormat::kI422_12}, {"yuv444p12le", montarix::PixelFormat::kI444_12},
  };
  for (const Name& n : kNames) {
    if (name == n.name) return n.format;
  }
  throw py::value_error("format " + name +
                        " is not one of rgba, bgra, rgb24, bgr24, yuv420p (i420), yuv422p (i422), yuv444p (i444), nv12, "
                        "yuv420p10le, yuv422p10le, yuv444p10le, p010le, yuv420p12le, yuv422p12le, yuv444p12le");
}

// Builds Python objects, so it must run with the GIL held; render() and preview() both call it
// only after their release scopes have ended.
py::dict SummaryDict(const montarix::RenderSummary& s) {
  py::dict d;
  d["frames"] = s.frames;
  d["width"] = s.width;
  d["height"] = s.height;
  return d;
}

// Runs `work` on a thread of its own with the GIL released, while this
// thread looks for Ctrl-C (Python runs signal handlers on the main thread
// only): an interrupt sets `cancel` and, once the work has stopped, is
// raised here.
template <typename Work>
auto RunInterruptible(std::atomic<bool>* cancel, Work work) -> decltype(work()) {
  // The task stores what `work` returns or throws in the future, so an exception on the worker
  // does not end the process but comes out of result.get() on this thread.
  std::packaged_task<decltype(work())()> task(work);
  auto result = task.get_future();
  std::thread thread(std::move(task));
  bool interrupted = false;
  for (;;) {
    std::future_status status;
    {
      // The GIL is given up for the wait because the worker may need it: the progress callback
      // from Render acquires it, and holding it here would block that callback and with it the
      // render.
      py::gil_scoped_release release;
      // The wait is cut into slices of 100 ms. After each slice the GIL is taken back for the
      // signal check, so Ctrl-C is noticed within about a tenth of a second, and work that ends
      // sooner ends the wait at once.
      status = result.wait_for(std::chrono::milliseconds(100));
    }
    if (status == std::future_status::ready) break;
    // PyErr_CheckSignals runs Python's signal handlers and leaves their exception set on this
    // thread. Once that has happened it is not called again, so the first exception stays pending
    // until it is thrown below. The loop goes on, because setting the flag only asks the work to
    // stop.
    if (!interrupted && PyErr_CheckSignals() != 0) {
      interrupted = true;
      cancel->store(true);
    }
  }
  {
    // The future can be ready slightly before the thread has ended. The thread has to be joined
    // before its std::thread object is destroyed, which would otherwise terminate the process, and
    // joining also ends its use of the caller's locals.
    py::gil_scoped_release release;
    thread.join();
  }
  if (interrupted) {
    // After an interrupt the outcome of the work is dropped, whether it is a cancellation failure
    // or a result that was finished just in time; the pending Python exception, KeyboardInterrupt
    // by default, is raised instead.
    try {
      result.get();
    } catch (...) {
    }
    // Takes over the exception that PyErr_CheckSignals left set, so it must be constructed on this
    // same thread with the GIL held.
    throw py::error_already_set();
  }
  return result.get();
}

// Reads the job, output and callback into library values first, so a wrong type is raised before a
// thread is started. Binding it without a GIL-releasing call guard is deliberate in effect: these
// conversions need the GIL, and RunInterruptible releases it by itself.
py::dict Render(py::handle job, py::object output, py::object progress, bool nullOutput, const std::string& format) {
  const montarix::Job parsed = ToJob(job);
  montarix::RenderOptions options;
  // None leaves options.output as RenderOptions sets it, which is how the job's own output comes
  // to apply. os.fspath accepts str and path objects and raises TypeError for things such as
  // numbers.
  if (!output.is_none()) options.output = py::str(py::module_::import("os").attr("fspath")(output));
  options.nullOutput = nullOutput;
  options.format = format;
  // Lives on this stack frame and is shared by address with both the render and RunInterruptible.
  // That works because RunInterruptible joins the worker before it returns or throws.
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  if (!progress.is_none()) {
    // Checked here so that a progress argument that can't be called fails at once, not at the
    // first report from the middle of a render.
    if (!PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
    // Called on the render's own threads; what it raises stops the render
    // and is raised again from render().
    options.progress = [progress](const montarix::RenderProgress& p) {
      // The render's threads do not hold the GIL, and calling a Python object or building its
      // arguments requires it. It is held for this one call and given back when the lambda ends.
      py::gil_scoped_acquire acquire;
      progress(p.frame, p.totalFrames, p.outTimeMs);
    };
  }
  const montarix::RenderSummary summary =
      RunInterruptible(&cancel, [&] { return montarix::Render(parsed, options); });
  // The callable is released with the GIL held.
  options.progress = nullptr;
  return SummaryDict(summary);
}

// A Compositor's background is the caller's frames: a dict job may leave it
// out, and then gets a canvas of the frames' size.
montarix::Job CompositorJob(py::handle job, int32_t width, int32_t height) {
  // Only a dict without the key is completed. A dict with its own background and a job file are
  // passed on as they are.
  if (py::isinstance<py::dict>(job) && !job.contains("background")) {
    // A shallow copy is enough to keep the caller's dict unchanged, since only a top-level key is
    // added. For 640 x 360 frames the copy gains "background": {"canvas": {"width": 640, "height":
    // 360}}.
    py::dict withBackground = py::reinterpret_borrow<py::dict>(job).attr("copy")();
    py::dict canvas;
    canvas["width"] = width;
    canvas["height"] = height;
    py::dict background;
    background["canvas"] = canvas;
    withBackground["background"] = background;
    return ToJob(withBackground);
  }
  return ToJob(job);
}

// Adapts one montarix::Compositor to Python calls. The mutex member makes the class neither
// copyable nor movable, so Python works with the one instance that pybind11 created.
class PyCompositor {
 public:
  // Takes raw handles instead of typed parameters, so pybind11 converts nothing by itself and the
  // checks below decide what is accepted and how a refusal is worded. Parsing the job comes last
  // of the steps that touch Python objects.
  PyCompositor(py::handle job, py::handle width, py::handle height, py::handle format, py::handle fps,
               py::handle adjustable) {
    // Sizes and times out of range are the library's to refuse, in its words.
    const int32_t w = static_cast<int32_t>(mxpy::ReadInteger(width, "width", INT32_MIN, INT32_MAX));
    const int32_t h = static_cast<int32_t>(mxpy::ReadInteger(height, "height", INT32_MIN, INT32_MAX));
    if (!py::isinstance<py::str>(format)) throw py::type_error("format must be a str, not a " + mxpy::TypeName(format));
    const montarix::FrameRate rate = mxpy::ReadFps(fps);
    const montarix::PixelFormat pixels = ToFormat(py::str(format));
    // Only True and False pass. Without this test the meaning of values such as 1 or "no" would be
    // left to the cast further down.
    if (!py::isinstance<py::bool_>(adjustable)) {
      throw py::type_error("adjustable must be a bool, not a " + mxpy::TypeName(adjustable));
    }
    const montarix::CompositorOptions options{rate.num, rate.den, adjustable.cast<bool>(), {}};
    const montarix::Job parsed = CompositorJob(job, w, h);
    // From here on only library values are used, so other Python threads can run while the
    // compositor is built. If the constructor throws, unwinding takes the GIL back before the
    // exception is translated.
    py::gil_scoped_release release;
    compositor_ = std::make_unique<montarix::Compositor>(parsed, w, h, pixels, options);
  }

  void SetLayerPlacement(std::size_t index, int32_t x, int32_t y, const std::string& hAnchor,
                         const std::string& vAnchor, int32_t width, int32_t height) {
    montarix::LayerPlacement placement;
    // Each list must name the anchors in the order of the enumerators, because Named() turns the
    // position into the value. A bad name throws here, before the lock is taken and before the
    // compositor is touched.
    placement.hAnchor = Named<montarix::HAnchor>(hAnchor, "h_anchor", {"left", "centre", "right"});
    placement.vAnchor = Named<montarix::VAnchor>(vAnchor, "v_anchor", {"top", "middle", "bottom"});
    placement.x = x;
    placement.y = y;
    placement.width = width;
    placement.height = height;
    // Taking the same mutex as Process() keeps a change from landing in the middle of a frame.
    // Open() is called under the lock, so a close that finished first is seen and reported.
    std::lock_guard<std::mutex> lock(mutex_);
    Open().SetLayerPlacement(index, placement);
  }

  void SetLayerOpacity(std::size_t index, double opacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    Open().SetLayerOpacity(index, opacity);
  }

  std::size_t layerCount() { return Open().layerCount(); }

  py::object Process(py::object frame, py::object timeMs, py::object frameIndex, py::object matrix, py::object range,
                     py::object transfer) {
    // The two tests are equal when both arguments are missing or both are given, and either is an
    // error. With time_ms=0 alone they differ, so zero counts as a given time; with time_ms=40 and
    // frame_index=1 both are false and the call is refused.
    if (timeMs.is_none() == frameIndex.is_none()) {
      throw py::type_error("process() takes time_ms or frame_index, one of the two");
    }
    const bool byIndex = !frameIndex.is_none();
    const int64_t when = byIndex ? mxpy::ReadInteger(frameIndex, "frame_index", INT64_MIN, INT64_MAX)
                                 : mxpy::ReadInteger(timeMs, "time_ms", INT64_MIN, INT64_MAX);
    const montarix::FrameColour colour = mxpy::ReadColour(matrix, range, transfer);
    montarix::Compositor& compositor = Open();
    // Has to be built with the GIL held and to outlive the composing block, because it keeps the
    // arrays alive whose memory the frame points to. Its size and format come from the compositor,
    // so an array that does not fit raises before anything is drawn.
    mxpy::ArrayFrame lent(frame, compositor.width(), compositor.height(), compositor.format());
    // A copy of the frame description, not of the pixels, made so that the colour can be set:
    // frame() gives only a const reference. The planes still belong to `lent`.
    montarix::Frame lentFrame = lent.frame();
    lentFrame.colour = colour;
    {
      // The order of these two guards matters. Destruction runs in reverse, so the mutex is freed
      // before the GIL is taken back. The other way round, this thread could hold the mutex while
      // waiting for the GIL as a setter holds the GIL while waiting for the mutex, and neither
      // would move.
      py::gil_scoped_release release;
      // One thread at a time composes; others wait without the GIL.
      std::lock_guard<std::mutex> lock(mutex_);
      if (byIndex) {
        compositor.ProcessFrameIndex(lentFrame, when);
      } else {
        compositor.Process(lentFrame, when);
      }
    }
    // Runs after the block because it needs the GIL. It copies back the planes that had to be
    // packed; if composing threw, this is skipped and those copies are dropped.
    lent.Finish();
    // Hands back the very object that was passed in, so the caller's own array or tuple holds the
    // result.
    return frame;
  }

  void SetTimecode(py::handle timecode, py::handle atMs) {
    if (!py::isinstance<py::str>(timecode)) {
      throw py::type_error("timecode must be a str such as '01:00:00:00', not a " + mxpy::TypeName(timecode));
    }
    // Type and number are checked before the lock is taken, so a bad argument leaves the
    // compositor as it was.
    const int64_t at = mxpy::ReadInteger(atMs, "at_ms", INT64_MIN, INT64_MAX);
    std::lock_guard<std::mutex> lock(mutex_);
    Open().SetTimecode(py::str(timecode), at);
  }

  bool DrawsAt(py::handle timeMs) {
    return Open().DrawsAt(mxpy::ReadInteger(timeMs, "time_ms", INT64_MIN, INT64_MAX));
  }
  int32_t width() { return Open().width(); }
  int32_t height() { return Open().height(); }
  // Derived from the stored enumerator, not from the string given at construction, so compositors
  // made with "i420" and "yuv420p" report the same name.
  std::string format() { return mxpy::FormatName(Open().format()); }

  // Closes the job's files and processor; the compositor is then unusable.
  void Close() {
    // The GIL is released before waiting for the mutex, so other Python threads keep running while
    // a frame that holds it is finished.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    // Destroys the compositor and leaves the pointer null, which is the closed state Open() tests
    // for. Closing twice is harmless, as resetting a null pointer does nothing.
    compositor_.reset();
  }

 private:
  // The one gate to the compositor: methods come through here so that use after Close() becomes a
  // ValueError instead of a null dereference. The reference is good only until Close() runs.
  montarix::Compositor& Open() {
    if (!compositor_) throw py::value_error("the compositor is closed");
    return *compositor_;
  }

  // An anchor by the job file's name for it.
  template <typename Anchor>
  static Anchor Named(const std::string& name, const char* what, std::initializer_list<const char*> names) {
    // The position in `names` becomes the enumerator's value: in {"left", "centre", "right"},
    // "centre" is at 1 and gives the Anchor with value 1. Reordering a list or the enumeration
    // alone would silently change which anchor a name means.
    int index = 0;
    for (const char* known : names) {
      if (name == known) return static_cast<Anchor>(index);
      ++index;
    }
    std::string list;
    // Joins the names for the message; the separator is left out while the list is still empty,
    // giving "left, centre, right".
    for (const char* known : names) list += std::string(list.empty() ? "" : ", ") + known;
    throw montarix::ArgumentError(std::string(what) + " must be one of " + list + ", not \"" + name + "\"");
  }

  // Set by the constructor and null once closed.
  std::unique_ptr<montarix::Compositor> compositor_;
  // Held by Process(), the setters and Close() while they use the compositor.
  std::mutex mutex_;
};

}  // namespace

PYBIND11_MODULE(montarix, m) {
  m.doc() =
      "Montarix: compositions and watermarks over video files and NumPy frames.\n\n"
      "render() and preview() do what `montarix render` and `montarix preview` do; a Compositor composes a\n"
      "job over frames the caller owns (NumPy arrays, in place). A job is a dict (the job file's records;\n"
      "relative paths from the working folder) or a job file's path. Failures of the job or the media raise\n"
      "montarix.Error with the command's message; bad arguments raise TypeError or ValueError\n"
      "(montarix.ArgumentError is both a montarix.Error and a ValueError).";
  m.attr("__version__") = montarix::Version();
  // Static because the exception translator below captures nothing and must still reach it
  // whenever a later call fails. Constructing it also adds the class to the module as Error.
  static py::exception<montarix::Error> error(m, "Error", PyExc_RuntimeError);
  error.doc() = "A failure of the job, a file, the host or a processor: str() is what the command prints.";
  // Both a montarix.Error and a ValueError, for the library's own argument checks.
  static py::handle argumentError = PyErr_NewExceptionWithDoc(
      "montarix.ArgumentError", "A bad argument (a size, time, frame rate, colour or timecode): nothing changed.",
      py::make_tuple(error, py::handle(PyExc_ValueError)).release().ptr(), nullptr);
  // PyErr_NewExceptionWithDoc only creates the class, so unlike Error it has to be put into the
  // module by hand.
  m.attr("ArgumentError") = argumentError;
  // The ArgumentError clause stands first so that such a failure gets its own Python class and not
  // the general one. Exceptions that match neither clause leave the lambda, and pybind11 offers
  // them to its other translators, which is how py::type_error and py::value_error keep their
  // meaning.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const montarix::ArgumentError& e) {
      PyErr_SetString(argumentError.ptr(), e.what());
    } catch (const montarix::Error& e) {
      PyErr_SetString(error.ptr(), e.what());
    }
  });

  m.def("render", &Render, py::arg("job"), py::arg("output") = py::none(), py::arg("progress") = py::none(),
        py::kw_only(), py::arg("null") = false, py::arg("format") = "",
        "render(job, output=None, progress=None, *, null=False, format='') -> dict\n\n"
        "Renders the job as `montarix render` does: to `output` (a path; default: the job's output.file; '-':\n"
        "standard output; null=True: compose every frame, write nothing; format: the container for '-'), with\n"
        "progress(frames, total_frames, out_time_ms) called as frames are written (what it raises stops the\n"
        "render and is raised again). Returns {'frames', 'width', 'height'}. Ctrl-C stops the render and\n"
        "leaves no file. The GIL is released while it runs.");
  // Unlike render(), this works on the calling thread with no cancel flag or signal polling, so a
  // Ctrl-C is acted on after the preview has returned.
  m.def(
      "preview",
      [](py::handle job, py::handle timeMs, py::object png) {
        const int64_t t = mxpy::ReadInteger(timeMs, "time_ms", INT64_MIN, INT64_MAX);
        const montarix::Job parsed = ToJob(job);
        const std::string path = py::str(py::module_::import("os").attr("fspath")(png));
        // Declared outside the release scope so that the result can be filled in without the GIL
        // and turned into a dict once it is held again.
        montarix::RenderSummary summary;
        {
          py::gil_scoped_release release;
          summary = montarix::Preview(parsed, t, path);
        }
        return SummaryDict(summary);
      },
      py::arg("job"), py::arg("time_ms"), py::arg("png"),
      "preview(job, time_ms, png) -> dict\n\nThe frame shown at time_ms as a PNG file (`montarix preview`).");
  m.def(
      "set_log_level",
      [](const std::string& level) {
        static const std::pair<const char*, montarix::LogLevel> kLevels[] = {
            {"quiet", montarix::LogLevel::kQuiet}, {"error", montarix::LogLevel::kError},
            {"warning", montarix::LogLevel::kWarning}, {"info", montarix::LogLevel::kInfo},
            {"debug", montarix::LogLevel::kDebug}};
        for (const auto& [name, value] : kLevels) {
          // A match leaves the lambda at once, so the throw below is reached only when no name
          // fits. The comparison is case-sensitive: "Info" is refused.
          if (level == name) return montarix::SetLogLevel(value);
        }
        throw montarix::ArgumentError("log level " + level + " is not one of quiet, error, warning, info, debug");
      },
      py::arg("level"),
      "set_log_level(level)\n\nWhat renders and compositors print on stderr, for the whole process: 'quiet',\n"
      "'error', 'warning' (the default, as the command: FFmpeg's own messages only when they are errors),\n"
      "'info' (also FFmpeg's notes, such as x264's settings) or 'debug' (also the pipeline's choices).");

  // Leaving a `with` block calls Close() whether or not the body raised; the exit function returns
  // None, so an exception from the body carries on to the caller.
  py::class_<PyCompositor>(m, "Compositor",
                           "Compositor(job, width, height, format='rgba', fps=25)\n\n"
                           "The job's processor over frames of one size and format that the caller owns.\n"
                           "format: rgba, bgra, rgb24, bgr24 (OpenCV's), yuv420p (i420), yuv422p (i422),\n"
                           "yuv444p (i444), nv12, or deep: yuv420p10le, yuv422p10le, yuv444p10le, p010le,\n"
                           "yuv420p12le, yuv422p12le, yuv444p12le (uint16 arrays). fps: an int, a float (29.97 is 30000/1001, as a job's\n"
                           "\"fps\" reads it), a fractions.Fraction, a (num, den) pair or a string such as\n"
                           "'30000/1001'; text fields ({frame}, {timecode}) count on it. A dict job may\n"
                           "leave out its background: the frames are it. The job's clips and watermarks\n"
                           "are opened as the command opens them and held until close() (or the end of a\n"
                           "`with` block). Threads may share it: one composes at a time. adjustable:\n"
                           "every layer may be placed, sized and faded between frames (set_layer_placement,\n"
                           "set_layer_opacity) without restarting it.")
      .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle>(), py::arg("job"),
           py::arg("width"), py::arg("height"), py::arg("format") = "rgba", py::arg("fps") = 25, py::kw_only(),
           py::arg("adjustable") = false)
      .def("process", &PyCompositor::Process, py::arg("frame"), py::arg("time_ms") = py::none(), py::kw_only(),
           py::arg("frame_index") = py::none(), py::arg("matrix") = py::none(), py::arg("range") = py::none(),
           py::arg("transfer") = py::none(),
           "process(frame, time_ms=None, *, frame_index=None, matrix=None, range=None, transfer=None)\n\n"
           "Composes the job into the frame shown from time_ms, in place, and returns it (frame k of the rate\n"
           "is shown from k * 1000 / fps ms: pass that, rounded down or to the nearest ms), or into frame\n"
           "frame_index; composed mid-frame, as the command composes its frames.\n"
           "frame: rgba/bgra a uint8 array (H, W, 4); rgb24/bgr24 (H, W, 3); planar formats a tuple of planes\n"
           "or one array of the planes one after the other (yuv420p, nv12: (H*3/2, W)); the deep formats\n"
            "(yuv420p10le, p010le, ...) the same shapes in uint16 arrays. Arrays whose rows are\n"
           "packed are lent without a copy.\n"
           "matrix ('bt601', 'bt709', 'bt2020'), range ('limited', 'full') and transfer ('sdr', 'pq', 'hlg')\n"
           "say the frame's colour; left None, it is what players take an untagged video to be: BT.709 from\n"
           "1280 wide or 720 high, BT.601 below (BT.2020 for pq and hlg), limited range, SDR.")
      .def("set_timecode", &PyCompositor::SetTimecode, py::arg("timecode"), py::arg("at_ms") = 0,
           "set_timecode(timecode, at_ms=0)\n\nThe frame shown at at_ms gets this {timecode} ('HH:MM:SS:FF', or\n"
           "'HH:MM:SS;FF' drop-frame at 29.97 and 59.94); the others count on from it.")
      .def("draws_at", &PyCompositor::DrawsAt, py::arg("time_ms"),
           "draws_at(time_ms) -> bool\n\nWhether the job draws anything at time_ms (False: process() would leave "
           "the frame as it is).")
      .def("close", &PyCompositor::Close,
           "close()\n\nCloses the job's files and processor; the compositor is unusable afterwards (ValueError).")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](PyCompositor& self, py::handle, py::handle, py::handle) { self.Close(); })
      .def("set_layer_placement", &PyCompositor::SetLayerPlacement, py::arg("index"), py::arg("x"), py::arg("y"),
           py::kw_only(), py::arg("h_anchor") = "left", py::arg("v_anchor") = "top", py::arg("width") = 0,
           py::arg("height") = 0,
           "set_layer_placement(index, x, y, *, h_anchor='left', v_anchor='top', width=0, height=0)\n\n"
           "From the next frame on, layer `index` sits x, y pixels (rightward, downward) from its anchors, at "
           "width x height (0 x 0: the job's size; one side 0: kept to the picture's aspect). Adjustable "
           "compositors only.")
      .def("set_layer_opacity", &PyCompositor::SetLayerOpacity, py::arg("index"), py::arg("opacity"),
           "set_layer_opacity(index, opacity)\n\nFrom the next frame on, layer `index` shows at opacity (0 to 1, times its own effects).")
      .def_property_readonly("layer_count", &PyCompositor::layerCount, "The job's layers (its watermarks or clips).")
      .def_property_readonly("width", &PyCompositor::width, "Frame width in pixels.")
      .def_property_readonly("height", &PyCompositor::height, "Frame height in pixels.")
      .def_property_readonly("format", &PyCompositor::format, "The frames' pixel format name.");
}
