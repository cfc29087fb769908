#include <gtest/gtest.h>

#include "controls/gauges/GaugeParts.h"

// The band bounds every value gauge (and the classic indicators) keeps in
// order when one of them is set.
TEST(GaugeParts, PlaceBoundKeepsTheBoundsInOrder)
{
    const struct {
        double r1, r2, r3;
        int which;
        double value;
        double e1, e2, e3;
    } cases[] = {
        {4, 6, 8, 1, 5, 5, 6, 8},  // still in order: nothing moves
        {4, 6, 8, 1, 7, 7, 0, 0},  // a first bound past the second sends both others back
        {4, 6, 8, 2, 5, 4, 5, 8},  // a second between the others stays
        {4, 6, 8, 2, 3, 4, 0, 8},  // a second below the first goes back
        {4, 6, 8, 2, 9, 4, 9, 0},  // a second past the third sends the third back
        {4, 6, 8, 3, 5, 4, 6, 0},  // a third below the second goes back
        {4, 6, 8, 3, 10, 4, 6, 10}, // a third above both stays
        {4, 6, 8, 0, 1, 4, 6, 8},  // no such bound: nothing changes
    };
    for (const auto &c : cases) {
        double r1 = c.r1, r2 = c.r2, r3 = c.r3;
        GaugeParts::PlaceBound(r1, r2, r3, c.which, c.value, 0.0);
        EXPECT_EQ(r1, c.e1) << c.which << " " << c.value;
        EXPECT_EQ(r2, c.e2) << c.which << " " << c.value;
        EXPECT_EQ(r3, c.e3) << c.which << " " << c.value;
    }
}
