#include "montarix_watermark.h"

#include <gst/video/video.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "montarix/montarix.h"
#include "video_frames.h"
#include "watermark_settings.h"

GST_DEBUG_CATEGORY_STATIC(montarix_watermark_debug);
#define GST_CAT_DEFAULT montarix_watermark_debug

namespace {

// What the element holds besides its GObject parts.
struct WatermarkState {
  // Under the object lock: written by set_property, read by the streaming thread.
  mxgst::WatermarkSettings settings;
  uint64_t version = 1;      // bumped by every change to what the job is made from
  uint64_t marksVersion = 1;  // bumped by every change to settings.marks

  // The streaming thread's own.
  uint64_t builtVersion = 0;       // the settings the compositor was built from; 0: none yet
  uint64_t placedVersion = 0;      // the marks the compositor was last given
  bool placesMarks = false;        // the compositor's job is the common case's
  mxgst::WatermarkSettings built;  // what it was made from
  std::optional<montarix::Job> job;
  std::unique_ptr<montarix::Compositor> compositor;
  bool haveInfo = false;
  montarix::PixelFormat format = montarix::PixelFormat::kI420;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fpsNum = 25;
  int32_t fpsDen = 1;
  montarix::FrameColour colour;  // the caps' colorimetry
  int64_t timeMs = 0;       // of the buffer being transformed
  std::string timecode;     // of the buffer being transformed, from its meta; empty: none
  int64_t lastTimeMs = -1;  // of the one before
  bool restart = false;     // a flush: the next buffer starts the job afresh
  bool failed = false;      // a job that cannot be used: every buffer is an error until the settings change
  std::string refusedFormat;  // under the object lock: the last format refused with an error
};

}  // namespace

struct _GstMontarixWatermark {
  GstVideoFilter parent;
  WatermarkState* state;
};

G_DEFINE_TYPE(GstMontarixWatermark, gst_montarix_watermark, GST_TYPE_VIDEO_FILTER)

enum {
  PROP_0,
  PROP_JOB,
  PROP_JOB_JSON,
  PROP_IMAGE,
  PROP_TEXT,
  PROP_ANCHOR,
  PROP_OFFSET_X,
  PROP_OFFSET_Y,
  PROP_OPACITY,
  PROP_IMAGE_WIDTH,
  PROP_IMAGE_HEIGHT,
};

