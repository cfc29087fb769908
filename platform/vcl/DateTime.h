#pragma once

#include <string>

// The class library's date and time: days since 30 December 1899 with the
// time of day as the fraction, in local time.
struct TDateTime {
    double Val = 0.0;
};

TDateTime Now();
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
void DecodeDate(TDateTime dt, int &year, int &month, int &day);
void DecodeTime(TDateTime dt, int &hour, int &minute, int &second, int &millisecond);
int DayOfWeek(TDateTime dt); // 1 = Sunday .. 7 = Saturday

// FormatDateTime with the class library's specifiers: c, d, dd, ddd, dddd,
// ddddd, dddddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t,
// tt, am/pm, a/p, ampm, '/', ':' and quoted literals. An m right after an h
// means minutes. English names; the short date format is "M/d/yyyy" style
// ("m/d/yyyy"), the long time format "h:nn:ss AMPM" ("h:nn:ss ampm").
std::string FormatDateTime(const std::string &format, TDateTime dt);
std::string DateToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt);
std::string DateTimeToStr(TDateTime dt);
