// montarixwatermark: a video filter that composes a Montarix job over each
// buffer in place, at the buffer's stream time.
#ifndef MONTARIX_GST_MONTARIX_WATERMARK_H
#define MONTARIX_GST_MONTARIX_WATERMARK_H

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_MONTARIX_WATERMARK (gst_montarix_watermark_get_type())
G_DECLARE_FINAL_TYPE(GstMontarixWatermark, gst_montarix_watermark, GST, MONTARIX_WATERMARK, GstVideoFilter)

#define GST_TYPE_MONTARIX_ANCHOR (gst_montarix_anchor_get_type())
GType gst_montarix_anchor_get_type(void);

gboolean gst_montarix_watermark_register(GstPlugin* plugin);

G_END_DECLS

#endif  // MONTARIX_GST_MONTARIX_WATERMARK_H
