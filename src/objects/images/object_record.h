// Reading and writing fields of the current object (the current record of
// the open table `object`).
//
// Screens bind their controls to fields: a change is written when the
// control is left. In shared mode a write needs the record lock; the object
// form holds it between Add New / Edit and Save, and a write outside that
// takes the lock itself (retrying for 10 seconds), writes, flushes and lets
// go, so another workstation never sees half a change. A failed write goes to
// the error handler and the screen carries on.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {
class Table;
}

namespace lumivel {

// Text as stored in a table (Windows-1252, platform/dbftext.h) and back.
QString fromRecordText(const std::string& bytes);
std::string toRecordText(const QString& text);
// True when `text` survives the way into a table unchanged (a file name with
// characters outside Windows-1252 does not).
bool fitsRecordText(const QString& text);

// The open table under `alias` in the program's work areas, or nullptr.
xbase::Table* openTable(std::string_view alias);
// The open `object` table, or nullptr (no collection open).
xbase::Table* objectTable();

// True when `t` stands on a record (neither at bof/eof nor empty).
bool onRecord(const xbase::Table* t);

// Field of the current object as text, trailing blanks removed ("" when
// there is no current object or no such field).
QString objectText(std::string_view field);

// Writes `text` to a character or memo field of the current object. False
// (after the error handler had its say) when it could not be written.
bool writeObjectField(std::string_view field, const QString& text);

// The same for any table and a raw value, as used by the record tools.
// `retrySeconds` is the lock retry time in shared mode.
bool writeField(xbase::Table* t, std::string_view field, const QString& text,
                const QString& program, double retrySeconds = 10);

// The first record of a single-record table (`preferences`), as text.
QString firstRecordText(std::string_view alias, std::string_view field);

// Holds the record lock of the current record of `t` for a group of writes
// that belong together (a swap writes two links). Takes the lock only in
// shared mode and only when it is not held yet; a lock it took is flushed and
// released when the scope ends. ok() is false when the lock was refused (the
// refusal went to the error handler).
class RecordWriteScope {
 public:
  RecordWriteScope(xbase::Table* t, const QString& program, double retrySeconds);
  ~RecordWriteScope();
  RecordWriteScope(const RecordWriteScope&) = delete;
  RecordWriteScope& operator=(const RecordWriteScope&) = delete;
  bool ok() const { return ok_; }

 private:
  xbase::Table* table_;
  std::uint32_t recno_ = 0;
  bool took_ = false;
  bool ok_ = false;
};

// Lock retry time for objects in shared mode.
inline constexpr double kObjectLockRetrySeconds = 10;

}  // namespace lumivel
