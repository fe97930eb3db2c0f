#pragma once

// Pagination of the printed event log. Positions are in device pixels of the
// printer: the header line at (kPrintLeft, kPrintHeaderY), row k of a page at
// (kPrintLeft, kPrintFirstRowY + k * kPrintLinePitch).

inline constexpr int kPrintLeft = 200;
inline constexpr int kPrintHeaderY = 200;
inline constexpr int kPrintFirstRowY = 300;
inline constexpr int kPrintLinePitch = 100;

// Rows on one page of printable height H: |H - 500| / 100. Zero for a page
// from 401 to 599 pixels high, which cannot be printed.
int LinesPerPage(int pageHeight);

// Pages for R rows at L rows a page: R / L + 1, so an R that is a multiple of
// L ends with a page holding the header alone, and R = 0 prints one page.
// Zero when L is zero.
int PageCount(int rows, int linesPerPage);

// The y position of row k of a page.
inline constexpr int PrintRowY(int k) {
    return kPrintFirstRowY + k * kPrintLinePitch;
}
