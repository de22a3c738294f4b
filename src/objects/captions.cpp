/*
 * Holds two fixed tables of descriptive fields, one per form page, and works out captions. Looking
 * up a field by name walks both tables and returns a pointer into them. The caption rule stands
 * apart: it takes the label field and default caption as arguments and reads only the labels
 * table.
 */
#include "objects/captions.h"

#include "objects/tables.h"

namespace lumivel::objects {

const std::vector<DescriptiveField>& page1Fields() {
  // Built on the first call and kept until the program ends, so entry pointers handed out stay
  // valid.
  static const std::vector<DescriptiveField> f{
      {"descriptio", "desc", "Description", "spelldescriptio"},
      {"material", "material", "Material", "spellmaterial"},
      {"measure", "measure", "Measurements", "spellmeasure"},
      {"inscript", "inscript", "Inscription", "spellinscript"},
      {"features", "features", "Features", "spellfeatures"},
      {"title", "title", "Title", "spelltitle"},
      {"subject", "subject", "Subject", "spellsubject"},
      {"date", "date", "Date", "spelldate"},
      {"maker", "maker", "Maker", "spellmaker"},
      {"type", "type", "Type", "spelltype"},
      {"condition", "condition", "Condition", "spellcondition"},
      {"provenance", "provenance", "Provenance", "spellprovenance"},
      {"origin", "origin", "Origin", "spellorigin"},
  };
  return f;
}

const std::vector<DescriptiveField>& page2Fields() {
  static const std::vector<DescriptiveField> f{
      {"flex1", "flex1", "Flex Field 1", "spellflex1"},
      {"flex2", "flex2", "Flex Field 2", "spellflex2"},
      {"flex3", "flex3", "Flex Field 3", "spellflex3"},
      {"flex4", "flex4", "Flex Field 4", "spellflex4"},
      {"flex5", "flex5", "Flex Field 5", "spellflex5"},
      {"flex6", "flex6", "Flex Field 6", "spellflex6"},
      {"flex7", "flex7", "Flex Field 7", "spellflex7"},
      {"flex8", "flex8", "Flex Field 8", "spellflex8"},
  };
  return f;
}

const DescriptiveField* descriptiveField(const QString& field) {
  // Only the object field name is compared, ignoring case: "DESCRIPTIO" finds the first entry,
  // while its label name "desc" gives nullptr.
  for (const auto* list : {&page1Fields(), &page2Fields()})
    for (const DescriptiveField& f : *list)
      if (field.compare(QLatin1String(f.field), Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

QString fieldCaption(xbase::Table* labels, const char* labelField, const char* defaultCaption,
                     bool withColon) {
  QString caption;
  // labels is dereferenced only after goFirstRecord succeeded; a label field the table lacks
  // leaves the caption empty.
  if (goFirstRecord(labels) && labels->fieldIndex(labelField) >= 0)
    caption = fromDbf(labels->trimmed(labelField)).trimmed();
  // A label "  Artist " becomes "Artist", or "Artist:" with the colon; a label of blanks trims to
  // nothing and takes the default.
  if (caption.isEmpty()) caption = QString::fromUtf8(defaultCaption);
  return withColon ? caption + QLatin1Char(':') : caption;
}

}  // namespace lumivel::objects
