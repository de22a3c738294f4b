// The descriptive fields of an object and the captions they are shown with.
//
// A caption is the owner's label from `labels`, trimmed, when it is not
// blank, else the default caption. Before an input field it is followed by
// a colon; in column headers and lists it stands alone.
#pragma once

#include <QString>
#include <vector>

namespace xbase {
class Table;
}

namespace lumivel::objects {

struct DescriptiveField {
  const char* field;           // object field (memo)
  const char* label;           // labels field
  const char* defaultCaption;  // without colon
  const char* spellProc;       // check procedure F7 runs
};

// Page 1 "Object Information": descriptio .. origin, in the form's order.
const std::vector<DescriptiveField>& page1Fields();
// Page 2 "Additional Information": flex1 .. flex8.
const std::vector<DescriptiveField>& page2Fields();
// The field of either page (nullptr when `field` is not descriptive).
const DescriptiveField* descriptiveField(const QString& field);

// The caption rule over the first record of `labels` (may be nullptr or
// empty: then the default caption).
QString fieldCaption(xbase::Table* labels, const char* labelField, const char* defaultCaption,
                     bool withColon);

}  // namespace lumivel::objects
