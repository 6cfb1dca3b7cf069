#pragma once
// An owned reference to a GObject, dropped with g_object_unref.
#include <memory>

#include <glib-object.h>

#include "glib_ptr.hpp"

namespace voxa_plena::platform {

template <class T>
using g_object_ptr = std::unique_ptr<T, FreeWith<g_object_unref>>;

}  // namespace voxa_plena::platform