GType gst_montarix_anchor_get_type(void) {
  static GType type = 0;
  static const GEnumValue kValues[] = {
      {static_cast<gint>(mxgst::Anchor::kTopLeft), "Top left corner", "top-left"},
      {static_cast<gint>(mxgst::Anchor::kTop), "Top edge, centred", "top"},
      {static_cast<gint>(mxgst::Anchor::kTopRight), "Top right corner", "top-right"},
      {static_cast<gint>(mxgst::Anchor::kLeft), "Left edge, middle", "left"},
      {static_cast<gint>(mxgst::Anchor::kCenter), "Centre", "center"},
      {static_cast<gint>(mxgst::Anchor::kRight), "Right edge, middle", "right"},
      {static_cast<gint>(mxgst::Anchor::kBottomLeft), "Bottom left corner", "bottom-left"},
      {static_cast<gint>(mxgst::Anchor::kBottom), "Bottom edge, centred", "bottom"},
      {static_cast<gint>(mxgst::Anchor::kBottomRight), "Bottom right corner", "bottom-right"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstMontarixAnchor", kValues));
  return type;
}

namespace {

WatermarkState& State(gpointer object) { return *GST_MONTARIX_WATERMARK(object)->state; }

// A fault at a place in a job file ("watermarks[0]...") names the file
// first, as the command's messages do.
std::string NamingJobFile(const std::string& message, const std::string& jobFile) {
  if (jobFile.empty()) return message;
  for (const char* list : {"clips[", "watermarks[", "frameEffects["}) {
    if (message.rfind(list, 0) == 0) return jobFile + ": " + message;
  }
  return message;
}

// Makes the job and its compositor from the current settings for the
// negotiated frames. On failure posts the library's message and leaves
// the previous compositor in place (flagging the element failed).
bool Build(GstMontarixWatermark* self, bool keepJob) {
  WatermarkState& state = *self->state;
  GST_OBJECT_LOCK(self);
  const mxgst::WatermarkSettings settings = state.settings;
  const uint64_t version = state.version;
  GST_OBJECT_UNLOCK(self);
  state.builtVersion = version;
  state.lastTimeMs = -1;
  state.restart = false;
  if (!keepJob && settings.Empty()) {
    state.compositor.reset();
    state.job.reset();
    state.failed = false;
    return true;
  }
  const char* what = !settings.jobFile.empty() ? settings.jobFile.c_str()
                     : !settings.jobJson.empty() ? "job-json"
                                                 : "image/text";
  try {
    montarix::Job job = keepJob && state.job ? *state.job : mxgst::MakeJob(settings);
    // The common case's marks are placed, sized and faded through the
    // compositor, so that changing them never makes the job again.
    montarix::CompositorOptions options;
    options.fpsNum = state.fpsNum;
    options.fpsDen = state.fpsDen;
    options.adjustableLayers = settings.CommonCase();
    options.colour = state.colour;  // the caps': the first frame finds the processor built for it
    auto compositor = std::make_unique<montarix::Compositor>(job, state.width, state.height, state.format, options);
    state.job = std::move(job);
    state.compositor = std::move(compositor);
    state.placesMarks = options.adjustableLayers;
    state.built = settings;
    state.placedVersion = 0;
    state.failed = false;
    GST_DEBUG_OBJECT(self, "job from %s ready for %dx%d", what, state.width, state.height);
    return true;
  } catch (const std::exception& error) {
    const std::string message = NamingJobFile(error.what(), settings.jobFile);
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", message.c_str()), ("the job from %s cannot be used", what));
  } catch (...) {
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("the job cannot be used"), ("the job from %s", what));
  }
  state.failed = true;
  return false;
}

gboolean SetInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
  GstMontarixWatermark* self = GST_MONTARIX_WATERMARK(filter);
  WatermarkState& state = *self->state;
  montarix::PixelFormat format;
  if (!mxgst::LibraryFormat(GST_VIDEO_INFO_FORMAT(in), &format)) return FALSE;
  // A variable rate (0/1) gives the library the tool's default.
  const bool rated = GST_VIDEO_INFO_FPS_N(in) > 0 && GST_VIDEO_INFO_FPS_D(in) > 0;
  const int32_t fpsNum = rated ? GST_VIDEO_INFO_FPS_N(in) : 25;
  const int32_t fpsDen = rated ? GST_VIDEO_INFO_FPS_D(in) : 1;
  const bool same = state.haveInfo && state.format == format && state.width == GST_VIDEO_INFO_WIDTH(in) &&
                    state.height == GST_VIDEO_INFO_HEIGHT(in) && state.fpsNum == fpsNum && state.fpsDen == fpsDen;
  GST_OBJECT_LOCK(self);
  const bool unchanged = state.version == state.builtVersion;
  GST_OBJECT_UNLOCK(self);
  // The same caps offered again for a job that already failed on them: its
  // error is on the bus once.
  if (same && unchanged && state.failed) return FALSE;
  state.format = format;
  state.colour = mxgst::ColourOf(GST_VIDEO_INFO_COLORIMETRY(in));
  state.width = GST_VIDEO_INFO_WIDTH(in);
  state.height = GST_VIDEO_INFO_HEIGHT(in);
  state.fpsNum = fpsNum;
  state.fpsDen = fpsDen;
  state.haveInfo = true;
  GST_OBJECT_LOCK(self);
  state.refusedFormat.clear();
  GST_OBJECT_UNLOCK(self);
  return Build(self, false) ? TRUE : FALSE;
}

// Gives the compositor the marks' current places, sizes and opacity; on
// failure posts the library's message and flags the element failed.
bool PlaceMarks(GstMontarixWatermark* self) {
  WatermarkState& state = *self->state;
  if (!state.placesMarks || !state.compositor) return true;
  // The layers are those of the job as it was made; their marks as they are now.
  mxgst::WatermarkSettings settings = state.built;
  GST_OBJECT_LOCK(self);
  const uint64_t version = state.marksVersion;
  settings.marks = state.settings.marks;
  GST_OBJECT_UNLOCK(self);
  if (version == state.placedVersion) return true;
  try {
    for (const mxgst::MarkLayer& layer : mxgst::MarkLayers(settings)) {
      state.compositor->SetLayerPlacement(layer.index, layer.placement);
      state.compositor->SetLayerOpacity(layer.index, settings.marks.opacity);
    }
    state.placedVersion = version;
    return true;
  } catch (const std::exception& error) {
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", error.what()), ("placing the marks"));
  }
  state.failed = true;
  return false;
}

void BeforeTransform(GstBaseTransform* trans, GstBuffer* buffer) {
  GstMontarixWatermark* self = GST_MONTARIX_WATERMARK(trans);
  WatermarkState& state = *self->state;
  if (!state.haveInfo) return;
  const GstClockTime streamTime = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  // A buffer without a time is composed at the time of the one before.
  if (GST_CLOCK_TIME_IS_VALID(streamTime)) {
    state.timeMs = mxgst::FrameTimeMs(streamTime);
    // Controlled properties take their values for this buffer.
    gst_object_sync_values(GST_OBJECT(self), streamTime);
  }

  GST_OBJECT_LOCK(self);
  const bool changed = state.version != state.builtVersion;
  GST_OBJECT_UNLOCK(self);
  if (changed) {
    Build(self, false);
  } else if (state.compositor && (state.restart || state.timeMs < state.lastTimeMs)) {
    // After a seek (or a stream that starts over) the job starts afresh at
    // the new time, as a render started there would.
    Build(self, true);
  }
  state.lastTimeMs = state.timeMs;
  state.timecode = mxgst::TimecodeOf(buffer);
  if (!state.failed) PlaceMarks(self);
  const bool draws = state.failed || (state.compositor && state.compositor->DrawsAt(state.timeMs));
  gst_base_transform_set_passthrough(trans, draws ? FALSE : TRUE);
}

GstFlowReturn TransformFrameIp(GstVideoFilter* filter, GstVideoFrame* frame) {
  GstMontarixWatermark* self = GST_MONTARIX_WATERMARK(filter);
  WatermarkState& state = *self->state;
  if (state.failed) return GST_FLOW_ERROR;
  if (!state.compositor) return GST_FLOW_OK;
  try {
    // Upstream's timecode names this frame; {timecode} counts from it. One
    // that does not fit the stream's rate is left out, not the frame.
    if (!state.timecode.empty()) {
      try {
        state.compositor->SetTimecode(state.timecode, state.timeMs);
      } catch (const montarix::ArgumentError& error) {
        GST_WARNING_OBJECT(self, "timecode meta left out: %s", error.what());
      }
    }
    state.compositor->Process(mxgst::FrameOf(frame), state.timeMs);
    return GST_FLOW_OK;
  } catch (const std::exception& error) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error.what()), ("composing at %" G_GINT64_FORMAT " ms", state.timeMs));
  } catch (...) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("composing failed"), ("at %" G_GINT64_FORMAT " ms", state.timeMs));
  }
  return GST_FLOW_ERROR;
}

gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) State(trans).restart = true;
  return GST_BASE_TRANSFORM_CLASS(gst_montarix_watermark_parent_class)->sink_event(trans, event);
}

gboolean Stop(GstBaseTransform* trans) {
  WatermarkState& state = State(trans);
  state.compositor.reset();
  state.job.reset();
  state.builtVersion = 0;
  state.placedVersion = 0;
  state.placesMarks = false;
  state.haveInfo = false;
  state.failed = false;
  state.lastTimeMs = -1;
  state.timeMs = 0;
  GST_OBJECT_LOCK(trans);
  state.refusedFormat.clear();
  GST_OBJECT_UNLOCK(trans);
  return TRUE;
}

std::string StringValue(const GValue* value) {
  const gchar* text = g_value_get_string(value);
  return text ? text : "";
}

const gchar* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Under the object lock, which it releases: the marks' properties, which
// the compositor takes between buffers without making the job again.
void SetMarkProperty(GstMontarixWatermark* self, guint id, const GValue* value, GParamSpec* pspec) {
  mxgst::MarkSettings& m = self->state->settings.marks;
  switch (id) {
    case PROP_ANCHOR: m.anchor = static_cast<mxgst::Anchor>(g_value_get_enum(value)); break;
    case PROP_OFFSET_X:
      m.offsetX = g_value_get_int(value);
      m.offsetXSet = true;
      break;
    case PROP_OFFSET_Y:
      m.offsetY = g_value_get_int(value);
      m.offsetYSet = true;
      break;
    case PROP_OPACITY: m.opacity = g_value_get_double(value); break;
    case PROP_IMAGE_WIDTH: m.imageWidth = g_value_get_int(value); break;
    case PROP_IMAGE_HEIGHT: m.imageHeight = g_value_get_int(value); break;
    default:
      GST_OBJECT_UNLOCK(self);
      G_OBJECT_WARN_INVALID_PROPERTY_ID(self, id, pspec);
      return;
  }
  ++self->state->marksVersion;
  GST_OBJECT_UNLOCK(self);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstMontarixWatermark* self = GST_MONTARIX_WATERMARK(object);
  GST_OBJECT_LOCK(self);
  mxgst::WatermarkSettings& s = self->state->settings;
  switch (id) {
    case PROP_JOB: s.jobFile = StringValue(value); break;
    case PROP_JOB_JSON: s.jobJson = StringValue(value); break;
    case PROP_IMAGE: s.image = StringValue(value); break;
    case PROP_TEXT: s.text = StringValue(value); break;
    default: SetMarkProperty(self, id, value, pspec); return;
  }
  ++self->state->version;
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstMontarixWatermark* self = GST_MONTARIX_WATERMARK(object);
  GST_OBJECT_LOCK(self);
  const mxgst::WatermarkSettings& s = self->state->settings;
  const mxgst::MarkSettings& m = s.marks;
  switch (id) {
    case PROP_JOB: g_value_set_string(value, OrNull(s.jobFile)); break;
    case PROP_JOB_JSON: g_value_set_string(value, OrNull(s.jobJson)); break;
    case PROP_IMAGE: g_value_set_string(value, OrNull(s.image)); break;
    case PROP_TEXT: g_value_set_string(value, OrNull(s.text)); break;
    case PROP_ANCHOR: g_value_set_enum(value, static_cast<gint>(m.anchor)); break;
    case PROP_OFFSET_X: g_value_set_int(value, m.offsetX); break;
    case PROP_OFFSET_Y: g_value_set_int(value, m.offsetY); break;
    case PROP_OPACITY: g_value_set_double(value, m.opacity); break;
    case PROP_IMAGE_WIDTH: g_value_set_int(value, m.imageWidth); break;
    case PROP_IMAGE_HEIGHT: g_value_set_int(value, m.imageHeight); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

// "I420, Y42B, ... or RGBA": the formats of the pad's caps list.
std::string TakenFormats(GstCaps* taken) {
  std::vector<std::string> names;
  for (guint i = 0; i < gst_caps_get_size(taken); ++i) {
    const GValue* formats = gst_structure_get_value(gst_caps_get_structure(taken, i), "format");
    if (formats && GST_VALUE_HOLDS_LIST(formats)) {
      for (guint k = 0; k < gst_value_list_get_size(formats); ++k) {
        names.emplace_back(g_value_get_string(gst_value_list_get_value(formats, k)));
      }
    } else if (formats && G_VALUE_HOLDS_STRING(formats)) {
      names.emplace_back(g_value_get_string(formats));
    }
  }
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " or " : ", ";
    text += names[k];
  }
  return text;
}

// Raw video in a format the element does not take fails upstream with a
// bare not-negotiated; the element says which formats it takes first. It
// is asked to accept the caps before they are sent (through a ghost pad's
// proxy too, where the refused event never reaches it), so it says so then,
// once for each format offered while it streams. Caps it takes but
// downstream refuses, and other media, are left to their own messages.
gboolean AcceptCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps) {
  const gboolean accepted =
      GST_BASE_TRANSFORM_CLASS(gst_montarix_watermark_parent_class)->accept_caps(trans, direction, caps);
  GST_OBJECT_LOCK(trans);
  const bool streaming = GST_STATE(trans) >= GST_STATE_PAUSED;
  GST_OBJECT_UNLOCK(trans);
  if (accepted || direction != GST_PAD_SINK || !gst_caps_is_fixed(caps) || !streaming) return accepted;
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  GstCapsFeatures* features = gst_caps_get_features(caps, 0);
  const char* format = gst_structure_get_string(structure, "format");
  if (!gst_structure_has_name(structure, "video/x-raw") || !format ||
      (features && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))) {
    return accepted;
  }
  GstCaps* taken = gst_pad_get_pad_template_caps(GST_BASE_TRANSFORM_SINK_PAD(trans));
  if (!gst_caps_can_intersect(caps, taken)) {
    WatermarkState& state = State(trans);
    GST_OBJECT_LOCK(trans);
    const bool told = state.refusedFormat == format;
    state.refusedFormat = format;
    GST_OBJECT_UNLOCK(trans);
    if (!told) {
      const std::string message = "montarixwatermark takes raw video in " + TakenFormats(taken) + ", not " +
                                  format + ": put videoconvert before it";
      GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("%s", message.c_str()), ("refused caps %" GST_PTR_FORMAT, caps));
    }
  }
  gst_caps_unref(taken);
  return accepted;
}

