/*
 * Converts between calendar fields and a day count held in a double, and renders such a count
 * through a format string. The whole part, taken with floor, selects the date relative to kEpoch,
 * and the remaining fraction is the time of day. Formatting decodes both once, then walks the
 * format character by character, calling itself for the preset date and time patterns. The simple
 * string functions at the end are fixed formats passed through that same walk.
 */
#include "platform/vcl/DateTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include <QDate>
#include <QDateTime>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr const char *kShortDate = "m/d/yyyy";
constexpr const char *kLongDate = "dddd, mmmm d, yyyy";
constexpr const char *kShortTime = "h:nn ampm";
constexpr const char *kLongTime = "h:nn:ss ampm";
const char *const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char *const kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kDayLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Pad(int v, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

// Only s is lowered before comparing, so word must be given in lower case. Running past the end of
// s counts as no match.
bool StartsWithNoCase(const std::string &s, size_t i, const char *word)
{
    for (size_t k = 0; word[k]; ++k) {
        if (i + k >= s.size() || std::tolower(static_cast<unsigned char>(s[i + k])) != word[k])
            return false;
    }
    return true;
}

// Appends to out, so nested calls continue the same text. depth is 0 for the caller's format and
// grows by one per nested preset; presets expand only below 2, which bounds the recursion.
void Format(std::string &out, const std::string &f, TDateTime dt, int depth)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    bool lastWasHour = false;
    size_t i = 0;
    // Counts how many times c repeats from i, ignoring case, without moving i. The end of the main
    // loop advances by that count.
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
            ++n;
        return n;
    };
    // Whether an am/pm marker follows: then hours are shown 1..12.
    const bool twelve = [&] {
        // The format is searched before any output because an hour can stand ahead of the marker
        // that switches it to the 12-hour clock.
        for (size_t k = 0; k < f.size(); ++k)
            if (StartsWithNoCase(f, k, "am/pm") || StartsWithNoCase(f, k, "a/p") || StartsWithNoCase(f, k, "ampm"))
                return true;
        return false;
    }();
    while (i < f.size()) {
        const char raw = f[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if (raw == '"' || raw == '\'') {
            // Quoted text is copied without interpretation. If the closing quote is absent, the
            // literal runs to the end of the format.
            const size_t end = f.find(raw, i + 1);
            const size_t stop = end == std::string::npos ? f.size() : end;
            out += f.substr(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == 'a' && (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
                         StartsWithNoCase(f, i, "ampm"))) {
            // The form of the marker sets the case of the output: "am/pm" and "a/p" write lower
            // case, "ampm" writes capitals, whatever case the format itself uses.
            if (StartsWithNoCase(f, i, "am/pm")) {
                out += h < 12 ? "am" : "pm";
                i += 5;
            } else if (StartsWithNoCase(f, i, "a/p")) {
                out += h < 12 ? "a" : "p";
                i += 3;
            } else {
                out += h < 12 ? "AM" : "PM";
                i += 4;
            }
            continue;
        }
        size_t n = 1;
        switch (c) {
        case 'c':
            if (depth < 2) {
                Format(out, kShortDate, dt, depth + 1);
                // The time is added only when there is a fraction, so a value at exactly midnight
                // shows the date alone.
                if (dt.Val - std::floor(dt.Val) != 0) {
                    out += ' ';
                    Format(out, kLongTime, dt, depth + 1);
                }
            }
            break;
        case 'y':
            n = run('y');
            out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
            break;
        case 'm':
            n = run('m');
            // One or two m's after an hour are minutes, as in "h:mm". Three or more still give a
            // month name.
            if (lastWasHour && n <= 2)
                out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
            else if (n == 1)
                out += std::to_string(mo);
            else if (n == 2)
                out += Pad(mo, 2);
            else if (n == 3)
                out += kMonthShort[mo - 1];
            else
                out += kMonthLong[mo - 1];
            break;
        case 'd':
            n = run('d');
            if (n == 1)
                out += std::to_string(d);
            else if (n == 2)
                out += Pad(d, 2);
            else if (n == 3)
                out += kDayShort[DayOfWeek(dt) - 1];
            else if (n == 4)
                out += kDayLong[DayOfWeek(dt) - 1];
            else if (depth < 2)
                Format(out, n == 5 ? kShortDate : kLongDate, dt, depth + 1);
            break;
        case 'h': {
            n = run('h');
            int hh = h;
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                hh = h % 12;
                if (hh == 0)
                    hh = 12;
            }
            out += n == 1 ? std::to_string(hh) : Pad(hh, 2);
            break;
        }
        case 'n':
            n = run('n');
            out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
            break;
        case 's':
            n = run('s');
            out += n == 1 ? std::to_string(s) : Pad(s, 2);
            break;
        case 'z':
            n = run('z');
            // Fewer than three z's print the number unpadded: 7 ms is "7" with "z" and "007" with
            // "zzz".
            out += n < 3 ? std::to_string(ms) : Pad(ms, 3);
            break;
        case 't':
            n = run('t');
            if (depth < 2)
                Format(out, n == 1 ? kShortTime : kLongTime, dt, depth + 1);
            break;
        default:
            out += raw;
            break;
        }
        // Separators leave the flag alone so that it survives from the h to the m in "h:mm".
        // Another specifier clears it: in "h:nn mm" the mm is the month again.
        if (c == 'h')
            lastWasHour = true;
        else if (c != ' ' && c != ':' && c != '/' && c != '.' && c != '-')
            lastWasHour = false;
        i += n;
    }
}

} // namespace

