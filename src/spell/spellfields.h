// The check procedures of the object's descriptive fields and image
// captions (`spelldescriptio`, `spellcaption1`, ...), `spellmaster` over the
// whole object, and the registry entries of the spell checking subsystem.
#pragma once

#include <QString>
#include <QStringList>

namespace lumivel::spell {

// The fields `spellmaster` checks, in its order.
const QStringList& masterOrder();

// Checks one field of the current object: its stored text, trimmed at both
// ends, goes through the check call; when that returns true the corrected
// text is written to the field of the current record. Nothing happens
// without a current object.
void spellField(const QString& field);
void spellmaster();

void registerSpellProcedures();

}  // namespace lumivel::spell
