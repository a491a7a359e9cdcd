// Headers that most of the tree's sources include, compiled once per library
// (and once for all the tests) instead of once per source file. Only headers
// whose meaning does not depend on what a source defines before including
// them belong here; each library header is taken only where the target can
// see it, so a target without GTK on its include path builds as before.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#if __has_include(<glib.h>)
#include <glib.h>
#endif
#if __has_include(<gio/gio.h>)
#include <gio/gio.h>
#endif
#if __has_include(<cairo.h>)
#include <cairo.h>
#endif
#if __has_include(<pango/pangocairo.h>)
#include <pango/pangocairo.h>
#endif
#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#endif
#if __has_include(<gst/gst.h>)
#include <gst/gst.h>
#endif
