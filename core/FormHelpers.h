#pragma once
// Helpers of the suite's dialogs that need no window: which entry of a
// file dialog's filter fits an extension, and the number of lines of a
// text the dialogs size themselves to.
#include <string_view>

// Filter: pairs of description and masks, all separated by "|"
// ("Backup tasks|*.buj|all|*.*"). The 1-based number of the first pair
// whose masks contain Ext, ignoring case; the number of the last pair when
// none does (0 for an empty filter).
int GetFilterIndex(std::string_view Filter, std::string_view Ext);

// 1 + the number of CR LF pairs in Text.
int LineCount(std::string_view Text);
