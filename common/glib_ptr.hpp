#pragma once
// Owning pointers for what GLib hands over, each freed by its own function.
#include <memory>

#include <glib.h>

namespace voxa_plena {

template <auto free_function>
struct FreeWith {
    template <class T>
    void operator()(T* pointer) const {
        free_function(pointer);
    }
};

// A string or buffer that GLib allocated and the caller must g_free.
using g_char_ptr = std::unique_ptr<gchar, FreeWith<g_free>>;
using g_bytes_ptr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using g_uri_ptr = std::unique_ptr<GUri, FreeWith<g_uri_unref>>;
using g_variant_ptr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

}  // namespace voxa_plena
