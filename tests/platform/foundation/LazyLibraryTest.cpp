#include "platform/foundation/LazyLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace lv {
namespace {

LazyLibrary& cLibrary() {
    static LazyLibrary library("libc.so.6");
    return library;
}

TEST(LazyLibrary, OpensAtTheFirstCallAndNamesWhatIsMissing) {
    EXPECT_FALSE(cLibrary().isOpen());
    // The type comes from the header's declaration, as for a direct call.
    EXPECT_EQ(LV_LAZY_CALL(cLibrary(), getpid)(), getpid());
    EXPECT_TRUE(cLibrary().isOpen());
    EXPECT_DEATH(cLibrary().symbol("no_such_function_here"), "libc.so.6 has no no_such_function_here");
    LazyLibrary missing("libno-such-library-here.so.0");
    EXPECT_DEATH(missing.symbol("f"), "cannot load libno-such-library-here.so.0");
    EXPECT_FALSE(missing.isOpen());
}

} // namespace
} // namespace lv
