#include "eventlog/Pagination.h"

#include <cstdlib>

int LinesPerPage(int pageHeight) {
    // In 64 bits so that no height can overflow the difference.
    const long long diff = static_cast<long long>(pageHeight) - 500;
    return static_cast<int>(std::llabs(diff) / 100);
}

int PageCount(int rows, int linesPerPage) {
    if (linesPerPage <= 0 || rows < 0) {
        return 0;
    }
    return rows / linesPerPage + 1;
}
