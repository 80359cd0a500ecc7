/*
 * Holds the fixed tables behind the placeholder dialog and turns a chosen row into text.
 * FirstPhPage picks the opening page for a kind of field, PhPage hands out a page from a table
 * built once, and PhChoice reads the chosen row from it. Rows without a placeholder carry a Target
 * page instead, which is how the dialog moves on. Row order matters: some pages are cut from
 * others by position, and preselection is an index.
 */
#include "tasks/backup/PlaceholderPages.h"

#include <algorithm>

#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

// Twelve date items shared by "Date and time" and "Portable devices".
std::vector<TPhItem> DateItems() {
  return {
      {N_("Date (e.g. 2010-12-04)"), "%date%"},
      {N_("Year and week (e.g. 2009-53)"), "%yaw%"},
      {N_("Short day of the week (e.g. Mon,Tue)"), "%dow%"},
      {N_("Long day of the week (e.g. Monday)"), "%ldow%"},
      {N_("Number of day of week (Monday = 1)"), "%dnw%"},
      {N_("Day of year (001 .. 365)"), "%day%"},
      {N_("Week of year (01 .. 53)"), "%week%"},
      {N_("Day of month (01 .. 31)"), "%dom%"},
      {N_("Week of month (1 .. 6)"), "%wom%"},
      {N_("Month of year (01 .. 12)"), "%month%"},
      {N_("Name of month (e.g. January)"), "%lmonth%"},
      {N_("Year (e.g. 2010)"), "%year%"},
  };
}

// The log file and the status are offered only for commands that run after the backup. They are
// appended at the end, so the indexes of the shared rows are the same on both pages.
std::vector<TPhItem> ExternalItems(bool After) {
  std::vector<TPhItem> Items = {
      {N_("Date and time"), "", ppDateTime},
      {N_("Filename of task"), "%taskname%"},
      {N_("Destination path"), "%dest%"},
      {N_("Name of zip archive"), "%zipname%"},
      {N_("System directory"), "%sysdir%"},
      {N_("Backup task path"), "%taskdir%"},
      {N_("Zembra path"), "%progpath%"},
      {N_("User name"), "%username%"},
      {N_("Password"), "%password%"},
  };
  if (After) {
    Items.push_back({N_("Log file"), "%logfile%"});
    Items.push_back({N_("Backup status"), "%status%"});
  }
  return Items;
}

// The order is relied on by MakePages: the "Other logs" page keeps the first seven rows, so a row
// inserted or moved here changes that page as well.
std::vector<TPhItem> LogItems() {
  return {
      {N_("Date (e.g. 2010-12-04)"), "%date%"},
      {N_("Time (000000 .. 235959)"), "%time%"},
      {N_("Year and week (e.g. 2009-53)"), "%yaw%"},
      {N_("Year and month (e.g. 2019-07)"), "%yam%"},
      {N_("Year (e.g. 2010)"), "%year%"},
      {N_("User name"), "%username%"},
      {N_("Computer name"), "%computername%"},
      {N_("Destination path"), "%dest%"},
      {N_("Drive of destinatiom"), "%drive%"},
      {N_("Volume name of destination"), "%volume%"},
  };
}