TDateTime Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const double days = static_cast<double>(kEpoch.daysTo(now.date()));
    return TDateTime{days + now.time().msecsSinceStartOfDay() / 86400000.0};
}

TDateTime EncodeDate(int year, int month, int day)
{
    // An impossible date such as 29 February 2023 yields 0.0, which is the same value as the epoch
    // day itself.
    const QDate date(year, month, day);
    return TDateTime{date.isValid() ? static_cast<double>(kEpoch.daysTo(date)) : 0.0};
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    // The fields are summed without range checks, so 6:00 gives 0.25 and 25 hours carries into a
    // second day.
    return TDateTime{((hour * 60.0 + minute) * 60.0 + second + millisecond / 1000.0) / 86400.0};
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    return TDateTime{EncodeDate(year, month, day).Val + EncodeTime(hour, minute, second, millisecond).Val};
}

void DecodeDate(TDateTime dt, int &year, int &month, int &day)
{
    // Floor rather than truncation keeps days before the epoch right: -0.75 belongs to day -1, 29
    // December 1899, while truncation would give day 0.
    const QDate date = kEpoch.addDays(static_cast<qint64>(std::floor(dt.Val)));
    year = date.year();
    month = date.month();
    day = date.day();
}

void DecodeTime(TDateTime dt, int &hour, int &minute, int &second, int &millisecond)
{
    // The fraction counts forward from the floor even for negative values: -0.75 lies 0.25 above
    // -1, which is 06:00.
    double frac = std::fabs(dt.Val - std::floor(dt.Val));
    auto total = static_cast<long long>(std::llround(frac * 86400000.0));
    // Rounding can reach a full 24 hours just before midnight. Since DecodeDate does not move to
    // the next day, the time is held at 23:59:59.999 to stay consistent with it.
    if (total >= 86400000)
        total = 86399999;
    millisecond = static_cast<int>(total % 1000);
    total /= 1000;
    second = static_cast<int>(total % 60);
    total /= 60;
    minute = static_cast<int>(total % 60);
    hour = static_cast<int>(total / 60);
}

int DayOfWeek(TDateTime dt)
{
    const QDate date = kEpoch.addDays(static_cast<qint64>(std::floor(dt.Val)));
    // The remainder turns Sunday's 7 into 0, so Sunday becomes 1 and Monday 2. Format subtracts 1
    // to index the day name tables.
    return date.dayOfWeek() % 7 + 1; // Qt: Monday 1 .. Sunday 7
}

std::string FormatDateTime(const std::string &format, TDateTime dt)
{
    std::string out;
    Format(out, format.empty() ? std::string("c") : format, dt, 0);
    return out;
}

std::string DateToStr(TDateTime dt) { return FormatDateTime(kShortDate, dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime(kLongTime, dt); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }
