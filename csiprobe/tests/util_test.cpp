#include "util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fixture.h"

using vela_test::console_of;

TEST(UtilPrint, PrefixForms) {
    EXPECT_EQ(console_of([] { vela_util_print("some_function", 42, "value=%d\n", 7); }),
              "[T] some_function(42): value=7\n");
    EXPECT_EQ(console_of([] { vela_util_print(nullptr, 3, "stamp only\n"); }), "[T] stamp only\n");
    EXPECT_EQ(console_of([] { vela_util_print(nullptr, 0, "bare\n"); }), "bare\n");
}
