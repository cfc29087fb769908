/*
 * Checks text conversion between Windows-1252 bytes, QString and UTF-8, and a clock whose time
 * sources and sleep lengths can be overridden. The clock settings outlast a test, so each clock
 * test puts them back: an empty function restores the built-in source, and 0 removes a sleep
 * ceiling.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"

TEST(Cp1252, HighCharactersConvertBothWays)
{
    const std::string bytes = "\x80 \x8A \x99 \xE9 \xFF";
    const QString text = FromCp1252(bytes);
    EXPECT_EQ(text, QString::fromUtf8("€ Š ™ é ÿ"));
    EXPECT_EQ(ToCp1252(text), bytes);
    EXPECT_EQ(Cp1252ToUtf8(bytes), "€ Š ™ é ÿ");
    EXPECT_EQ(Utf8ToCp1252("€ Š ™ é ÿ"), bytes);
}

TEST(Cp1252, EveryByteSurvivesARoundTrip)
{
    std::string all;
    // The range takes in 0x81, 0x8D, 0x8F, 0x90 and 0x9D, to which Windows-1252 assigns no
    // character; they too must convert to something that leads back to the same byte.
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(ToCp1252(FromCp1252(all)), all);
}

TEST(Cp1252, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(Utf8ToCp1252("Ω≈x"), "??x");
    EXPECT_EQ(ToCp1252(QString::fromUtf8("😀")), "?"); // one character, not two halves
}

TEST(Clock, SourcesCanBeReplacedAndRestored)
{
    SetTickCountSource([] { return 0xFFFFFFF0u; });
    SetClockMsSource([] { return 1234.5; });
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    EXPECT_DOUBLE_EQ(ClockMs(), 1234.5);
    SetTickCountSource({});
    SetClockMsSource({});
    const double a = ClockMs();
    Sleep(2);
    EXPECT_GT(ClockMs(), a);
}

TEST(Clock, SleepCeilingShortensLongSleepsUntilRemoved)
{
    SetSleepCeiling(1);
    double start = ClockMs();
    Sleep(2000);
    EXPECT_LT(ClockMs() - start, 1000.0);
    SetSleepCeiling(0);
    start = ClockMs();
    Sleep(30);
    EXPECT_GE(ClockMs() - start, 29.0);
}

TEST(Clock, SleepCeilingInMicrosecondsCutsEveryMillisecondSleep)
{
    // Capped at a millisecond, 1000 sleeps of 5 ms last a second at least;
    // at 20 microseconds a fraction of it, even on a busy machine.
    SetSleepCeilingMicroseconds(20);
    const double start = ClockMs();
    // Uncapped, the loop would last 5 seconds; at 20 microseconds the sleeps ask for only 20 ms in
    // total.
    for (int i = 0; i < 1000; ++i)
        Sleep(5);
    const double took = ClockMs() - start;
    SetSleepCeilingMicroseconds(0);
    EXPECT_LT(took, 700.0);
    const double later = ClockMs();
    Sleep(30);
    EXPECT_GE(ClockMs() - later, 29.0);
}
