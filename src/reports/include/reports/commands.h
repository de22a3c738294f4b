// Report commands other subsystems hand their data to.
#pragma once

namespace xbase {
class Table;
}

namespace reports {

// The error log viewer's "Print": the report `errorlog` over the log in its
// current order from the first row, in preview. Failures go to the error
// handler.
void printErrorLog(xbase::Table* log);

// Makes printErrorLog the log viewer's print handler (start-up calls this).
void installErrorLogPrinting();

}  // namespace reports
