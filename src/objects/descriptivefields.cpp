/*
 * Lists an object's descriptive fields per form page, each with its label field and spell check
 * procedure, and finds an entry by field name. Both lists are function-local statics filled on
 * first use. The lookup returns a pointer into them, so callers must not free it.
 */
#include "objects/descriptivefields.h"

namespace lumivel::objects {

const std::vector<DescriptiveField>& page1Fields() {
  // DescriptiveEdit keeps a reference to its entry, so the list must outlive the boxes; a
  // non-static vector would leave them dangling.
  static const std::vector<DescriptiveField> f{
      {"descriptio", "desc", "spelldescriptio"},
      {"material", "material", "spellmaterial"},
      {"measure", "measure", "spellmeasure"},
      {"inscript", "inscript", "spellinscript"},
      {"features", "features", "spellfeatures"},
      {"title", "title", "spelltitle"},
      {"subject", "subject", "spellsubject"},
      {"date", "date", "spelldate"},
      {"maker", "maker", "spellmaker"},
      {"type", "type", "spelltype"},
      {"condition", "condition", "spellcondition"},
      {"provenance", "provenance", "spellprovenance"},
      {"origin", "origin", "spellorigin"},
  };
  return f;
}

const std::vector<DescriptiveField>& page2Fields() {
  static const std::vector<DescriptiveField> f{
      {"flex1", "flex1", "spellflex1"},
      {"flex2", "flex2", "spellflex2"},
      {"flex3", "flex3", "spellflex3"},
      {"flex4", "flex4", "spellflex4"},
      {"flex5", "flex5", "spellflex5"},
      {"flex6", "flex6", "spellflex6"},
      {"flex7", "flex7", "spellflex7"},
      {"flex8", "flex8", "spellflex8"},
  };
  return f;
}

const DescriptiveField* descriptiveField(const QString& field) {
  // Case is ignored, so "FLEX3" finds flex3 on the second page.
  for (const auto* list : {&page1Fields(), &page2Fields()})
    for (const DescriptiveField& f : *list)
      if (field.compare(QLatin1String(f.field), Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

}  // namespace lumivel::objects
