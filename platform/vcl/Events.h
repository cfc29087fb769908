#pragma once

#include <functional>

class QObject;

// Event types of the class library in our shape: a handler is an assignable
// function object; an empty one is "not assigned".
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state bits (ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble).
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1u << 0;
constexpr TShiftState ssAlt = 1u << 1;
constexpr TShiftState ssCtrl = 1u << 2;
constexpr TShiftState ssLeft = 1u << 3;
constexpr TShiftState ssRight = 1u << 4;
constexpr TShiftState ssMiddle = 1u << 5;
constexpr TShiftState ssDouble = 1u << 6;

using TNotifyEvent = std::function<void(QObject *sender)>;
using TMouseEvent = std::function<void(QObject *sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(QObject *sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(QObject *sender, int &key, TShiftState shift)>;
// The start of a drag; the handler may hand out an object that stands for what is dragged.
using TStartDragEvent = std::function<void(QObject *sender, QObject *&dragObject)>;
