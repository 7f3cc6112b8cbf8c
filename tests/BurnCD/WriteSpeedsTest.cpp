/*
 * Checks the list of write speeds made from a drive's top speed and the text shown for a single
 * speed, where 1x is 150 for a CD and 1350 for a DVD.
 */
#include "BurnCD/CDBurnerInfo.h"

#include <gtest/gtest.h>

namespace {

using BurnCD::CDBurnerInfo;

TEST(WriteSpeeds, ListsFromTheFastest)
{
    struct Case {
        const char* name;
        int32_t maxSpeed;
        bool dvd;
        std::vector<double> expectedX;
    };
    // The top speed comes first even when it is not one of the regular steps: 50x is followed by
    // 48, 44 and so on, and a 7x DVD by 4, 2, 1. A top speed below the lowest step, such as 225
    // (1.5x), is the whole list, and 0 gives one entry of 0, not an empty list.
    const Case cases[] = {
        {"CD 48x", 48 * 150, false, {48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4}},
        {"CD 50x", 50 * 150, false, {50, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4}},
        {"DVD 16x", 16 * 1350, true, {16, 12, 8, 4, 2, 1}},
        {"DVD 7x", 7 * 1350, true, {7, 4, 2, 1}},
        {"CD 1.5x", 225, false, {1.5}},
        {"no speeds reported", 0, false, {0}},
        {"DVD, no speeds reported", 0, true, {0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> speeds;
        CDBurnerInfo::makeWriteSpeeds(c.maxSpeed, c.dvd, speeds);
        std::vector<double> inX;
        for (int32_t s : speeds)
            inX.push_back(double(s) / (c.dvd ? 1350 : 150));
        EXPECT_EQ(inX, c.expectedX) << c.name;
    }
}

TEST(WriteSpeeds, Texts)
{
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(48 * 150, CDBurnerInfo::DISC_BLANK_CD), L"48x");
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(225, CDBurnerInfo::DISC_BLANK_CD), L"1.5x");
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(2 * 1350, CDBurnerInfo::DISC_BLANK_DVD), L"2x");
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(0, CDBurnerInfo::DISC_NONE), L"Maximum");
    // 1385 kB/s on a DVD is within 0.2 of 1x.
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(1385, CDBurnerInfo::DISC_DVD_DATA), L"1x");
    // Below 1x (a simulated drive described with "Max Speed: 16") never "0x".
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(16, CDBurnerInfo::DISC_BLANK_CD), L"0.1x");
    // 1 / 150 is about 0.007, which would round to zero, so the text stops at 0.1x.
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(1, CDBurnerInfo::DISC_BLANK_CD), L"0.1x");
    EXPECT_EQ(CDBurnerInfo::formatWriteSpeed(60, CDBurnerInfo::DISC_BLANK_CD), L"0.4x");
}

} // namespace
