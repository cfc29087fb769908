#include <gtest/gtest.h>
#include "core/ThreadSafe.h"
TEST(ThreadSafe, Placeholder) { }
