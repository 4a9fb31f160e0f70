// The montarix Python module: the render library for Python programs.
//
//   montarix.render(job, output=None, progress=None, *, null=False, format="")
//   montarix.preview(job, time_ms, png)
//   montarix.Compositor(job, width, height, format="rgba", fps=25).process(frame, time_ms)
//   montarix.Error: what the command prints after "montarix: error: "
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
#include <mutex>
#include <string>
#include <thread>

#include "array_frame.h"
#include "montarix/montarix.h"

namespace py = pybind11;

namespace {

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
  };
  for (const Name& n : kNames) {
    if (name == n.name) return n.format;
  }
  throw py::value_error("format " + name + " is not one of rgba, bgra, rgb24, bgr24, yuv420p (i420), yuv422p (i422), yuv444p (i444), nv12");
}

const char* FormatName(montarix::PixelFormat format) {
  switch (format) {
    case montarix::PixelFormat::kI420: return "yuv420p";
    case montarix::PixelFormat::kI422: return "yuv422p";
    case montarix::PixelFormat::kI444: return "yuv444p";
    case montarix::PixelFormat::kNV12: return "nv12";
    case montarix::PixelFormat::kBGRA: return "bgra";
    case montarix::PixelFormat::kRGBA: return "rgba";
    case montarix::PixelFormat::kRGB24: return "rgb24";
    case montarix::PixelFormat::kBGR24: return "bgr24";
  }
  return "?";
}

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
  std::packaged_task<decltype(work())()> task(work);
  auto result = task.get_future();
  std::thread thread(std::move(task));
  bool interrupted = false;
  for (;;) {
    std::future_status status;
    {
      py::gil_scoped_release release;
      status = result.wait_for(std::chrono::milliseconds(100));
    }
    if (status == std::future_status::ready) break;
    if (!interrupted && PyErr_CheckSignals() != 0) {
      interrupted = true;
      cancel->store(true);
    }
  }
  {
    py::gil_scoped_release release;
    thread.join();
  }
  if (interrupted) {
    try {
      result.get();
    } catch (...) {
    }
    throw py::error_already_set();
  }
  return result.get();
}

py::dict Render(py::handle job, py::object output, py::object progress, bool nullOutput, const std::string& format) {
  const montarix::Job parsed = ToJob(job);
  montarix::RenderOptions options;
  if (!output.is_none()) options.output = py::str(py::module_::import("os").attr("fspath")(output));
  options.nullOutput = nullOutput;
  options.format = format;
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  if (!progress.is_none()) {
    if (!PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
    // Called on the render's own threads; what it raises stops the render
    // and is raised again from render().
    options.progress = [progress](const montarix::RenderProgress& p) {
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
  if (py::isinstance<py::dict>(job) && !job.contains("background")) {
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

class PyCompositor {
 public:
  PyCompositor(py::handle job, int32_t width, int32_t height, const std::string& format, py::object fps)
      : compositor_(CompositorJob(job, width, height), width, height, ToFormat(format), FpsNum(fps), FpsDen(fps)) {}

  py::object Process(py::object frame, int64_t timeMs) {
    mxpy::ArrayFrame lent(frame, compositor_.width(), compositor_.height(), compositor_.format());
    {
      py::gil_scoped_release release;
      // One thread at a time composes; others wait without the GIL.
      std::lock_guard<std::mutex> lock(mutex_);
      compositor_.Process(lent.frame(), timeMs);
    }
    lent.Finish();
    return frame;
  }

  bool DrawsAt(int64_t timeMs) const { return compositor_.DrawsAt(timeMs); }
  int32_t width() const { return compositor_.width(); }
  int32_t height() const { return compositor_.height(); }
  std::string format() const { return FormatName(compositor_.format()); }

 private:
  static int32_t FpsNum(const py::object& fps) {
    if (py::isinstance<py::tuple>(fps)) return py::cast<int32_t>(fps.cast<py::tuple>()[0]);
    return py::cast<int32_t>(fps);
  }
  static int32_t FpsDen(const py::object& fps) {
    if (py::isinstance<py::tuple>(fps)) {
      const py::tuple t = fps.cast<py::tuple>();
      if (t.size() != 2) throw py::value_error("fps must be an int or a (numerator, denominator) tuple");
      return py::cast<int32_t>(t[1]);
    }
    return 1;
  }

  montarix::Compositor compositor_;
  std::mutex mutex_;
};

}  // namespace

PYBIND11_MODULE(montarix, m) {
  m.doc() = "Montarix: compositions and watermarks over video files and NumPy frames";
  m.attr("__version__") = montarix::Version();
  py::register_exception<montarix::Error>(m, "Error", PyExc_RuntimeError);

  m.def("render", &Render, py::arg("job"), py::arg("output") = py::none(), py::arg("progress") = py::none(),
        py::kw_only(), py::arg("null") = false, py::arg("format") = "",
        "Renders the job as `montarix render` does: to `output` (default: the job's output.file; '-': standard "
        "output), with progress(frames, total_frames, out_time_ms) called as frames are written. Returns "
        "{'frames', 'width', 'height'}; raises montarix.Error with the tool's message.");
  m.def(
      "preview",
      [](py::handle job, int64_t timeMs, py::object png) {
        const montarix::Job parsed = ToJob(job);
        const std::string path = py::str(py::module_::import("os").attr("fspath")(png));
        montarix::RenderSummary summary;
        {
          py::gil_scoped_release release;
          summary = montarix::Preview(parsed, timeMs, path);
        }
        return SummaryDict(summary);
      },
      py::arg("job"), py::arg("time_ms"), py::arg("png"), "The frame at time_ms as a PNG file (`montarix preview`).");

  py::class_<PyCompositor>(m, "Compositor",
                           "The job's processor over frames of one size and format that the caller owns")
      .def(py::init<py::handle, int32_t, int32_t, const std::string&, py::object>(), py::arg("job"),
           py::arg("width"), py::arg("height"), py::arg("format") = "rgba", py::arg("fps") = 25)
      .def("process", &PyCompositor::Process, py::arg("frame"), py::arg("time_ms"),
           "Composes the job into the frame shown from time_ms (frame n at n / fps), in place, and returns it. "
           "rgba/bgra: a uint8 array "
           "(H, W, 4); planar formats: a tuple of planes or one array of the planes one after the other "
           "(yuv420p, nv12: (H*3/2, W)).")
      .def("draws_at", &PyCompositor::DrawsAt, py::arg("time_ms"))
      .def_property_readonly("width", &PyCompositor::width)
      .def_property_readonly("height", &PyCompositor::height)
      .def_property_readonly("format", &PyCompositor::format);
}
