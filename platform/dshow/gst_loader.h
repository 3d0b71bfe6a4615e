// GStreamer, GObject and GLib as the graph calls them: through a table that
// opens the libraries the first time the sound needs them (see
// lazy_library.h). Include this instead of <gst/gst.h>; the call sites stay
// as GStreamer's documentation writes them, and the headers' own macros
// (G_OBJECT, GST_IS_BIN, GST_TYPE_*) reach the table too.
//
// A function that the code starts to use goes into GST_FUNCTIONS below and
// gets its #define at the end; the player does not link GStreamer, so a
// call that bypasses the table does not link. A C-variadic function gets a
// wrapper over its va_list twin (g_object_set over g_object_set_valist).
#pragma once

// The unref functions of caps, messages and the like as real calls (the
// inline versions would call libgstreamer directly).
#ifndef GST_DISABLE_MINIOBJECT_INLINE_FUNCTIONS
#define GST_DISABLE_MINIOBJECT_INLINE_FUNCTIONS
#endif

#include <gst/base/gstbaseparse.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <string>

#include "platform/dshow/lazy_library.h"

// Dependencies first: each library is opened by its SONAME.
#define GST_LIBRARIES "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgstreamer-1.0.so.0", "libgstbase-1.0.so.0"

// This list is expanded more than once: for the members of GstApi, and through macros like
// SOUND_LIBS_NAME and SOUND_LIBS_STORE, which pair names[i] with found[i]. The order of the
// entries is therefore free, as long as both come from this same list. OpenAll fails as a whole
// when a single name is missing, so an entry that the installed GStreamer does not export turns
// off the entire table, not just that function.
#define GST_FUNCTIONS(X)                                                                                      \
    X(g_error_free)                                                                                           \
    X(g_object_class_find_property)                                                                           \
    X(g_object_get_valist)                                                                                    \
    X(g_object_new_with_properties)                                                                           \
    X(g_object_set_valist)                                                                                    \
    X(g_signal_connect_data)                                                                                  \
    X(g_type_check_instance_cast)                                                                             \
    X(g_type_check_instance_is_a)                                                                             \
    X(g_type_class_peek_parent)                                                                               \
    X(g_type_register_static_simple)                                                                          \
    X(g_value_get_object)                                                                                     \
    X(g_value_reset)                                                                                          \
    X(g_value_unset)                                                                                          \
    X(gst_base_parse_add_index_entry)                                                                         \
    X(gst_base_parse_get_type)                                                                                \
    X(gst_bin_add)                                                                                            \
    X(gst_bin_get_type)                                                                                       \
    X(gst_bin_iterate_recurse)                                                                                \
    X(gst_bin_remove)                                                                                         \
    X(gst_buffer_copy_region)                                                                                 \
    X(gst_buffer_get_size)                                                                                    \
    X(gst_buffer_map)                                                                                         \
    X(gst_buffer_new_allocate)                                                                                \
    X(gst_buffer_unmap)                                                                                       \
    X(gst_buffer_unref)                                                                                       \
    X(gst_bus_timed_pop)                                                                                      \
    X(gst_bus_timed_pop_filtered)                                                                             \
    X(gst_caps_can_intersect)                                                                                 \
    X(gst_caps_from_string)                                                                                   \
    X(gst_caps_get_size)                                                                                      \
    X(gst_caps_get_structure)                                                                                 \
    X(gst_caps_is_empty)                                                                                      \
    X(gst_caps_new_empty_simple)                                                                              \
    X(gst_caps_unref)                                                                                         \
    X(gst_element_add_pad)                                                                                    \
    X(gst_element_class_add_static_pad_template)                                                              \
    X(gst_element_class_get_pad_template)                                                                     \
    X(gst_element_class_set_static_metadata)                                                                  \
    X(gst_element_factory_find)                                                                               \
    X(gst_element_factory_get_static_pad_templates)                                                           \
    X(gst_element_factory_get_type)                                                                           \
    X(gst_element_factory_make)                                                                               \
    X(gst_element_get_bus)                                                                                    \
    X(gst_element_get_factory)                                                                                \
    X(gst_element_get_state)                                                                                  \
    X(gst_element_get_type)                                                                                   \
    X(gst_element_link)                                                                                       \
    X(gst_element_query_duration)                                                                             \
    X(gst_element_query_position)                                                                             \
    X(gst_element_seek)                                                                                       \
    X(gst_element_set_state)                                                                                  \
    X(gst_event_copy_segment)                                                                                 \
    X(gst_event_get_seqnum)                                                                                   \
    X(gst_event_new_segment)                                                                                  \
    X(gst_event_parse_caps)                                                                                   \
    X(gst_event_set_seqnum)                                                                                   \
    X(gst_event_unref)                                                                                        \
    X(gst_init_check)                                                                                         \
    X(gst_iterator_foreach)                                                                                   \
    X(gst_iterator_free)                                                                                      \
    X(gst_iterator_next)                                                                                      \
    X(gst_message_parse_error)                                                                                \
    X(gst_message_unref)                                                                                      \
    X(gst_mini_object_unref)                                                                                  \
    X(gst_object_get_type)                                                                                    \
    X(gst_object_ref_sink)                                                                                    \
    X(gst_object_unref)                                                                                       \
    X(gst_pad_event_default)                                                                                  \
    X(gst_pad_new_from_template)                                                                              \
    X(gst_pad_push)                                                                                           \
    X(gst_pad_push_event)                                                                                     \
    X(gst_pad_set_chain_function_full)                                                                        \
    X(gst_pad_set_event_function_full)                                                                        \
    X(gst_parse_bin_from_description)                                                                         \
    X(gst_pipeline_new)                                                                                       \
    X(gst_plugin_feature_get_type)                                                                            \
    X(gst_plugin_feature_list_free)                                                                           \
    X(gst_plugin_get_name)                                                                                    \
    X(gst_plugin_list_free)                                                                                   \
    X(gst_plugin_load_file)                                                                                   \
    X(gst_registry_get)                                                                                       \
    X(gst_registry_get_feature_list_by_plugin)                                                                \
    X(gst_registry_get_plugin_list)                                                                           \
    X(gst_static_caps_get)                                                                                    \
    X(gst_structure_free)                                                                                     \
    X(gst_structure_get_int)                                                                                  \
    X(gst_structure_get_string)                                                                               \
    X(gst_structure_has_name)                                                                                 \
    X(gst_structure_new_valist)                                                                               \
    X(gst_structure_set_valist)                                                                               \
    X(gst_type_find_helper_for_data_with_extension)                                                           \
    X(gst_util_uint64_scale)

