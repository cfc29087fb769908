#pragma once

// The class library's bevel kinds of panels and similar controls, in its order.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
