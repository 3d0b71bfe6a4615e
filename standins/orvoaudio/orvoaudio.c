/* The disc's own audio filter: a GStreamer plugin with one element,
 * "orvoaudio", that passes raw audio through unchanged. It ships as
 * orvoaudio.ax and is registered by its class id (vellora_filter_clsid). */
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#define ORVO_CLSID "{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}"

typedef struct {
    GstBaseTransform parent;
} GstOrvoAudio;

typedef struct {
    GstBaseTransformClass parent_class;
} GstOrvoAudioClass;

GType gst_orvo_audio_get_type(void);
G_DEFINE_TYPE(GstOrvoAudio, gst_orvo_audio, GST_TYPE_BASE_TRANSFORM)

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));

static GstFlowReturn orvo_transform_ip(GstBaseTransform *trans, GstBuffer *buffer) {
    (void)trans;
    (void)buffer;
    return GST_FLOW_OK;
}

static void gst_orvo_audio_class_init(GstOrvoAudioClass *klass) {
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *transform_class = GST_BASE_TRANSFORM_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "orvo audio", "Filter/Audio",
                                          "Passes the book's sound through unchanged", "Vellora");
    gst_element_class_add_static_metadata(element_class, "vellora-clsid", ORVO_CLSID);
    transform_class->transform_ip = orvo_transform_ip;
    transform_class->passthrough_on_same_caps = TRUE;
}

static void gst_orvo_audio_init(GstOrvoAudio *self) {
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

static gboolean plugin_init(GstPlugin *plugin) {
    return gst_element_register(plugin, "orvoaudio", GST_RANK_NONE, gst_orvo_audio_get_type());
}

/* The class id under which the registration tool records this module. */
__attribute__((visibility("default"))) const char *vellora_filter_clsid(void);
const char *vellora_filter_clsid(void) { return ORVO_CLSID; }

/* The loader looks for a descriptor named after the file, then for
 * gst_plugin_desc; the first only fits while the file is orvoaudio.ax, so
 * both are exported. (GST_PLUGIN_DEFINE keeps gst_plugin_desc static.) */
__attribute__((visibility("default"))) const GstPluginDesc gst_plugin_desc = {
    GST_VERSION_MAJOR, GST_VERSION_MINOR, "orvoaudio", "The disc's audio filter", plugin_init, "1.0", "Proprietary",
    "vellora", "Vellora", "https://vellora.invalid/", NULL, GST_PADDING_INIT};

__attribute__((visibility("default"))) const GstPluginDesc *gst_plugin_orvoaudio_get_desc(void);
const GstPluginDesc *gst_plugin_orvoaudio_get_desc(void) { return &gst_plugin_desc; }
