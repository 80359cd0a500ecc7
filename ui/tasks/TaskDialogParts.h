#pragma once
// Small pieces the three task windows build their forms from.
#include <QString>
#include <string>
#include <vector>

class QWidget;
class QLineEdit;
class THistoryCombo;

// A history combo named Name with Hint as its accessible name.
THistoryCombo* HistoryCombo(QWidget* Parent, const char* Name, const QString& Hint);
std::vector<std::string> HistoryItems(THistoryCombo* Box);
// Text becomes the box's text and heads its list.
void SetHistoryText(THistoryCombo* Box, const std::string& Text);
std::string HistoryText(const THistoryCombo* Box);
// A read-only field for an FTP address.
QLineEdit* UrlField(QWidget* Parent, const char* Name, const QString& AccessibleName);
// Folder picker Title starting at the nearest existing folder of Current
// (the documents folder when there is none). A location given in volume
// form keeps that form when the chosen folder lies on the same volume.
bool PickFolder(const std::string& Title, const std::string& Current, std::string& Result);
// Zip picker: the archive chosen, or empty when cancelled.
std::string PickArchive(QWidget* Parent, const std::string& Title, const std::string& Current,
                        const std::string& LastSource);
// The drive-identifier input at Button; true when Ident changed.
bool EditDriveIdent(QWidget* Button, std::string& Ident);
