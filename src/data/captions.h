// The labelled fields of an object and the one caption rule every screen
// uses for them.
//
// A collection may rename its descriptive fields in the one record of its
// `labels` table. The caption shown for a field is the stored label, trimmed
// and without control characters, when anything is left of it; else the
// default caption. Before an input field it is followed by a colon
// ("Type:", "Flex Field 1:"); in column headers and lists of fields it
// stands alone.
//
//   label->setText(data::fieldCaption("type", data::CaptionForm::BeforeField));
//   header = data::fieldCaption("cat", data::CaptionForm::Plain);
#pragma once

#include <QString>
#include <string_view>
#include <vector>

namespace xbase {
class Table;
}

namespace lumivel::data {

struct LabelledField {
  const char* label;           // field of `labels`
  const char* field;           // field of `object`
  const char* defaultCaption;  // without colon
  bool editable;               // offered on the labels screen
};

// Every labelled field: type .. measure, flex1 .. flex8, then cat and scat.
const std::vector<LabelledField>& labelledFields();
// The entry of a `labels` field (case-insensitive), or nullptr.
const LabelledField* labelledField(std::string_view labelField);

enum class CaptionForm {
  Plain,        // column headers, lists of fields
  BeforeField,  // a caption standing before an input field: colon appended
};

// The rule itself over a stored label value.
QString captionFor(const QString& stored, const QString& defaultCaption, CaptionForm form);

// A stored label made fit for showing: control characters (line breaks,
// tabs, NULs written by other programs) dropped, blanks kept.
QString cleanLabel(const QString& stored);

// The caption of a labelled field over the first record of `labels` (the
// open collection's table when `labels` is nullptr). A missing or empty
// table gives the default caption; an unknown field gives "".
QString fieldCaption(std::string_view labelField, CaptionForm form);
QString fieldCaption(xbase::Table* labels, std::string_view labelField, CaptionForm form);

}  // namespace lumivel::data

namespace lumivel::data {

// The heading of any field of `object` where the fields are named for the
// user outside its own screens (CSV files written and read): the caption
// of a labelled field, else a fixed name ("Value", "Picture 1"); the field
// name itself for one this list does not know.
QString objectFieldCaption(std::string_view objectField);
// The fixed name objectFieldCaption gives without labels (the default
// caption of a labelled field).
QString objectFieldDefaultCaption(std::string_view objectField);

}  // namespace lumivel::data