namespace sound_libs {

// The functions' attributes (warn_unused_result ...) are not part of the
// pointers' type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
struct GstApi {
// The pointer type comes from the header's own declaration, so gst_bin_add becomes a
// std::atomic<gboolean (*)(GstBin*, GstElement*)> of the same name. decltype does not evaluate its
// operand, so naming the function here creates no reference for the linker. The leading :: picks
// the global function over the member being declared. The entries are atomic because one thread
// may fill the table while another calls through it.
#define SOUND_LIBS_MEMBER(name) std::atomic<decltype(&::name)> name;
    // The members follow the order of the list, so an initializer generated from GST_FUNCTIONS
    // lines up with them. The macro brings its own semicolons, hence none here.
    GST_FUNCTIONS(SOUND_LIBS_MEMBER)
#undef SOUND_LIBS_MEMBER

    static GstApi table;
    // Opens the libraries once; true when every function was found.
    static bool Load();
    // Why they could not be opened (empty when they were, or before the
    // first try).
    static std::string Failure();
};
#pragma GCC diagnostic pop

// The C-variadic functions, over their va_list twins.
void GObjectSet(gpointer object, const gchar* firstProperty, ...);
// Takes pairs of a property name and the address of a variable, ended by a null pointer. The
// variable must have exactly the property's type, as its size is not checked. Strings come back as
// copies and objects with a reference, both for the caller to release; g_free is not in
// GST_FUNCTIONS, so reading a string property needs that entry too.
void GObjectGet(gpointer object, const gchar* firstProperty, ...);
// The fields are triples of name, GType and value, ended by a null pointer. The caller owns the
// result and releases it with gst_structure_free unless something else takes it over.
GstStructure* StructureNew(const gchar* name, const gchar* firstField, ...);
// Uses the same triples as StructureNew; a field that already exists gets the new value. Each
// value must have the width its GType says: after G_TYPE_UINT64 a plain 0 is passed as an int, so
// it needs a cast to guint64.
void StructureSet(GstStructure* structure, const gchar* firstField, ...);
// The elements go in stream order, source side first, and the list ends in a null pointer.
// GStreamer has no va_list twin for this one; the table offers gst_element_link, which joins one
// pair: a, b, c means a to b, then b to c. Elements have to be in a common bin before they are
// linked, so BinAddMany comes first.
gboolean ElementLinkMany(GstElement* first, GstElement* second, ...);
// Ends in a null pointer as well. There is no result, so an element that the bin refuses is not
// reported here. A bin takes over the floating reference of a newly made element, after which the
// caller must not unref it on its own account.
void BinAddMany(GstBin* bin, GstElement* first, ...);

}  // namespace sound_libs

