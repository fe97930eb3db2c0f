// How many rows fit a printed page and how many pages a log takes.
#include <gtest/gtest.h>

#include "eventlog/Pagination.h"

namespace {

// The distance counts in both directions and is cut to whole hundreds: 6600 gives 6100 / 100 = 61,
// 599 gives 0, 400 gives 1 and -1000 gives 15.
TEST(Pagination, LinesPerPageIsDistanceFrom500InHundreds) {
    struct Case {
        int height;
        int lines;
    };
    const Case cases[] = {{6600, 61}, {3300, 28}, {600, 1}, {599, 0},    {500, 0},
                          {401, 0},   {400, 1},   {0, 5},   {-1000, 15}, {INT32_MAX, 21474831}};
    for (const Case& c : cases) {
        EXPECT_EQ(LinesPerPage(c.height), c.lines) << "height " << c.height;
    }
}

// An exactly full page brings one more: 61 / 61 + 1 = 2. With no lines per page the result is 0,
// without dividing.
TEST(Pagination, PagesAreRowsOverLinesPlusOne) {
    struct Case {
        int rows;
        int lines;
        int pages;
    };
    const Case cases[] = {{0, 61, 1},  {1, 61, 1},   {60, 61, 1}, {61, 61, 2},
                          {62, 61, 2}, {122, 61, 3}, {5, 0, 0},   {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PageCount(c.rows, c.lines), c.pages)
            << c.rows << " rows, " << c.lines << " lines";
    }
}

// Row 60 stands at 300 + 60 * 100 = 6300.
TEST(Pagination, RowsStartAt300EveryHundredPixels) {
    EXPECT_EQ(PrintRowY(0), 300);
    EXPECT_EQ(PrintRowY(60), 6300);
    EXPECT_EQ(kPrintLeft, 200);
    EXPECT_EQ(kPrintHeaderY, 200);
}

}  // namespace
