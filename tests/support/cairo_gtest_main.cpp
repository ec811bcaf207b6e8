// The main of the test programs that draw with Cairo's fonts: runs the tests,
// then lets Cairo and fontconfig release the font caches they keep until
// asked, which the leak checker would otherwise report.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    cairo_debug_reset_static_data();
    FcFini();
    return result;
}
