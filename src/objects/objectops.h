// What the object form's commands do to the open `object` table, apart from
// the widgets, so the form and tests drive the same code.
#pragma once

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
// record could be added.
bool addNewObject();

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
