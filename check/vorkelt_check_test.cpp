#include <gtest/gtest.h>
TEST(VorkeltCheck, Placeholder) {}
