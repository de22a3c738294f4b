// What the object form's commands do to the open `object` table, apart from
// the widgets, so the form and tests drive the same code.
#pragma once

#include <QString>
#include <cstdint>

#include "xbase/status.h"

namespace lumivel::objects {

// Result of a move that may run past an end.
enum class Move { Done, AtFirst, AtLast, Empty };

Move goFirst();
Move goLast();
// Next object; past the end the last object stays current (AtLast).
Move goNext();
// Previous object; before the first the first object stays current (AtFirst).
Move goPrevious();

// Add New, steps 2-4: takes the next serial and object numbers, then appends
// a blank record (locked in multi-user mode until Save), gives it the numbers
// and stores the first category, subcategory and location. An empty list
// stores an empty name. Failures go to the error handler; false when no
// record could be added. A record that cannot be written (a full disk)
// leaves nothing behind: no record, the counters as they were and the
// object that was current current again; *why then says what failed.
bool addNewObject(QString* why = nullptr);

// True when the object in record `recno` holds nothing but what Add New
// gave it (numbers and list entries): no text, no own number, no amount,
// no picture or media file.
bool objectIsBlank(std::uint32_t recno);
// Removes (marks deleted) the blank object Add New made in record `recno`
// whose Save failed, so no empty numbered object stays behind. Failures go
// to the error handler.
void dropBlankObject(std::uint32_t recno);

// Edit, step 2: takes the current object's record lock (the one retry
// policy). Not getting it goes to the error handler and returns false: the
// form does not start editing without it.
bool lockCurrentObject();

// Save, steps 1-2: flushes the open tables of the collection and releases
// the locks held on `object`; false when a step failed (reported).
bool saveObjects();

// "Yes-Delete It": marks the current object deleted, then moves to the next
// object, or to the last remaining one. Failures go to the error handler.
bool deleteCurrentObject();

// Makes current the first object, in the current order, whose serialno is
// `serialno`; keeps the first object when none has it. True when found.
bool goSerial(double serialno);

// Reloads _p1, _p2, _p3 from the current object.
void loadPicturePaths();

}  // namespace lumivel::objects