void Finalize(GObject* object) {
  delete GST_MONTARIX_WATERMARK(object)->state;
  G_OBJECT_CLASS(gst_montarix_watermark_parent_class)->finalize(object);
}

constexpr GParamFlags kFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
// Bound to a control source, synced to each buffer's stream time.
constexpr GParamFlags kControllable = static_cast<GParamFlags>(kFlags | GST_PARAM_CONTROLLABLE);

void InstallProperties(GObjectClass* object_class) {
  g_object_class_install_property(
      object_class, PROP_JOB,
      g_param_spec_string("job", "Job file",
                          "Job file (JSON) composed over the video; its background is this video. Wins over job-json "
                          "and the common-case properties; a change takes effect at the next buffer",
                          nullptr, kFlags));
  g_object_class_install_property(
      object_class, PROP_JOB_JSON,
      g_param_spec_string("job-json", "Job text",
                          "The job as JSON text (relative paths from the working folder). Used when job is not set; "
                          "wins over the common-case properties",
                          nullptr, kFlags));
  g_object_class_install_property(
      object_class, PROP_IMAGE,
      g_param_spec_string("image", "Image",
                          "Common case without a job: a picture (or video) file drawn at anchor", nullptr, kFlags));
  g_object_class_install_property(
      object_class, PROP_TEXT,
      g_param_spec_string("text", "Text",
                          "Common case without a job: Pango markup drawn at anchor (above the image)", nullptr,
                          kFlags));
  g_object_class_install_property(
      object_class, PROP_ANCHOR,
      g_param_spec_enum("anchor", "Anchor", "Where the image and the text are placed", GST_TYPE_MONTARIX_ANCHOR,
                        static_cast<gint>(mxgst::Anchor::kBottomRight), kFlags));
  g_object_class_install_property(
      object_class, PROP_OFFSET_X,
      g_param_spec_int("offset-x", "Horizontal offset",
                       "Pixels inward from the anchored left or right edge (centred: none unless set, then rightward)",
                       -mxgst::kMaxOffset, mxgst::kMaxOffset, mxgst::kDefaultOffset, kControllable));
  g_object_class_install_property(
      object_class, PROP_OFFSET_Y,
      g_param_spec_int("offset-y", "Vertical offset",
                       "Pixels inward from the anchored top or bottom edge (middle: none unless set, then downward)",
                       -mxgst::kMaxOffset, mxgst::kMaxOffset, mxgst::kDefaultOffset, kControllable));
  g_object_class_install_property(
      object_class, PROP_OPACITY,
      g_param_spec_double("opacity", "Opacity", "Opacity of the image and the text", 0.0, 1.0, 1.0, kControllable));
  g_object_class_install_property(
      object_class, PROP_IMAGE_WIDTH,
      g_param_spec_int("image-width", "Image width",
                       "Width the image is scaled to, at least 16 (0: its own, or kept to its aspect when "
                       "image-height is set)",
                       0, mxgst::kMaxImageSide, 0, kControllable));
  g_object_class_install_property(
      object_class, PROP_IMAGE_HEIGHT,
      g_param_spec_int("image-height", "Image height",
                       "Height the image is scaled to, at least 16 (0: its own, or kept to its aspect when "
                       "image-width is set)",
                       0, mxgst::kMaxImageSide, 0, kControllable));
}

}  // namespace

