#pragma once
// Column widths of the file lists (the folder picker's list, the file view)
// and folder trees: every name shows whole. The columns after the name have
// at least a width in characters and never less than their texts and
// titles; the name takes the rest of the list's width, so a wider window
// shows more, and at least its longest name, so a narrow list scrolls
// sideways instead of cutting names short ("Docum...").
#include <vector>

class QTreeView;

// Column i + 1 gets Units[i] average character widths of the view's font,
// or the width of its longest text or its title; column 0 the remaining
// width of the viewport, but at least 8 characters and its longest name.
void FitNameColumn(QTreeView* View, const std::vector<int>& Units);

// FitNameColumn now and whenever the view's size or rows change.
void KeepNameColumnFitted(QTreeView* View, const std::vector<int>& Units);

// A tree of one column (folders): as wide as its longest name shown, and
// the view scrolls sideways.
void ShowWholeNames(QTreeView* View);
