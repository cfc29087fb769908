#pragma once

// Everything of our GDI+ stand-in at once, for drawing code.
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GdipFont.h"
#include "platform/gdiplus/GdipImage.h"
#include "platform/gdiplus/GdipRegion.h"
#include "platform/gdiplus/GdiplusTypes.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/PathGradientBrush.h"
#include "platform/gdiplus/Pen.h"
