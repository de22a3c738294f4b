// The values every program report may print besides its rows.
#pragma once

#include "reports/report.h"

namespace reports {

// The open collection's `preferences` and the owner's `company` (each its
// first record, as `preferences.rep_title`, `company.firstname`), and the
// program globals `global` and `_ownername`. A table that is not open is
// simply absent, so a definition naming it reports the unknown name.
ReportContext programContext();

}  // namespace reports
