// The upgrades that bring data of earlier versions up to date, run by name
// (DO upto204 in the command window): each adds the columns and tags the
// current screens use where they are missing, so running one again changes
// nothing. upto206 moves the data of the oldest installations from the
// common application-data folder to the Documents folder.
#pragma once

namespace lumivel::data {

void upto200();  // preferences.img_loc; the thirteen label columns
void upto204();  // preferences.draft / use_number; object.id_own and its tag
void upto206();  // the old data folder copied to the current one, then moved aside
void upto207();  // prof.update
void upto301();  // company.multi

// Registers the five procedures by name.
void registerUpgradeProcedures();

}  // namespace lumivel::data
