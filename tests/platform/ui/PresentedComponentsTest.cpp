#include <gtest/gtest.h>

#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

} // namespace
} // namespace lv