#ifndef SOUND_LIBS_GST_TABLE  // the table's own source names the real functions
// The acquire load pairs with the release store in SOUND_LIBS_STORE, so a thread that sees the
// real address also sees the work done before it was stored. A thread that still reads the
// trampoline is fine too: Lazy::Call asks Load again and then forwards. The outer parentheses let
// the argument list of the call site follow directly.
#define SOUND_LIBS_GST(name) (::sound_libs::GstApi::table.name.load(std::memory_order_acquire))
// A macro is not expanded again inside its own expansion, so the inner g_error_free stays a plain
// member name: g_error_free(e) becomes (::sound_libs::GstApi::table.g_error_free.load(...))(e).
// These macros take no parameters, so a function passed as a callback is replaced as well; written
// with & it would not compile, as load returns a temporary.
#define g_error_free SOUND_LIBS_GST(g_error_free)
#define g_object_class_find_property SOUND_LIBS_GST(g_object_class_find_property)
#define g_object_get_valist SOUND_LIBS_GST(g_object_get_valist)
// This form takes arrays of names and values instead of a variable argument list, so the
// trampoline can forward it directly; g_object_new would need a wrapper.
#define g_object_new_with_properties SOUND_LIBS_GST(g_object_new_with_properties)
#define g_object_set_valist SOUND_LIBS_GST(g_object_set_valist)
// g_signal_connect is a header macro over this function, so connecting a handler the usual way
// goes through the table.
#define g_signal_connect_data SOUND_LIBS_GST(g_signal_connect_data)
// The checked casts such as GST_BIN(x) end up here. If the libraries cannot be opened, the
// trampoline returns null, so the cast gives null rather than x.
#define g_type_check_instance_cast SOUND_LIBS_GST(g_type_check_instance_cast)
#define g_type_check_instance_is_a SOUND_LIBS_GST(g_type_check_instance_is_a)
#define g_type_class_peek_parent SOUND_LIBS_GST(g_type_class_peek_parent)
// Returns the new GType, or 0 on failure, which is also what the trampoline returns without the
// libraries. Type names are unique in the process, so a type is registered once and its GType
// kept.
#define g_type_register_static_simple SOUND_LIBS_GST(g_type_register_static_simple)
#define g_value_get_object SOUND_LIBS_GST(g_value_get_object)
#define g_value_reset SOUND_LIBS_GST(g_value_reset)
#define g_value_unset SOUND_LIBS_GST(g_value_unset)
#define gst_base_parse_add_index_entry SOUND_LIBS_GST(gst_base_parse_add_index_entry)
#define gst_base_parse_get_type SOUND_LIBS_GST(gst_base_parse_get_type)
#define gst_bin_add SOUND_LIBS_GST(gst_bin_add)
#define gst_bin_get_type SOUND_LIBS_GST(gst_bin_get_type)
// The iterator also enters nested bins. It is released with gst_iterator_free, and
// gst_iterator_next can ask for a resync when the bin changes during the walk.
#define gst_bin_iterate_recurse SOUND_LIBS_GST(gst_bin_iterate_recurse)
#define gst_bin_remove SOUND_LIBS_GST(gst_bin_remove)
#define gst_buffer_copy_region SOUND_LIBS_GST(gst_buffer_copy_region)
#define gst_buffer_get_size SOUND_LIBS_GST(gst_buffer_get_size)
// A successful map needs gst_buffer_unmap with the same GstMapInfo. On FALSE there is nothing to
// unmap, and when the libraries are missing the GstMapInfo has not been written at all.
#define gst_buffer_map SOUND_LIBS_GST(gst_buffer_map)
#define gst_buffer_new_allocate SOUND_LIBS_GST(gst_buffer_new_allocate)
#define gst_buffer_unmap SOUND_LIBS_GST(gst_buffer_unmap)
#define gst_buffer_unref SOUND_LIBS_GST(gst_buffer_unref)
// Null means that the time ran out, and it is also the trampoline's answer without the libraries.
// A message that is returned belongs to the caller, who releases it with gst_message_unref.
#define gst_bus_timed_pop SOUND_LIBS_GST(gst_bus_timed_pop)
#define gst_bus_timed_pop_filtered SOUND_LIBS_GST(gst_bus_timed_pop_filtered)
#define gst_caps_can_intersect SOUND_LIBS_GST(gst_caps_can_intersect)
#define gst_caps_from_string SOUND_LIBS_GST(gst_caps_from_string)
#define gst_caps_get_size SOUND_LIBS_GST(gst_caps_get_size)
#define gst_caps_get_structure SOUND_LIBS_GST(gst_caps_get_structure)
#define gst_caps_is_empty SOUND_LIBS_GST(gst_caps_is_empty)
#define gst_caps_new_empty_simple SOUND_LIBS_GST(gst_caps_new_empty_simple)
#define gst_caps_unref SOUND_LIBS_GST(gst_caps_unref)
#define gst_element_add_pad SOUND_LIBS_GST(gst_element_add_pad)
#define gst_element_class_add_static_pad_template SOUND_LIBS_GST(gst_element_class_add_static_pad_template)
#define gst_element_class_get_pad_template SOUND_LIBS_GST(gst_element_class_get_pad_template)
#define gst_element_class_set_static_metadata SOUND_LIBS_GST(gst_element_class_set_static_metadata)
#define gst_element_factory_find SOUND_LIBS_GST(gst_element_factory_find)
#define gst_element_factory_get_static_pad_templates SOUND_LIBS_GST(gst_element_factory_get_static_pad_templates)
#define gst_element_factory_get_type SOUND_LIBS_GST(gst_element_factory_get_type)
// Returns null when no plugin provides the factory. While OwnRegistry has redirected the plugin
// path, system plugins come from the links to PlayerPlugins(), so using an element of another
// plugin means adding that plugin there too.
#define gst_element_factory_make SOUND_LIBS_GST(gst_element_factory_make)
#define gst_element_get_bus SOUND_LIBS_GST(gst_element_get_bus)
#define gst_element_get_factory SOUND_LIBS_GST(gst_element_get_factory)
#define gst_element_get_state SOUND_LIBS_GST(gst_element_get_state)
#define gst_element_get_type SOUND_LIBS_GST(gst_element_get_type)
#define gst_element_link SOUND_LIBS_GST(gst_element_link)
#define gst_element_query_duration SOUND_LIBS_GST(gst_element_query_duration)
#define gst_element_query_position SOUND_LIBS_GST(gst_element_query_position)
#define gst_element_seek SOUND_LIBS_GST(gst_element_seek)
// GST_STATE_CHANGE_ASYNC is not a failure: the change goes on in the background, and
// gst_element_get_state waits for it. An element has to be back in GST_STATE_NULL before its last
// reference goes.
#define gst_element_set_state SOUND_LIBS_GST(gst_element_set_state)
#define gst_event_copy_segment SOUND_LIBS_GST(gst_event_copy_segment)
#define gst_event_get_seqnum SOUND_LIBS_GST(gst_event_get_seqnum)
#define gst_event_new_segment SOUND_LIBS_GST(gst_event_new_segment)
#define gst_event_parse_caps SOUND_LIBS_GST(gst_event_parse_caps)
// Has to be called before the event is pushed, since gst_pad_push_event takes the event over.
// Copying the number of the original event onto its replacement keeps both recognisable as part of
// the same operation.
#define gst_event_set_seqnum SOUND_LIBS_GST(gst_event_set_seqnum)
#define gst_event_unref SOUND_LIBS_GST(gst_event_unref)
// GStreamer reads its plugin path and registry variables during initialization, so an OwnRegistry
// must exist before this call and Restore comes after it. If the libraries cannot be opened, this
// returns FALSE without touching the GError pointer; start that pointer at null and take the
// reason from GstApi::Failure().
#define gst_init_check SOUND_LIBS_GST(gst_init_check)
#define gst_iterator_foreach SOUND_LIBS_GST(gst_iterator_foreach)
#define gst_iterator_free SOUND_LIBS_GST(gst_iterator_free)
#define gst_iterator_next SOUND_LIBS_GST(gst_iterator_next)
#define gst_message_parse_error SOUND_LIBS_GST(gst_message_parse_error)
#define gst_message_unref SOUND_LIBS_GST(gst_message_unref)
#define gst_mini_object_unref SOUND_LIBS_GST(gst_mini_object_unref)
#define gst_object_get_type SOUND_LIBS_GST(gst_object_get_type)
#define gst_object_ref_sink SOUND_LIBS_GST(gst_object_ref_sink)
#define gst_object_unref SOUND_LIBS_GST(gst_object_unref)
#define gst_pad_event_default SOUND_LIBS_GST(gst_pad_event_default)
#define gst_pad_new_from_template SOUND_LIBS_GST(gst_pad_new_from_template)
// Takes over the buffer whatever the result, so it must not be unreferenced afterwards, even when
// the push fails.
#define gst_pad_push SOUND_LIBS_GST(gst_pad_push)
#define gst_pad_push_event SOUND_LIBS_GST(gst_pad_push_event)
// gst_pad_set_chain_function and gst_pad_set_event_function are header macros over the _full
// functions, so the short forms reach the table.
#define gst_pad_set_chain_function_full SOUND_LIBS_GST(gst_pad_set_chain_function_full)
#define gst_pad_set_event_function_full SOUND_LIBS_GST(gst_pad_set_event_function_full)
#define gst_parse_bin_from_description SOUND_LIBS_GST(gst_parse_bin_from_description)
#define gst_pipeline_new SOUND_LIBS_GST(gst_pipeline_new)
#define gst_plugin_feature_get_type SOUND_LIBS_GST(gst_plugin_feature_get_type)
#define gst_plugin_feature_list_free SOUND_LIBS_GST(gst_plugin_feature_list_free)
#define gst_plugin_get_name SOUND_LIBS_GST(gst_plugin_get_name)
#define gst_plugin_list_free SOUND_LIBS_GST(gst_plugin_list_free)
#define gst_plugin_load_file SOUND_LIBS_GST(gst_plugin_load_file)
#define gst_registry_get SOUND_LIBS_GST(gst_registry_get)
#define gst_registry_get_feature_list_by_plugin SOUND_LIBS_GST(gst_registry_get_feature_list_by_plugin)
// The list holds references to the plugins and is released with gst_plugin_list_free; the feature
// list of one plugin goes to gst_plugin_feature_list_free instead.
#define gst_registry_get_plugin_list SOUND_LIBS_GST(gst_registry_get_plugin_list)
#define gst_static_caps_get SOUND_LIBS_GST(gst_static_caps_get)
#define gst_structure_free SOUND_LIBS_GST(gst_structure_free)
#define gst_structure_get_int SOUND_LIBS_GST(gst_structure_get_int)
#define gst_structure_get_string SOUND_LIBS_GST(gst_structure_get_string)
#define gst_structure_has_name SOUND_LIBS_GST(gst_structure_has_name)
#define gst_structure_new_valist SOUND_LIBS_GST(gst_structure_new_valist)
#define gst_structure_set_valist SOUND_LIBS_GST(gst_structure_set_valist)
#define gst_type_find_helper_for_data_with_extension SOUND_LIBS_GST(gst_type_find_helper_for_data_with_extension)
// Computes val * num / denom with a wide intermediate product, rounding down: 1152 samples at
// 44100 Hz are 1152 * 1000000000 / 44100 = 26122448 ns. In plain 64-bit arithmetic that product
// would overflow beyond 18446744073 samples. The divisor must not be 0.
#define gst_util_uint64_scale SOUND_LIBS_GST(gst_util_uint64_scale)

// Variadic functions cannot use a table entry directly: Lazy matches pointers with a fixed
// parameter list, and C++ cannot pass a received "..." on to another function. These names
// therefore lead to ordinary functions, which have no entry in GST_FUNCTIONS themselves.
#define g_object_set ::sound_libs::GObjectSet
#define g_object_get ::sound_libs::GObjectGet
#define gst_structure_new ::sound_libs::StructureNew
#define gst_structure_set ::sound_libs::StructureSet
// The last two have no va_list twin in GStreamer, so what they need from the table is the
// single-step gst_element_link and gst_bin_add; those entries must stay in the list even if no
// call site names them.
#define gst_element_link_many ::sound_libs::ElementLinkMany
#define gst_bin_add_many ::sound_libs::BinAddMany
#endif
