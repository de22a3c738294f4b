// The report "Valuation History": the valuations of one object, or of every
// object of the collection with totals per kind, through the report engine.
#pragma once

#include <memory>

#include "reports/rowsource.h"
#include "reports/report.h"
#include "xbase/status.h"

namespace lumivel::objects {

// The rows of the report: objid, objtype, vdate, kind, cents (the amount in
// cents, exact), source; per object in the collection's number order, each
// object's valuations oldest first. `serialno` 0 takes every object.
xbase::Status valuationRows(double serialno, std::unique_ptr<reports::MemoryRowSource>* out);
reports::ReportContext valuationContext(double serialno);

// Shows the report in the preview (failures go to the error handler).
void printValuationHistory(double serialno);
// The Reports menu entry: the whole collection.
void valuationhistory();

// Registers the procedure `valuationhistory`.
void registerValuationProcedures();

}  // namespace lumivel::objects
