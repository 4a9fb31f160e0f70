// The plug-in: one element, montarixwatermark.
// GStreamer records the source package of every plug-in.
#define PACKAGE "montarix"

#include <gst/gst.h>

#include "montarix_watermark.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) { return gst_montarix_watermark_register(plugin); }

}  // namespace

// The plug-in is LGPL-2.1-or-later; "LGPL" is how GStreamer's registry
// spells that licence (it warns about any name outside its short list).
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, montarix,
                  "Montarix: timed watermarks, texts and compositions over video", PluginInit, MONTARIX_GST_VERSION,
                  "LGPL", MONTARIX_GST_PACKAGE, MONTARIX_GST_ORIGIN)
