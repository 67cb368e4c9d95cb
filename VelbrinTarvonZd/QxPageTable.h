#pragma once
// The main window's page table: one row per page, in sidebar order (home,
// cleaner, security, optimizer, statistics, software, games, toolbox, system
// profile). The only source that names the page classes; a new page is one row
// here and its own folder and library (see QxPage/QxPageRow.h).

#include <vector>

#include "VelbrinTarvonZd/QxPage/QxPageRow.h"

const std::vector<QxPageRow>& qxPageTable();
