// Errors of the table store: values, never exceptions.
//
// Every operation that can fail returns a Status. A failed Status carries an
// xBase-style error number (the numbers FoxPro-family engines report, so that
// the error log reads as users of such files expect), a message, the file it
// concerns and, for damaged files, the byte offset where the damage was seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace xbase {

// Error numbers. The values follow the FoxPro family where it has one.
enum class Err : int {
  None = 0,
  FileNotFound = 1,        // "File does not exist."
  FileInUse = 3,           // "File is in use." (exclusive open refused)
  EndOfFile = 4,           // "End of file encountered."
  BeginningOfFile = 38,    // "Beginning of file encountered."
  RecordOutOfRange = 5,    // "Record is out of range."
  FieldNotFound = 12,      // "Variable is not found." / field not in table
  AliasNotFound = 13,      // "Alias is not found."
  NoIndexOrder = 26,       // "Table has no index order set."
  NotATable = 15,          // "Not a table." (header unreadable or inconsistent)
  InvalidArgument = 11,    // "Function argument value, type, or count is invalid."
  BadExpression = 10,      // "Syntax error." in a key or filter expression
  TypeMismatch = 107,      // "Operator/operand type mismatch."
  DivisionByZero = 1307,   // "Division by zero."
  NumericOverflow = 39,    // "Numeric overflow. Data was lost."
  DiskFull = 56,           // "Not enough disk space."
  IndexMismatch = 114,     // "Index does not match the table."
  UniqueViolated = 1884,   // "Uniqueness of index ... is violated." (candidate key)
  TagNotFound = 1683,      // "Index tag is not found."
  TagExists = 1684,        // tag name already in use
  FieldExists = 1685,      // field name already in use
  RecordLocked = 109,      // "Record is in use by another user."
  TableLocked = 108,       // "File is in use by another user."
  NotLocked = 130,         // "Record is not locked."
  ExclusiveRequired = 110, // "File must be opened exclusively."
  ReadOnly = 111,          // "Cannot update the cursor; it is read-only."
  MemoDamaged = 41,        // "Memo file is missing or invalid."
  IndexDamaged = 1707,     // structural index missing or damaged
  Corrupted = 2091,        // "Table has become corrupted."
  IOError = 1104,          // "Error reading file." / writing
  AccessDenied = 1705,     // "File access is denied."

  // Numbers the program above the store reports with the same value.
  NoTableOpen = 52,        // "No table is open in the current work area."
  PrinterNotReady = 125,   // "Printer is not ready."
  WriteError = 1105,       // "Error writing to file."
  StepFailed = 1098,       // a step that threw or returned false (user-defined error)
  ShellFailed = 1426,      // the desktop shell could not open a document or address
  MailFailed = 1429,       // a failure reported by the mail interface
  // The command language's own.
  Refused = 1,             // a refusal of the program's ("Interrupted"): FileNotFound's number
  DataTypeMismatch = 9,    // "Data type mismatch."
  InvalidWorkArea = 17,    // "Table number is invalid."
  AliasInUse = 24,         // "Alias name is already in use."
  ContinueWithoutLocate = 42,  // "CONTINUE without LOCATE."
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Err code, std::string message, std::string file = {}, std::int64_t offset = -1)
      : code_(code),
        detail_(std::make_unique<Detail>(Detail{std::move(message), std::move(file), offset, 0})) {}
  Status(const Status& o) : code_(o.code_), detail_(o.detail_ ? std::make_unique<Detail>(*o.detail_) : nullptr) {}
  Status(Status&& o) noexcept = default;
  Status& operator=(const Status& o) {
    if (this != &o) {
      code_ = o.code_;
      detail_ = o.detail_ ? std::make_unique<Detail>(*o.detail_) : nullptr;
    }
    return *this;
  }
  Status& operator=(Status&& o) noexcept = default;

  static Status OK() { return {}; }

  bool ok() const { return code_ == Err::None; }
  explicit operator bool() const { return ok(); }
  Err code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  const std::string& message() const { return detail_ ? detail_->message : none(); }
  const std::string& file() const { return detail_ ? detail_->file : none(); }
  // -1 when not about a position
  std::int64_t offset() const { return detail_ ? detail_->offset : -1; }
  // 1-based column of an expression or command line the error was seen at; 0 when none.
  int column() const { return detail_ ? detail_->column : 0; }
  Status& setColumn(int column) {
    if (!detail_) detail_ = std::make_unique<Detail>();
    detail_->column = column;
    return *this;
  }

  bool is(Err e) const { return code_ == e; }

  // "message (file, offset N)" for logs and command-line tools.
  std::string toString() const;

 private:
  // Everything but the number lives apart, so that the success every call
  // returns is a number and a null pointer: nothing to build, move or free.
  struct Detail {
    std::string message;
    std::string file;
    std::int64_t offset = -1;
    int column = 0;
  };
  static const std::string& none();

  Err code_ = Err::None;
  std::unique_ptr<Detail> detail_;
};

}  // namespace xbase
