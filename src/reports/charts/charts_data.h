// The figures behind the collection charts: value and cost by category,
// value by location, and the total value over time from the value history.
// Amounts are the tables' own scaled integers (amount x 10,000), summed
// exactly.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "xbase/status.h"

namespace xbase {
class Table;
}

namespace lumivel::charts {

struct CategoryTotal {
  QString category;
  std::int64_t value = 0;
  std::int64_t cost = 0;
};

struct LocationShare {
  QString location;
  std::int64_t value = 0;
};

// One valuation as the over-time line needs it.
struct ValuationPoint {
  double serialno = 0;
  std::int32_t julian = 0;  // the valuation's date
  std::uint32_t order = 0;  // entry order on one day (record number)
  std::int64_t amount = 0;
};

struct TimePoint {
  std::int32_t julian = 0;
  std::int64_t total = 0;  // sum over objects of their latest valuation up to that day
};

struct ChartData {
  std::vector<CategoryTotal> byCategory;   // in category name order ("" last, as "(none)")
  std::vector<LocationShare> byLocation;   // largest first
  std::vector<TimePoint> overTime;         // by date
  std::int64_t totalValue = 0;
  int objects = 0;
  int valuations = 0;
};

// At each date on which a valuation was made, the sum over the objects of
// their latest valuation up to and including that date (on one date, the
// one entered last counts). Objects without a valuation by then count 0.
std::vector<TimePoint> valueOverTime(std::vector<ValuationPoint> points);

// The marks of a time axis from `first` to `last` (Julian days, both
// included): the first day of each year ("2021"), every second or fifth
// year over long spans, or the first day of each month ("Mar 2024") when
// the span holds fewer than two year starts.
struct TimeMark {
  std::int32_t julian = 0;
  QString label;
};
std::vector<TimeMark> timeMarks(std::int32_t first, std::int32_t last);

// Walks `objects` (live records) and `valuations` (may be nullptr) once each.
xbase::Status computeCharts(xbase::Table& objects, xbase::Table* valuations, ChartData* out);

}  // namespace lumivel::charts
