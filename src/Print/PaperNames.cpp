/*
 * Turns a paper size in tenths of a millimetre into a name, or into a text of its dimensions when
 * no listed sheet is near. The table mixes metric and inch sizes; rowWidth() and rowHeight() bring
 * both to the same whole units, so findPaper() can compare them with the caller's. Width and
 * height are compared as given, never swapped, which is why turned sheets have rows of their own.
 * describePaper() builds on that lookup.
 */
#include "Print/PaperNames.h"

#include "Utils/DateTime.h"
#include "Utils/StringTable.h"

#include <QLocale>

#include <cstdlib>

namespace Print::PaperNames {

namespace {

// The rows in the order of the lookup: the first of two equally close
// rows wins.
const PaperName PAPERS[] = {
    {45, L"10x11 Inches", -10, -11},
    {16, L"10x14 Inches", -10, -14},
    {17, L"11x17 Inches", -11, -17},
    {90, L"12x11 Inches", -12, -11},
    {46, L"15x11 Inches", -15, -11},
    {44, L"9x11 Inches", -9, -11},
    {66, L"A2", 420, 594},
    {8, L"A3", 297, 420},
    {63, L"A3 Extra", 322, 445},
    {68, L"A3 Extra Transverse", 322, 445},
    {76, L"A3 Rotated", 420, 297},
    {67, L"A3 Transverse", 297, 420},
    {9, L"A4", 210, 297},
    {10, L"A4 Small", 210, 297},
    {53, L"A4 Extra", -9.27, -12.69},
    {60, L"A4 Plus", 210, 330},
    {77, L"A4 Rotated", 297, 210},
    {55, L"A4 Transverse", 210, 297},
    {11, L"A5", 148, 210},
    {64, L"A5 Extra", 174, 235},
    {78, L"A5 Rotated", 210, 148},
    {61, L"A5 Transverse", 148, 210},
    {70, L"A6", 105, 148},
    {83, L"A6 Rotated", 148, 105},
    {57, L"Super A", 227, 356},
    {12, L"B4 (JIS)", 257, 364},
    {79, L"B4 (JIS) Rotated", 364, 257},
    {13, L"B5 (JIS)", 182, 257},
    {65, L"B5 (IS0) Extra", 201, 276},
    {80, L"B5 (JIS) Rotated", 257, 182},
    {62, L"B5 (JIS) Transverse", 182, 257},
    {88, L"B6 (JIS)", 128, 182},
    {89, L"B6 (JIS) Rotated", 182, 128},
    {58, L"Super B", 305, 487},
    {24, L"C Size Sheet", -17, -22},
    {69, L"Double Japanese Postcard", 200, 148},
    {82, L"Double Japanese Postcard Rotated", 148, 200},
    {25, L"D Size Sheet", -22, -34},
    {20, L"Envelope #10", -4.125, -9.5},
    {21, L"Envelope #11", -4.5, -10.375},
    {22, L"Envelope #12", -4.75, -11},
    {23, L"Envelope #14", -5, -11.5},
    {19, L"Envelope #9", -3.875, -8.875},
    {33, L"Envelope B4", 250, 353},
    {34, L"Envelope B5", 176, 250},
    {35, L"Envelope B6", 176, 125},
    {29, L"Envelope C3", 324, 458},
    {30, L"Envelope C4", 229, 324},
    {28, L"Envelope C5", 162, 229},
    {31, L"Envelope C6", 114, 162},
    {32, L"Envelope C65", 114, 229},
    {27, L"Envelope DL", 110, 220},
    {47, L"Envelope Invite", 220, 220},
    {36, L"Envelope Italy", 110, 230},
    {37, L"Envelope Monarch", -3.875, -7.5},
    {38, L"6 3/4 Envelope", -3.625, -6.5},
    {26, L"E Size Sheet", -34, -44},
    {7, L"Executive", -7.25, -10.5},
    {41, L"German Legal Fanfold", -8.5, -13},
    {40, L"German Std Fanfold", -8.5, -12},
    {39, L"US Std Fanfold", -14.875, -11},
    {14, L"Folio", -8.5, -13},
    {42, L"B4 (ISO)", 250, 353},
    {43, L"Japanese Postcard", 100, 148},
    {81, L"Japanese Postcard Rotated", 148, 100},
    {73, L"Japanese Envelope Chou #3", 0, 0},
    {86, L"Japanese Envelope Chou #3 Rotated", 0, 0},
    {74, L"Japanese Envelope Chou #4", 0, 0},
    {87, L"Japanese Envelope Chou #4 Rotated", 0, 0},
    {71, L"Japanese Envelope Kaku #2", 0, 0},
    {84, L"Japanese Envelope Kaku #2 Rotated", 0, 0},
    {72, L"Japanese Envelope Kaku #3", 0, 0},
    {85, L"Japanese Envelope Kaku #3 Rotated", 0, 0},
    {91, L"Japanese Envelope You #4", 0, 0},
    {92, L"Japanese Envelope You #4 Rotated", 0, 0},
    {4, L"Ledger", -17, -11},
    {5, L"Legal", -8.5, -14},
    {51, L"Legal Extra", -9.5, -15},
    {1, L"Letter", -8.5, -11},
    {2, L"Letter Small", -8.5, -11},
    {50, L"Letter Extra", -9.5, -12},
    {56, L"Letter Extra Transverse", -9.5, -12},
    {59, L"Letter Plus", -8.5, -12.69},
    {75, L"Letter Rotated", -11, -8.5},
    {54, L"Letter Transverse", -8.5, -11},
    {18, L"Note", -8.5, -11},
    {93, L"PRC 16K", 146, 215},
    {106, L"PRC 16K Rotated", 215, 146},
    {94, L"PRC 32K", 97, 151},
    {95, L"PRC 32K (Big)", 97, 151},
    {108, L"PRC 32K (Big) Rotated", 151, 97},
    {107, L"PRC 32K Rotated", 151, 97},
    {96, L"PRC Envelope #1", 102, 165},
    {105, L"PRC Envelope #10", 324, 458},
    {118, L"PRC Envelope #10 Rotated", 458, 324},
    {109, L"PRC Envelope #1 Rotated", 165, 102},
    {97, L"PRC Envelope #2", 102, 176},
    {110, L"PRC Envelope #2 Rotated", 176, 102},
    {98, L"PRC Envelope #3", 125, 176},
    {111, L"PRC Envelope #3 Rotated", 176, 125},
    {99, L"PRC Envelope #4", 110, 208},
    {112, L"PRC Envelope #4 Rotated", 208, 110},
    {100, L"PRC Envelope #5", 110, 220},
    {113, L"PRC Envelope #5 Rotated", 220, 110},
    {101, L"PRC Envelope #6", 120, 230},
    {114, L"PRC Envelope #6 Rotated", 230, 120},
    {102, L"PRC Envelope #7", 160, 230},
    {115, L"PRC Envelope #7 Rotated", 230, 160},
    {103, L"PRC Envelope #8", 120, 309},
    {116, L"PRC Envelope #8 Rotated", 309, 120},
    {104, L"PRC Envelope #9", 229, 324},
    {117, L"PRC Envelope #9 Rotated", 324, 229},
    {15, L"Quarto", 215, 275},
    {6, L"Statement", -5.5, -8.5},
    {3, L"Tabloid", -11, -17},
    {52, L"Tabloid Extra", -11.69, -18},
};

// The sign selects the unit: 210 (mm) gives 2100, -8.5 (inches) gives 2159, as an inch is 254
// tenths. The fraction is cut off, not rounded: -9.27 gives 2354 from 2354.58. Results must fit
// int16_t, so a side can be at most 3276.7 mm, about 129 inches.
int16_t toTenthsOfMillimetre(double value)
{
    return int16_t(value >= 0 ? value * 10 : value * -254);
}

} // namespace

int16_t rowWidth(const PaperName& row) { return toTenthsOfMillimetre(row.width); }

int16_t rowHeight(const PaperName& row) { return toTenthsOfMillimetre(row.height); }

// Scans the table once, holding the best row so far and its two distances. For 2160 x 2790 and
// code 2, Letter (2159 x 2794) becomes best with distances 1 and 4; Letter Small, of the same
// size, then takes its place because it has the code. With code 0 Letter stays.
const PaperName* findPaper(int width, int height, int code)
{
    const PaperName* best = nullptr;
    int bestDx = 0;
    int bestDy = 0;
    for (const PaperName& row : PAPERS) {
        const int w = rowWidth(row);
        const int h = rowHeight(row);
        // Rows without a size would otherwise match a request of 0 x 0, or one of up to 10 tenths
        // a side.
        if (w == 0 && h == 0)
            continue;
        // Several rows share a size, so only size and code together end the search early: 2100 x
        // 2970 with code 10 passes A4 and returns A4 Small.
        if (w == width && h == height && row.code == code)
            return &row;
        const int dx = std::abs(w - width);
        const int dy = std::abs(h - height);
        if (dx > 10 || dy > 10)
            continue;
        // A row must be no worse in either direction and closer in one: distances of 0 and 6 do
        // not replace 2 and 5, and the earlier row stays.
        const bool better = dx <= bestDx && dy <= bestDy && (dx < bestDx || dy < bestDy);
        const bool tieWithCode = dx == bestDx && dy == bestDy && row.code == code;
        // The first row within reach is taken as it is: bestDx and bestDy still hold 0, which no
        // row could beat.
        if (!best || better || tieWithCode) {
            best = &row;
            bestDx = dx;
            bestDy = dy;
        }
    }
    return best;
}

// Width and height are input and output: 2160 x 2790 with code 1 comes back as 2159 x 2794 along
// with "Letter".
tstring describePaper(int& width, int& height, int code)
{
    if (const PaperName* row = findPaper(width, height, code)) {
        width = rowWidth(*row);
        height = rowHeight(*row);
        return row->name;
    }
    // Tenths of a millimetre become centimetres over 100 and inches over 254. Legal on its side,
    // 3556 x 2159, has no row and yields 35.56 and 21.59, or 14 and 8.5. Both strings are given
    // two doubles, width first, so their formats must take just that.
    if (Utils::isMetricLocale(QLocale()))
        return Utils::formatted(Utils::StringTable::get(417), width / 100.0, height / 100.0);
    return Utils::formatted(Utils::StringTable::get(418), width / 254.0, height / 254.0);
}

} // namespace Print::PaperNames
