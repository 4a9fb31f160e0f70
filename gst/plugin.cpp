// The plug-in: one element, montarixwatermark.
// GStreamer records the source package of every plug-in.
#define PACKAGE "montarix"

#include <gst/gst.h>

#include "montarix_watermark.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) { return gst_montarix_watermark_register(plugin); }

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, montarix,
                  "Montarix: timed watermarks, texts and compositions over video", PluginInit, MONTARIX_GST_VERSION,
                  "Proprietary", "Montarix", "Montarix")
