#pragma once
// The order in which a screen reader meets labels and their fields with
// Tab, for the window tests.
#include <string>
#include <vector>

class QWidget;

namespace zvuitest {

// With a screen reader on (SetStaticTabStops), each label that names a field
// and says something must be the Tab stop right before that field: the
// labels of Window that are not, one line each, empty when all are. Checks
// every label of the window, shown or not, and counts in Labelled how many
// it checked.
std::vector<std::string> LabelsAfterTheirFields(QWidget* Window, int* Labelled = nullptr);

}  // namespace zvuitest
