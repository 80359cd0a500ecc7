#pragma once
// The small symbols beside a task's description (encryption, compression,
// schedules, external programs, mail, security copies, other account): a
// letter in a coloured badge, drawn for the label's screen. The hint of the
// label says what it means, and is its accessible name too.
#include <QLabel>
#include <string>

#include "app/logic/StartTaskInfo.h"

enum class TTaskSymbol { tsEncrypt, tsCompress, tsBoth, tsSlotInactive, tsSlotActive, tsScheduler,
                         tsExternal, tsMail, tsSecurity, tsAccount };

// Shows Symbol with Hint in Label (and makes it visible).
void ShowTaskSymbol(QLabel* Label, TTaskSymbol Symbol, const std::string& Hint);
// A symbol label, hidden until shown.
QLabel* NewSymbolLabel(QWidget* Parent, const char* ObjectName);

// Shows the symbols of Info in the labels (null labels are skipped).
struct TSymbolLabels {
  QLabel* Mode = nullptr;
  QLabel* Slot = nullptr;
  QLabel* Scheduler = nullptr;
  QLabel* External = nullptr;
  QLabel* Mail = nullptr;
  QLabel* Security = nullptr;
};
void ShowTaskSymbols(const TSymbolLabels& Labels, const TStartTaskInfo& Info);
