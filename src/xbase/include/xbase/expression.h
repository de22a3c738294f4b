// xBase expressions: one parser and evaluator for index keys and FOR
// clauses, report definitions, searches and typed commands.
//
//   parse()    once, from the text: syntax errors are error 10 with the column;
//   bind()     once, against a Names (fields of a record, memory variables,
//              functions of the caller): unknown names are error 12, unknown
//              functions error 1, wrong argument counts error 11, and operands
//              whose types are known and do not fit error 107;
//   evaluate() as often as needed, over a raw record or the binding's values:
//              run-time faults come back as a Status with their xBase number.
//
// Values are xbase::Value; text is in the tables' code page (Windows-1252),
// byte for byte. A blank value (std::monostate: an empty numeric field, a
// missing value of a report) stands for the empty value of whatever type the
// other operand has. Character comparisons follow SET EXACT OFF: with `=`,
// the left side only has to begin with the right one; `==` compares the texts
// without their trailing blanks.
//
// Operators, weakest first: .OR. (OR, ||), .AND. (AND, &&), .NOT. (NOT, !),
// comparisons (= == != <> # < <= > >= $), + -, * / %, ^ (**), unary - +.
// Functions may be abbreviated to four letters, as xBase allows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace xbase {

struct RecordLayout;

// How DTOC(), CTOD() and TTOC() spell dates and times (SET DATE, SET MARK,
// SET CENTURY, SET HOURS). The default is American with the century:
// 12/24/2026 02:05:00 PM.
struct DateStyle {
  enum Order { MDY, DMY, YMD } order = MDY;
  char separator = '/';
  bool century = true;
  bool hours24 = false;
};

// The rules the functions of the same names follow, for callers that format
// values outside an expression.
std::string formatDate(Date d, const DateStyle& style = {});              // DTOC()
Date parseDate(std::string_view text, const DateStyle& style = {});       // CTOD()
std::string formatDateTime(DateTime t, const DateStyle& style = {});      // TTOC()
// STR(): right-aligned in `length`, rounded once (halves away from zero) to
// as many of `decimals` as fit; asterisks when the whole part does not fit.
std::string strNumber(double v, int length = 10, int decimals = 0);
double roundNumber(double v, int decimals);                               // ROUND()
// TRANSFORM() of a number with a picture such as "$999,999,999.99": 9 and #
// take digits, "," shows only between digits, "." places the decimals, other
// characters stay; a number that does not fit gives asterisks.
std::string transformNumber(double v, std::string_view picture);

// What a name stands for. The binding sets `space` and `index` as it likes;
// `type`/`typed` give the value's type when it is known before evaluation
// (`width` for character values), so that mismatches show at bind time.
// A name that is a field of the raw record handed to evaluate() sets
// `fieldType` to its DBF type letter and `offset`/`length` to its bytes.
struct NameRef {
  int space = -1;
  int index = -1;
  FieldType type = FieldType::Character;
  bool typed = false;
  int width = 0;
  char fieldType = 0;
  std::uint32_t offset = 0;
  int length = 0;
};

// A function of the binding (beyond the built-in ones).
struct FunctionRef {
  int index = -1;
  int minArgs = 0;
  int maxArgs = 0;
  FieldType type = FieldType::Character;
  bool typed = false;
};

