#pragma once
// Owning pointers for memory GLib hands over.
#include <memory>

#include <glib.h>

namespace voxa_plena {

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};

// A string or buffer that GLib allocated and the caller must g_free.
using g_char_ptr = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace voxa_plena
