// The table of GStreamer's functions and the wrappers of its C-variadic
// ones.
#define SOUND_LIBS_GST_TABLE
#include "platform/dshow/gst_loader.h"

#include <cstdarg>

// The functions' attributes are not part of the pointers' type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace sound_libs {

namespace {

// A function-local static is built on the first call, under the language's own lock, so this also
// works while other files' statics are still being initialised.
TableLoader& Loader() {
    static TableLoader loader;
    return loader;
}

// Reads the slot on each call rather than keeping the pointer, since a slot starts out as its Lazy
// entry.
template <auto Member>
auto Real() {
    return (GstApi::table.*Member).load(std::memory_order_acquire);
}

}  // namespace

// Constant initialisation fills the slots before any dynamic initialiser runs, so an early call
// finds a Lazy entry and not null.
constinit GstApi GstApi::table = {
#define SOUND_LIBS_LAZY(name) &Lazy<GstApi, &GstApi::name>::Call,
    GST_FUNCTIONS(SOUND_LIBS_LAZY)
#undef SOUND_LIBS_LAZY
};

bool GstApi::Load() {
    // Open runs once, and simultaneous first callers wait for it. A failure is kept too: later
    // calls return false without another try.
    static const bool loaded =
        Loader().Open({GST_LIBRARIES}, {GST_FUNCTIONS(SOUND_LIBS_NAME)}, [](const std::vector<void*>& found) {
            size_t i = 0;
            GST_FUNCTIONS(SOUND_LIBS_STORE)
        });
    return loaded;
}

std::string GstApi::Failure() { return Loader().Failure(); }

// C varargs can't be passed on as they are, so the list goes to the valist variant. It must end
// with a null pointer.
void GObjectSet(gpointer object, const gchar* firstProperty, ...) {
    va_list args;
    va_start(args, firstProperty);
    Real<&GstApi::g_object_set_valist>()(static_cast<GObject*>(object), firstProperty, args);
    va_end(args);
}

// Strings and objects read this way belong to the caller, who must free or unref them.
void GObjectGet(gpointer object, const gchar* firstProperty, ...) {
    va_list args;
    va_start(args, firstProperty);
    Real<&GstApi::g_object_get_valist>()(static_cast<GObject*>(object), firstProperty, args);
    va_end(args);
}

GstStructure* StructureNew(const gchar* name, const gchar* firstField, ...) {
    va_list args;
    va_start(args, firstField);
    GstStructure* s = Real<&GstApi::gst_structure_new_valist>()(name, firstField, args);
    va_end(args);
    return s;
}

void StructureSet(GstStructure* structure, const gchar* firstField, ...) {
    va_list args;
    va_start(args, firstField);
    Real<&GstApi::gst_structure_set_valist>()(structure, firstField, args);
    va_end(args);
}

gboolean ElementLinkMany(GstElement* first, GstElement* second, ...) {
    // As gst_element_link_many: each to the next up to the null, stopping at
    // the first that does not link.
    if (!first || !second) return FALSE;
    va_list args;
    va_start(args, second);
    gboolean ok = TRUE;
    // For (a, b, c, nullptr) this links a to b, then b to c, then stops at the null. Links made
    // before a failure stay.
    for (GstElement *a = first, *b = second; b; a = b, b = va_arg(args, GstElement*)) {
        if (!Real<&GstApi::gst_element_link>()(a, b)) {
            ok = FALSE;
            break;
        }
    }
    va_end(args);
    return ok;
}

void BinAddMany(GstBin* bin, GstElement* first, ...) {
    va_list args;
    va_start(args, first);
    // A null first adds nothing, and a refused element does not stop the rest.
    for (GstElement* e = first; e; e = va_arg(args, GstElement*)) Real<&GstApi::gst_bin_add>()(bin, e);
    va_end(args);
}

}  // namespace sound_libs