// The names an expression is bound to: fields of the current record, memory
// variables, functions. Names arrive upper case; a qualified name as
// "ALIAS.NAME" (written alias.name or alias->name).
class Names {
 public:
  virtual ~Names() = default;
  virtual bool resolve(const std::string& name, NameRef* ref) const = 0;
  // The message for a name resolve() does not know.
  virtual std::string notFound(const std::string& name) const { return "Variable '" + name + "' is not found."; }
  // The value of a name that is not a raw record field.
  virtual Value value(const NameRef& ref) const;
  // The same, for names whose value can fail to be read (a damaged memo):
  // a failure ends the evaluation with that Status (at the name's column
  // when the Status has none). The default reads value().
  virtual Status read(const NameRef& ref, Value* out) const;
  virtual bool resolveFunction(const std::string& name, FunctionRef* ref) const;
  virtual Status call(const FunctionRef& fn, const std::vector<Value>& args, Value* out) const;
  // DATE(), DATETIME() and TIME(): the local time unless a binding says otherwise.
  virtual DateTime now() const;
  virtual DateStyle dateStyle() const { return {}; }
  // The raw record that names this binding resolved as record fields (with
  // `fieldType`) are read from when evaluate() is handed none. A binding
  // without one has those names read through read().
  virtual const std::uint8_t* record() const { return nullptr; }
  // DELETED() and RECNO() of the record evaluated (the flag byte of a raw record).
  virtual bool deleted(const std::uint8_t* record) const { return record && record[0] == '*'; }
  virtual std::uint32_t recno() const { return 0; }
};

// The fields of an open table's current record (memos read as text; a memo
// that cannot be read fails the evaluation), and every other name and
// function through `next` when given (memory variables, other tables).
// Fields of fixed width are read straight from the record as the table's
// last move, seek or lock read it (as index keys are built), so a walk over
// the table pays no read per field; in Shared mode, other users' changes
// show after the next move or lock.
class TableNames : public Names {
 public:
  explicit TableNames(Table& table, const Names* next = nullptr) : table_(table), next_(next) {}
  bool resolve(const std::string& name, NameRef* ref) const override;
  Value value(const NameRef& ref) const override;
  Status read(const NameRef& ref, Value* out) const override;
  bool resolveFunction(const std::string& name, FunctionRef* ref) const override;
  Status call(const FunctionRef& fn, const std::vector<Value>& args, Value* out) const override;
  DateTime now() const override;
  DateStyle dateStyle() const override;
  const std::uint8_t* record() const override;
  bool deleted(const std::uint8_t*) const override { return table_.deleted(); }
  std::uint32_t recno() const override { return table_.recno(); }

 private:
  Table& table_;
  const Names* next_;
};

namespace exprtree {
struct Node;
}

class Expression {
 public:
  // Syntax only; names are bound later.
  static Status parse(const std::string& text, std::unique_ptr<Expression>* out);
  // parse() and bind() to the fields of a raw record laid out as `layout`
  // (what index tags and selections use).
  static Status compile(const std::string& text, const RecordLayout& layout,
                        std::unique_ptr<Expression>* out);
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  const std::string& text() const { return text_; }
  // Every name used (not the functions), upper case, in order of appearance.
  std::vector<std::string> names() const;

  // Resolves every name and function and checks the types it can. `names`
  // must outlive every evaluate().
  Status bind(const Names& names);
  bool bound() const { return names_ != nullptr; }

  // The result's type when known before evaluation (always, for expressions
  // over record fields); its width for character results.
  bool typed() const;
  FieldType resultType() const;
  int resultWidth() const;

  // REQUIRES: bind() succeeded. `record` is the raw record for record fields
  // (by default the binding's record()).
  Status evaluate(Value* out, const std::uint8_t* record = nullptr) const;
  // The same; blank when the evaluation fails.
  Value evaluate(const std::uint8_t* record) const;

  // Index key of `record`, `keyLength` bytes (character keys padded with
  // blanks, others encoded as encodeKey() does).
  void key(const std::uint8_t* record, int keyLength, std::string* out) const;
  // FOR clauses and filters: true when the result is logical true.
  bool test(const std::uint8_t* record) const;
  // For compile(): the record fields read, by index in the layout.
  const std::vector<int>& fieldsUsed() const { return fieldsUsed_; }

 private:
  Expression();
  std::string text_;
  std::unique_ptr<exprtree::Node> root_;
  const Names* names_ = nullptr;
  std::unique_ptr<Names> ownedNames_;  // the record binding of compile()
  std::vector<int> fieldsUsed_;
};

}  // namespace xbase