static void gst_montarix_watermark_class_init(GstMontarixWatermarkClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  object_class->finalize = Finalize;
  InstallProperties(object_class);

  GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE(MONTARIX_GST_FORMATS));
  gst_element_class_add_pad_template(element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  gst_element_class_set_static_metadata(
      element_class, "Montarix watermark", "Filter/Effect/Video",
      "Composes a Montarix job (pictures, videos and texts with timed effects) over the video, in place, at each "
      "buffer's stream time",
      "The Montarix developers");

  trans_class->before_transform = BeforeTransform;
  trans_class->sink_event = SinkEvent;
  trans_class->stop = Stop;
  trans_class->accept_caps = AcceptCaps;
  // Nothing drawn: the buffer goes on untouched, not even mapped.
  trans_class->transform_ip_on_passthrough = FALSE;
  filter_class->set_info = SetInfo;
  filter_class->transform_frame_ip = TransformFrameIp;

  gst_type_mark_as_plugin_api(GST_TYPE_MONTARIX_ANCHOR, static_cast<GstPluginAPIFlags>(0));
}

static void gst_montarix_watermark_init(GstMontarixWatermark* self) { self->state = new WatermarkState(); }

gboolean gst_montarix_watermark_register(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(montarix_watermark_debug, "montarixwatermark", 0, "Montarix watermark element");
  return gst_element_register(plugin, "montarixwatermark", GST_RANK_NONE, GST_TYPE_MONTARIX_WATERMARK);
}
