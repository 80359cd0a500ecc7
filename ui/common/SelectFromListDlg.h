#pragma once
// Picks one entry (or several) from a list that the user may also edit:
// add, change and remove entries, reset the list to its default entries,
// move entries. A caller's check may refuse new and changed entries.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/StringUtils.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TSelectFromListDialog;
}

enum TSelectOption { soPrompt, soEdit, soOrder, soMulti, soDelAll, soNoConfirm };

class TSelectOptions {
public:
  constexpr TSelectOptions() = default;
  constexpr TSelectOptions(std::initializer_list<TSelectOption> Options) {
    for (TSelectOption Option : Options) FBits |= static_cast<uint8_t>(1u << Option);
  }
  constexpr bool Has(TSelectOption Option) const { return (FBits >> Option) & 1u; }

private:
  uint8_t FBits = 0;
};

// Accepts (true) or refuses a new or changed entry.
using TCheckEntry = std::function<bool(const std::string& AText)>;

class TSelectFromListDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TSelectFromListDialog(QWidget* Parent = nullptr);
  ~TSelectFromListDialog() override;

  // Sets the dialog up without showing it. Desc stands above the list,
  // Hint beside it; Default holds the default entries as comma text (empty
  // hides "Default"); ACols > 0 shows the list in that many columns; the
  // entry equal to AText starts current.
  void Prepare(const std::string& Titel, const std::string& Desc, const std::string& Hint,
               TSelectOptions Options, int ACols, const std::string& Default,
               const std::vector<std::string>& SList, const std::string& AText, bool ShowCancel,
               TCheckEntry CheckEntry);
  // Prepare, then shows it at APos: mrOk, mrYes ("Prompt") or mrCancel. On
  // mrOk and mrYes every entry is converted by Convert, SList takes the
  // entries (with soEdit), and AText the choice: the current entry, with
  // soMulti the selected entries joined by "|", empty without a choice.
  // mrCancel changes nothing.
  TModalResult Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
                       const std::string& Hint, TSelectOptions Options, int ACols, TTextChange Convert,
                       const std::string& Default, std::vector<std::string>& SList, std::string& AText,
                       bool ShowCancel, TCheckEntry CheckEntry);

  // Execute; true unless cancelled.
  bool Select(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Hint,
              TSelectOptions Options, int ACols, TTextChange Convert, const std::string& Default,
              std::vector<std::string>& SList, std::string& AText, bool ShowCancel, TCheckEntry CheckEntry);
  // The entries of ListText (separated by ADel, quoted by AQuote), sorted,
  // to choose from; ListText comes back sorted.
  bool Select(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Hint,
              int ACols, TTextChange Convert, const std::string& Default, std::string& ListText, char ADel,
              char AQuote);
  // A choice with a "Prompt" button when Prompt is set: mrOk, mrYes, mrCancel.
  TModalResult Select(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Hint,
                      bool Prompt, std::vector<std::string>& SList, std::string& AText);
  // Shows the list with OK only.
  void Show(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Hint, int ACols,
            std::vector<std::string> SList);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void Retranslate() override;

private:
  std::vector<std::string> Entries() const;
  void SetEntries(const std::vector<std::string>& Items, int Current);
  // Asks before a change unless soNoConfirm; the question opens below Button.
  bool Confirmed(const QWidget* Button, const std::string& Question) const;
  // InputStringAt at APos; true when OK gave a text.
  bool AskEntry(TPoint APos, const std::string& Title, std::string& Text) const;
  // The caller's check; a refused text is reported.
  bool Accepted(const std::string& Text) const;
  void AddEntry();
  void RemoveEntries();
  void ChangeEntry();
  void ResetToDefault();
  void RemoveAll();
  void ListDoubleClicked();
  void MoveCurrent(bool Up);
  void FitColumns();

  std::unique_ptr<Ui::TSelectFromListDialog> ui;
  bool FEdit = false;
  bool FNoConfirm = false;
  int FCols = 0;
  std::string DefDelimitedText;
  TCheckEntry FCheckEntry;
};

// Creates the dialog, runs the list form of Select with Cancel and without
// a check, and frees it.
bool SelectFromList(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const std::string& Default,
                    std::vector<std::string>& SList, std::string& AText);
