/*
 * Paints task symbols as white letters on coloured squares and puts them into labels.
 * ShowTaskSymbols hides the labels it is given and then shows those the task info calls for. Each
 * goes through ShowTaskSymbol, which looks up letters and colour, has the badge painted to suit
 * the label's font and screen, and sets the hint.
 */
#include "ui/main/TaskSymbols.h"

#include <QPainter>
#include <QPixmap>

#include "core/Translate.h"
#include "ui/common/UiTexts.h"

namespace {

struct TLook {
  const char* Letters;
  QColor Colour;
};

TLook LookOf(TTaskSymbol Symbol) {
  switch (Symbol) {
    case TTaskSymbol::tsEncrypt: return {"E", QColor(180, 40, 40)};
    case TTaskSymbol::tsCompress: return {"Z", QColor(40, 110, 180)};
    case TTaskSymbol::tsBoth: return {"EZ", QColor(130, 60, 160)};
    case TTaskSymbol::tsSlotInactive: return {"A", QColor(140, 140, 140)};
    case TTaskSymbol::tsSlotActive: return {"A", QColor(30, 140, 70)};
    case TTaskSymbol::tsScheduler: return {"S", QColor(200, 120, 20)};
    case TTaskSymbol::tsExternal: return {"X", QColor(90, 90, 90)};
    case TTaskSymbol::tsMail: return {"M", QColor(20, 120, 150)};
    case TTaskSymbol::tsSecurity: return {"C", QColor(150, 110, 30)};
    case TTaskSymbol::tsAccount: return {"U", QColor(70, 70, 160)};
  }
  // Reached only by a value outside the enumeration, since the switch covers each enumerator.
  return {"?", Qt::gray};
}

QPixmap Badge(const TLook& Look, int Size, qreal Ratio) {
  // The pixmap has Size times Ratio real pixels, and the ratio set on it lets the painting below
  // use logical units: size 20 at ratio 2 gives 40 by 40 pixels, painted as 20 by 20.
  QPixmap Pixmap(QSize(Size, Size) * Ratio);
  Pixmap.setDevicePixelRatio(Ratio);
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Qt::NoPen);
  P.setBrush(Look.Colour);
  P.drawRoundedRect(QRectF(0.5, 0.5, Size - 1, Size - 1), 4, 4);
  QFont Font = P.font();
  Font.setBold(true);
  // Two letters need a smaller font to fit: at size 20 a single letter is 13 pixels high, two
  // letters are 9.
  Font.setPixelSize(Size * (std::char_traits<char>::length(Look.Letters) > 1 ? 9 : 13) / 20);
  P.setFont(Font);
  P.setPen(Qt::white);
  P.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, QString::fromLatin1(Look.Letters));
  return Pixmap;
}

}  // namespace

QLabel* NewSymbolLabel(QWidget* Parent, const char* ObjectName) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(QString::fromLatin1(ObjectName));
  Label->setVisible(false);
  return Label;
}

void ShowTaskSymbol(QLabel* Label, TTaskSymbol Symbol, const std::string& Hint) {
  if (!Label) return;
  // The badge grows with the label's font: a font height of 16 gives a badge of 20.
  const int Size = Label->fontMetrics().height() + 4;
  Label->setPixmap(Badge(LookOf(Symbol), Size, Label->devicePixelRatioF()));
  Label->setFixedSize(Size, Size);
  Label->setToolTip(ToQ(Hint));
  Label->setAccessibleName(ToQ(Hint));
  Label->setVisible(true);
}

void ShowTaskSymbols(const TSymbolLabels& Labels, const TStartTaskInfo& Info) {
  // The labels may still show the symbols of the task before, and the code below only shows
  // symbols and hides none.
  for (QLabel* L : {Labels.Mode, Labels.Slot, Labels.Scheduler, Labels.External, Labels.Mail, Labels.Security}) {
    if (L) L->setVisible(false);
  }
  switch (Info.Crypt) {
    case TCryptSymbol::csEncrypt: ShowTaskSymbol(Labels.Mode, TTaskSymbol::tsEncrypt, Info.CryptHint); break;
    case TCryptSymbol::csCompress: ShowTaskSymbol(Labels.Mode, TTaskSymbol::tsCompress, Info.CryptHint); break;
    case TCryptSymbol::csBoth: ShowTaskSymbol(Labels.Mode, TTaskSymbol::tsBoth, Info.CryptHint); break;
    case TCryptSymbol::csNone: break;
  }
  // A negative SlotSymbol means that the task has no slot symbol to show.
  if (Info.SlotSymbol >= 0) {
    ShowTaskSymbol(Labels.Slot,
                   Info.SlotSymbol == kSlotSymbolActive ? TTaskSymbol::tsSlotActive : TTaskSymbol::tsSlotInactive,
                   Info.SlotHint);
  }
  if (Info.Scheduled) ShowTaskSymbol(Labels.Scheduler, TTaskSymbol::tsScheduler, _("Triggered by a scheduled task"));
  if (Info.ExternalPrograms) ShowTaskSymbol(Labels.External, TTaskSymbol::tsExternal, _("External programs"));
  if (Info.Mail) ShowTaskSymbol(Labels.Mail, TTaskSymbol::tsMail, _("Send mail after backup"));
  if (Info.SecurityCopies) ShowTaskSymbol(Labels.Security, TTaskSymbol::tsSecurity, _("Security copies"));
}
