// Searches over the open collection's `object` table.
//
// The search screen's condition rows (field, operator, value and the join to
// the row above) become one test per object: the rows in row order with
// their joins, AND binding tighter than OR. A text condition holds when its
// term (trimmed, compared without case, inner blanks kept) occurs anywhere in
// the field; an amount condition compares the field with the amount taken to
// two decimals. Terms and amounts are values: they are compared with the
// fields and never become part of an expression, so quotes, brackets and
// operator words in a term are searched for like any other character.
//
//   Query q;
//   q.rows = {{"material", "Contains", "silver"}, {"value", ">", {}, 100}};
//   q.joins = {"AND"};
//   std::unique_ptr<SearchResult> results;
//   xbase::Status s = runSearch(q, &results);   // ordered by app_id
//   int sn = results->serialno(0);
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/cursor.h"
#include "xbase/table.h"

namespace lumivel::search {

// The field name of the entry "All Text Fields".
inline constexpr const char* kAllFields = "all";

struct Condition {
  QString field;          // object field, or kAllFields
  QString op = QStringLiteral("Contains");  // "Contains", "=", "<>", ">", "<"
  QString text;           // value of a text condition, as typed
  double amount = 0;      // value of an amount condition
  // value and cost give amount conditions; every other field a text one.
  bool isAmount() const;
};

struct Query {
  std::vector<Condition> rows;  // 1 to 4, row 1 first
  QStringList joins;            // "AND" / "OR" between row n and n+1 (rows.size() - 1)
};

// The fields "All Text Fields" searches (23) and the quick text search
// searches (21: the descriptive texts without category and subcategory).
const std::vector<std::string>& allTextFields();
const std::vector<std::string>& quickSearchFields();

// The search term of a typed value: blanks before and after removed.
QString searchTerm(const QString& typed);

// One query made ready for testing records of one table layout.
class Matcher {
 public:
  Matcher(const Query& q, const xbase::Table& t);
  // A single text condition over `fields` (the quick text search).
  Matcher(const std::vector<std::string>& fields, const QString& term, const xbase::Table& t);

  // True when the current record of `t` passes. A memo that cannot be read
  // counts as not containing the term; error() keeps the first such failure.
  bool matches(const xbase::Cursor& t) const;
  const xbase::Status& error() const { return error_; }

 private:
  struct Test {
    bool amount = false;
    std::vector<int> fields;      // field indices; empty: the test never holds
    std::vector<bool> memo;       // per field
    std::string term;             // folded to capitals in the tables' code page
    char op = '=';                // '=', '#' (<>), '>', '<'
    std::int64_t hundredths = 0;  // amount in hundredths
  };
  static Test textTest(const std::vector<std::string>& fields, const QString& typed,
                       const xbase::Table& t);
  bool holds(const Test& test, const xbase::Cursor& t) const;

  std::vector<Test> tests_;
  std::vector<bool> orBefore_;  // orBefore_[i]: row i is joined to row i-1 by OR
  mutable xbase::Status error_;
  mutable std::string folded_;
};

// What a search found: the matching objects, in the order of the search.
//
// Where the collection is open exclusively (no other workstation can change
// it, and the screens that hold a result are modal) the result is the
// matches' record numbers in `object`, read through a cursor of the
// result's own: nothing is copied, and a record marked deleted since the
// search is still shown as it was found. Where the collection is shared,
// another workstation may change an object while its result is on screen,
// so the matches are copied with all their fields into a private snapshot
// that shows them as they were found until the next search.
class SearchResult {
 public:
  // The records `recnos` of `source`, in that order, read through `reader`
  // (a cursor on `source`).
  SearchResult(xbase::Table* source, std::unique_ptr<xbase::Cursor> reader, std::vector<std::uint32_t> recnos);
  // A private copy, in its record order.
  explicit SearchResult(std::unique_ptr<xbase::Table> snapshot);
  ~SearchResult();
  SearchResult(const SearchResult&) = delete;
  SearchResult& operator=(const SearchResult&) = delete;

  int count() const { return int(recnos_.size()); }
  bool isSnapshot() const { return snapshot_ != nullptr; }
  // The table whose records the rows are (`object`, or the snapshot);
  // nullptr once `object` has been closed.
  xbase::Table* table() const;
  // The record number in table() of `row` (0 = the first), 0 when out of range.
  std::uint32_t recno(int row) const;
  const std::vector<std::uint32_t>& recnos() const { return recnos_; }
  // The result's own cursor on `row`; nullptr when that row cannot be read.
  const xbase::Cursor* read(int row);
  // serialno of `row`, 0 when it cannot be read.
  int serialno(int row);

 private:
  xbase::Table* table_;
  std::unique_ptr<xbase::Table> snapshot_;
  std::unique_ptr<xbase::Cursor> reader_;
  std::vector<std::uint32_t> recnos_;
};

// A search over `object` that runs a slice at a time, so a screen stays
// responsive: step() tests up to `records` more records and returns true
// once every record has been tested; finish() gives the matches ordered by
// `orderBy` (a SearchResult). The scan reads through a cursor of its own:
// the table's record pointer, and a change the screens have not saved,
// stay as they are.
class SearchRun {
 public:
  SearchRun(xbase::Table* object, Matcher matcher, std::string orderBy = "app_id");
  ~SearchRun();
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;
  bool step(std::uint32_t records);
  std::uint32_t tested() const { return next_ - 1; }
  std::uint32_t total() const { return total_; }
  std::size_t found() const { return matches_.size(); }
  // Record numbers of the matches found so far, ascending.
  const std::vector<std::uint32_t>& matches() const { return matches_; }
  // The first failure (a move or a memo read); the scan goes on past a
  // damaged memo but stops at a failed move.
  const xbase::Status& error() const { return error_; }
  [[nodiscard]] xbase::Status finish(std::unique_ptr<SearchResult>* results);

 private:
  xbase::Table* table_;
  std::unique_ptr<xbase::Cursor> cursor_;
  Matcher matcher_;
  std::string orderBy_;
  std::uint32_t next_ = 1;
  std::uint32_t total_ = 0;
  bool stopped_ = false;  // a failed move ended the scan
  std::vector<std::uint32_t> matches_;  // record numbers, ascending
  xbase::Status error_;
};

// "Query 1" for one condition, "Query 2" for more.
QString queryLabel(const Query& q);
// The label of the combination of text (T) and amount (A) conditions that
// ran: "All Text", "Subquery 1", "Subquery 3", "Subcase n".
QString subcaseLabel(const Query& q);
// The selection as text, with its values written in, for the query log.
QString selectionText(const Query& q);
// The type letters of rows 1 to 3 for the query log: "N" for an amount,
// "C" for text and for rows not in use.
QStringList valueTypes(const Query& q);

// Appends one record to the table open under the alias sql_log, when there
// is one; does nothing otherwise.
[[nodiscard]] xbase::Status logQuery(const Query& q, const QDateTime& started);

// The whole search over the open `object` table: the matches ordered by
// app_id in `results`, and the query log written when it is open. Not found
// when no collection is open.
[[nodiscard]] xbase::Status runSearch(const Query& q, std::unique_ptr<SearchResult>* results);

}  // namespace lumivel::search
