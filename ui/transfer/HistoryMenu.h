#pragma once
// The history menu of the server, user, folder, subject and address boxes:
// the line's own edit menu with "Edit list ..." below, which opens the
// shared list editor on the box's remembered entries.
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class THistoryCombo;

using THistoryItemsGet = std::function<std::vector<std::string>()>;
using THistoryItemsSet = std::function<void(const std::vector<std::string>&)>;

// Items: the entries to edit; Apply: takes the edited entries back. Title
// names the list in the editor.
void AddHistoryMenu(QComboBox* Box, const std::string& Title, THistoryItemsGet Items, THistoryItemsSet Apply);
// A history box's own entries.
void AddHistoryMenu(THistoryCombo* Box, const std::string& Title);
