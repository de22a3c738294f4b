#include "data/captions.h"

#include <algorithm>
#include <cctype>

#include "data/tables.h"

namespace lumivel::data {

namespace {
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

const std::vector<LabelledField>& labelledFields() {
  static const std::vector<LabelledField> f{
      {"type", "type", "Type", true},
      {"material", "material", "Material", true},
      {"condition", "condition", "Condition", true},
      {"date", "date", "Date", true},
      {"origin", "origin", "Origin", true},
      {"maker", "maker", "Maker", true},
      {"inscript", "inscript", "Inscription", true},
      {"title", "title", "Title", true},
      {"subject", "subject", "Subject", true},
      {"desc", "descriptio", "Description", true},
      {"features", "features", "Features", true},
      {"provenance", "provenance", "Provenance", true},
      {"measure", "measure", "Measurements", true},
      {"flex1", "flex1", "Flex Field 1", true},
      {"flex2", "flex2", "Flex Field 2", true},
      {"flex3", "flex3", "Flex Field 3", true},
      {"flex4", "flex4", "Flex Field 4", true},
      {"flex5", "flex5", "Flex Field 5", true},
      {"flex6", "flex6", "Flex Field 6", true},
      {"flex7", "flex7", "Flex Field 7", true},
      {"flex8", "flex8", "Flex Field 8", true},
      {"cat", "category", "Category", false},
      {"scat", "subcat", "Subcategory", false},
  };
  return f;
}

const LabelledField* labelledField(std::string_view labelField) {
  for (const LabelledField& f : labelledFields())
    if (sameName(f.label, labelField)) return &f;
  return nullptr;
}

QString cleanLabel(const QString& stored) {
  QString out;
  out.reserve(stored.size());
  for (const QChar c : stored)
    if (c.category() != QChar::Other_Control) out += c;
  return out;
}

QString captionFor(const QString& stored, const QString& defaultCaption, CaptionForm form) {
  QString caption = cleanLabel(stored).trimmed();
  if (caption.isEmpty()) caption = defaultCaption;
  return form == CaptionForm::BeforeField ? caption + QLatin1Char(':') : caption;
}

QString fieldCaption(xbase::Table* labels, std::string_view labelField, CaptionForm form) {
  const LabelledField* f = labelledField(labelField);
  if (!f) return {};
  QString stored;
  if (goFirstRecord(labels)) stored = data::fieldText(labels, f->label);
  return captionFor(stored, QString::fromUtf8(f->defaultCaption), form);
}

QString fieldCaption(std::string_view labelField, CaptionForm form) {
  return fieldCaption(area("labels"), labelField, form);
}

}  // namespace lumivel::data

namespace lumivel::data {

namespace {
// The fields of `object` that have no label, by their fixed names.
const std::pair<const char*, const char*> kFixedNames[] = {
    {"serialno", "Serial Number"},   {"id", "Object ID"},           {"id_own", "Own Object ID"},
    {"app_id", "Collection ID"},     {"location", "Location"},      {"value", "Value"},
    {"cost", "Cost"},                {"image1", "Picture 1"},       {"image2", "Picture 2"},
    {"image3", "Picture 3"},         {"image1c", "Picture 1 Caption"}, {"image2c", "Picture 2 Caption"},
    {"image3c", "Picture 3 Caption"}, {"video", "Media File"}};

const LabelledField* labelOfObjectField(std::string_view objectField) {
  for (const LabelledField& f : labelledFields())
    if (sameName(f.field, objectField)) return &f;
  return nullptr;
}
}  // namespace

QString objectFieldDefaultCaption(std::string_view objectField) {
  if (const LabelledField* f = labelOfObjectField(objectField)) return QString::fromUtf8(f->defaultCaption);
  for (const auto& [field, name] : kFixedNames)
    if (sameName(field, objectField)) return QString::fromUtf8(name);
  return QString::fromUtf8(objectField.data(), qsizetype(objectField.size())).toLower();
}

QString objectFieldCaption(std::string_view objectField) {
  if (const LabelledField* f = labelOfObjectField(objectField)) return fieldCaption(f->label, CaptionForm::Plain);
  return objectFieldDefaultCaption(objectField);
}

}  // namespace lumivel::data