// Builds the table with one slot per TPhPage value, indexed by the enumerator itself. The size
// comes from ppPortable, so a page added behind it in the enum needs a larger vector here.
std::vector<TPhPageDef> MakePages() {
  std::vector<TPhPageDef> Pages(ppPortable + 1);
  std::vector<TPhItem> Date = DateItems();
  // This row leads to the "Time" page, whose own last row leads back, so the two pages form a
  // loop. The row is added to this copy and not in DateItems, because the portable page reuses
  // those items without the link.
  Date.push_back({N_("Other"), "", ppTime});
  Pages[ppDateTime] = {N_("Date and time"), Date};
  // The alternating rows have a placeholder, so their ppDateTime is no jump: it fills the Target
  // field so that the largest cycle can follow it in the initializer.
  Pages[ppTime] = {N_("Time"),
                   {
                       {N_("Time (000000 .. 235959)"), "%time%"},
                       {N_("Hour (00 .. 23)"), "%hour%"},
                       {N_("Minute (00 .. 59)"), "%minute%"},
                       {N_("Alternating days:"), "%d#?%", ppDateTime, 366},
                       {N_("Alternating weeks:"), "%w#?%", ppDateTime, 53},
                       {N_("Alternating months:"), "%m#?%", ppDateTime, 12},
                       {N_("Alternating years:"), "%y#?%", ppDateTime, 99},
                       // Versions count runs, not calendar units: the field's
                       // own range.
                       {N_("Alternating versions:"), "%v#?%", ppDateTime, 99},
                       {N_("User name"), "%username%"},
                       {N_("Computer name"), "%computername%"},
                       {N_("Volume name of source"), "%volume%"},
                       {N_("Backup mode"), "%mode%"},
                       {N_("Other"), "", ppDateTime},
                   }};
  Pages[ppPath] = {N_("File path:"),
                   {
                       {N_("My Documents"), "%perspath%"},
                       {N_("Settings folder (~/.config)"), "%apppath%"},
                       {N_("User profile"), "%profile%"},
                       {N_("Desktop"), "%desktop%"},
                       {N_("Favorites"), "%favorites%"},
                       {N_("Program files"), "%progfiles%"},
                       {N_("Zembra path"), "%progpath%"},
                       {N_("User name"), "%username%"},
                       {N_("Computer name"), "%computername%"},
                       {N_("Other environment variables"), "", ppSystem},
                   }};
  Pages[ppSystem] = {N_("System"),
                     {
                         {N_("User settings folder (~/.config)"), "%appdata%"},
                         {N_("User data folder (~/.local/share)"), "%localappdata%"},
                         {N_("All users profile"), "%allusersprofile%"},
                         {N_("Public files"), "%public%"},
                         {N_("Program files"), "%programfiles%"},
                         {N_("Common program files"), "%commonprogramfiles%"},
                         {N_("Program files (x86)"), "%programfiles(x86)%"},
                         {N_("Common program files (x86)"), "%commonprogramfiles(x86)%"},
                         {N_("System data folder (/var/lib)"), "%programdata%"},
                     }};
  Pages[ppMail] = {N_("Mail subject"),
                   {
                       {N_("Task name"), "%taskname%"},
                       {N_("User name"), "%username%"},
                       {N_("Computer name"), "%computername%"},
                       {N_("Start time of action"), "%start%"},
                       {N_("End time of action"), "%end%"},
                       {N_("Duration of action"), "%duration%"},
                       {N_("Status of action"), "%status%"},
                   }};
  // The task's name is what a command wants most often.
  Pages[ppPreEx] = {N_("External programs before backup"), ExternalItems(false), 1};
  // Preselected is a row index: row 0 is the link to the date page and row 1 is "%taskname%". A
  // row put in front of it in ExternalItems would move the preselection.
  Pages[ppPostEx] = {N_("External programs after backup"), ExternalItems(true), 1};
  Pages[ppBuLog] = {N_("Log file"), LogItems()};
  std::vector<TPhItem> Other = LogItems();
  // Keeps the rows from "%date%" to "%computername%" and drops the last three, "%dest%", "%drive%"
  // and "%volume%", which all describe the destination.
  Other.resize(7);
  Pages[ppOtherLog] = {N_("Other logs"), Other};
  std::vector<TPhItem> Portable = {{N_("Device name"), "%device%"}};
  for (const TPhItem& Item : DateItems()) Portable.push_back(Item);
  Pages[ppPortable] = {N_("Portable devices"), Portable};
  return Pages;
}

}  // namespace

TPhPage FirstPhPage(TPhType Kind) {
  switch (Kind) {
    case ptPath: return ppPath;
    case ptMail: return ppMail;
    case ptPreEx: return ppPreEx;
    case ptPostEx: return ppPostEx;
    case ptBuLog: return ppBuLog;
    case ptOtherLog: return ppOtherLog;
    case ptPortable: return ppPortable;
    default: return ppDateTime;
  }
}

const TPhPageDef& PhPage(TPhPage Page) {
  // Built on the first call and kept until the program ends, so the returned references stay
  // valid. The captions are stored untranslated, so the table does not depend on the language in
  // use at that moment.
  static const std::vector<TPhPageDef> Pages = MakePages();
  // A value past the enum falls back to the last page, ppPortable, instead of reading outside the
  // table.
  return Pages[std::min<size_t>(Page, Pages.size() - 1)];
}

std::string PhChoice(TPhPage Page, int Item, int Cycle) {
  const TPhPageDef& Def = PhPage(Page);
  if (Item < 0 || Item >= static_cast<int>(Def.Items.size())) return {};
  const TPhItem& Chosen = Def.Items[Item];
  std::string Text = Chosen.Placeholder;
  // This test has to come before the clamp, which needs an upper bound no smaller than
  // kMinPhCycle. A row that switches the page leaves here too, with its empty placeholder.
  if (Chosen.MaxCycle == 0) return Text;
  // For "%d#?%" with its limit of 366, a Cycle of 1 gives "%d#2%", 14 gives "%d#14%" and 500 gives
  // "%d#366%".
  const int Length = std::clamp(Cycle, kMinPhCycle, Chosen.MaxCycle);
  return ReplaceAllText(Text, "?", std::to_string(Length), false);
}
