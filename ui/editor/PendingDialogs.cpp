/*
 * The reference arguments stay untouched here, so a caller keeps the values it passed in.
 */
#include "ui/editor/PendingDialogs.h"

bool EditExternalPrograms(const std::string&, TExternalProg&, TExternalProg&, int&) { return false; }
bool EditCompareMode(TPoint, bool, bool, bool, int&, int&, bool&) { return false; }
bool EditTextFilterAt(TPoint, const std::string&, const std::string&, TTextFilter&, bool, bool) { return false; }
