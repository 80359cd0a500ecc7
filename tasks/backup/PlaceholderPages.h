#pragma once
// The pages of the placeholder dialog: which placeholders fit the field
// being edited (a log name, a command, a mail subject, a path), in the
// order the dialog lists them, and the items that lead to another page.
#include <string>
#include <vector>

#include "core/Neighbours.h"

enum TPhPage : std::uint8_t {
  ppDateTime,  // "Date and time"
  ppTime,      // "Time" (through "Other")
  ppPath,      // "File path:"
  ppSystem,    // "System" (through "Other environment variables")
  ppMail,      // "Mail subject"
  ppPreEx,     // "External programs before backup"
  ppPostEx,    // "External programs after backup"
  ppBuLog,     // "Log file"
  ppOtherLog,  // "Other logs"
  ppPortable,  // "Portable devices"
};

struct TPhItem {
  const char* Text;         // untranslated
  const char* Placeholder;  // empty for an item that switches the page
  // The page an item without placeholder leads to.
  TPhPage Target = ppDateTime;
  // Largest cycle of an alternating placeholder ("?" stands for it); 0 for
  // the others.
  int MaxCycle = 0;
};

struct TPhPageDef {
  const char* Caption;  // untranslated
  std::vector<TPhItem> Items;
  int Preselected = 0;
};

// The smallest cycle of an alternating placeholder.
inline constexpr int kMinPhCycle = 2;

// The page a kind opens on (unknown kinds open "Date and time").
TPhPage FirstPhPage(TPhType Kind);
const TPhPageDef& PhPage(TPhPage Page);
// The text the dialog returns for Item of Page: the placeholder, with "?"
// replaced by Cycle (kept within its bounds) for an alternating one; empty
// for an item that only switches the page or an index out of range.
std::string PhChoice(TPhPage Page, int Item, int Cycle);
