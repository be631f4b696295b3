// Owning pointers for the GLib objects the desktop code holds.
#pragma once

#include <gio/gio.h>

#include <memory>

namespace tess::glib {

// unique_ptr skips its deleter for null, so these structs need no null check of their own.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Drops one reference, so hold a variant here only when that reference is owned, not floating and
// about to be consumed by another call.
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};

// T must be a GObject type.
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Context = std::unique_ptr<GMainContext, ContextUnref>;
using String = std::unique_ptr<gchar, Free>;

}  // namespace tess::glib
