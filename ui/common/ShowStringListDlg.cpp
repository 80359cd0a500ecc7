#include "ui/common/ShowStringListDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/GuiSession.h"
#include "ui/common/UiTexts.h"

namespace {

constexpr int kCornerGap = 5;

// The window of the module functions; touched on the GUI thread only.
QPointer<TShowStringListDialog> gListWindow;

TShowStringListDialog* ListWindow() {
  if (gListWindow) return gListWindow;
  gListWindow = new TShowStringListDialog;
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, gListWindow, &QObject::deleteLater);
  return gListWindow;
}

// Runs Fn on the GUI thread without waiting for it (at once when already
// there). Calls posted from one thread run in the order they were posted.
void PostToGuiThread(std::function<void()> Fn) {
  QCoreApplication* App = QCoreApplication::instance();
  if (App) PostToThreadOf(App, std::move(Fn));
}

}  // namespace

TShowStringListDialog::TShowStringListDialog(QWidget* Parent) : TZvDialog(Parent, false) {
  setObjectName(QStringLiteral("TShowStringListDialog"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  laDesc = NewTextLabel(this, "laDesc", true);
  lbStrings = new QListWidget(this);
  lbStrings->setObjectName(QStringLiteral("lbStrings"));
  lbStrings->setSelectionMode(QAbstractItemView::SingleSelection);
  laDesc->setBuddy(lbStrings);
  paBottom = new QWidget(this);
  paBottom->setObjectName(QStringLiteral("paBottom"));
  laStatus = NewTextLabel(paBottom, "laStatus", true);
  CancelBtn = NewDialogButton(this, "CancelBtn", true, mrCancel);

  auto* Bottom = new QHBoxLayout(paBottom);
  Bottom->setObjectName(QStringLiteral("layBottom"));
  Bottom->setContentsMargins(0, 0, 0, 0);
  Bottom->addWidget(laStatus, 1);
  Bottom->addWidget(CancelBtn, 0, Qt::AlignBottom);
  auto* Main = new QVBoxLayout(this);
  Main->setObjectName(QStringLiteral("layMain"));
  Main->addWidget(laDesc);
  Main->addWidget(lbStrings, 1);
  Main->addWidget(paBottom);
  resize(ScaleByMonitor(451, this), ScaleByMonitor(266, this));
  Retranslate();
}

void TShowStringListDialog::Retranslate() { CancelBtn->setText(ZvTr("Close")); }

void TShowStringListDialog::reject() {
  // The window of a run closes when the run says so.
  if (paBottom->isVisible()) TZvDialog::reject();
}

void TShowStringListDialog::SetUp(const std::string& Titel, const std::string& Desc) {
  setWindowTitle(ToQ(Titel));
  laDesc->setText(ToQ(Desc));
  laDesc->setVisible(!Desc.empty());
  lbStrings->setAccessibleName(Desc.empty() ? windowTitle() : ToQ(Desc));
  lbStrings->clear();
}

void TShowStringListDialog::Prepare(const std::string& Titel, const std::string& Desc, const std::string& Status,
                                    const std::vector<std::string>& StrList) {
  SetUp(Titel, Desc);
  laStatus->setText(ToQ(Status));
  for (const std::string& Text : StrList) lbStrings->addItem(ToQ(Text));
  paBottom->setVisible(true);
}

void TShowStringListDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
                                    const std::string& Status, const std::vector<std::string>& StrList) {
  Prepare(Titel, Desc, Status, StrList);
  SetPosition(APos);
  TZvDialog::Execute();
}

void TShowStringListDialog::ShowList(TStatusListPos APos, const std::string& Titel, const std::string& Desc) {
  SetUp(Titel, Desc);
  paBottom->setVisible(false);
  SetPosition(kScreenCentrePos);
  show();
  if (APos == spCenter) return;
  // The corner is measured with the size of the window frame, known once the
  // window shows, and with the size of the work area only: a work area that
  // does not start at the screen's origin shifts the window when it is
  // fitted into it.
  const QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  const QSize Area = Screen ? Screen->availableGeometry().size() : QSize();
  const QSize Frame = frameGeometry().size();
  const bool Right = APos == spTopRight || APos == spBottomRight;
  const bool Bottom = APos == spBottomLeft || APos == spBottomRight;
  move(Right ? Area.width() - Frame.width() - kCornerGap : kCornerGap,
       Bottom ? Area.height() - Frame.height() - kCornerGap : kCornerGap);
  FitFormToWorkArea(this);
}

void TShowStringListDialog::AddListItem(const std::string& S) { lbStrings->addItem(ToQ(S)); }

void TShowStringListDialog::CloseList() { done(CancelResult()); }

void ViewStringList(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Status,
                    const std::vector<std::string>& StrList) {
  RunOnGuiThread([&] { ListWindow()->Execute(APos, Titel, Desc, Status, StrList); });
}

void OpenStringListView(TStatusListPos APos, const std::string& Titel, const std::string& Desc) {
  // Waits until the window exists, so the entries added next find it.
  RunOnGuiThread([&] { ListWindow()->ShowList(APos, Titel, Desc); });
}

void AddStringListItem(const std::string& Text) {
  PostToGuiThread([Text] {
    if (gListWindow) gListWindow->AddListItem(Text);
  });
}

void CloseStringListView() {
  PostToGuiThread([] {
    if (gListWindow) gListWindow->CloseList();
  });
}
