// The descriptive fields of an object as the object form lays them out.
//
// Their captions come from the one caption rule of data/captions.h.
#pragma once

#include <QString>
#include <vector>

namespace lumivel::objects {

struct DescriptiveField {
  const char* field;           // object field (memo)
  const char* label;           // labels field (data::fieldCaption)
  const char* spellProc;       // check procedure F7 runs
};

// Page 1 "Object Information": descriptio .. origin, in the form's order.
const std::vector<DescriptiveField>& page1Fields();
// Page 2 "Additional Information": flex1 .. flex8.
const std::vector<DescriptiveField>& page2Fields();
// The field of either page (nullptr when `field` is not descriptive).
const DescriptiveField* descriptiveField(const QString& field);

}  // namespace lumivel::objects
