#pragma once
// Column widths of the file lists (the folder picker's list, the file view):
// the columns after the name have fixed widths in characters, and the name
// takes the rest of the list's width, so a wider window shows longer names.
#include <vector>

class QTreeView;

// Column i + 1 gets Units[i] average character widths of the view's font;
// column 0 the remaining width of the viewport, but at least 8 characters.
void FitNameColumn(QTreeView* View, const std::vector<int>& Units);
