// The selection preview of the editor on a large tree: how long the listing
// takes on its worker thread, how long the list model takes to take the
// result and to switch the folder choice on the window's thread, and the
// longest pause of the window's event loop from the start of the listing to
// the last row painted (what a user would feel as a freeze).
//
//   preview_bench ROOT
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>

#include "core/ZvSettings.h"
#include "ui/editor/ShowFilePreview.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int QtArgc = 1;
  QApplication App(QtArgc, argv);
  InitDateTimeFormats();

  TBackupTaskData Task;
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.SPath = Entry.VPath = argv[1];
  Task.Dirs.push_back(Entry);

  TShowFilePreview Dialog;
  QElapsedTimer Clock;
  qint64 Last = 0, MaxGap = 0, ScanMs = 0, FillMs = 0, SwitchMs = 0, BottomMs = 0;
  QTimer Tick;
  Tick.setInterval(1);
  QObject::connect(&Tick, &QTimer::timeout, [&] {
    const qint64 Now = Clock.elapsed();
    MaxGap = std::max(MaxGap, Now - Last);
    Last = Now;
  });
  QObject::connect(&Dialog, &TShowFilePreview::ScanDone, [&] {
    ScanMs = Clock.elapsed();
    // The model's own share, measured once more on the same lines.
    std::vector<std::string> Lines;
    const TPreviewList& List = Dialog.Model()->List();
    for (size_t I = 0; I < List.VisibleCount(); ++I) Lines.push_back(List.Line(I));
    QElapsedTimer Part;
    Part.start();
    Dialog.Model()->SetLines(std::move(Lines));
    FillMs = Part.elapsed();
    Part.restart();
    Dialog.Model()->SetShowDirs(pdAll);
    SwitchMs = Part.elapsed();
    Part.restart();
    auto* View = Dialog.findChild<QTreeView*>(QStringLiteral("lvFiles"));
    View->scrollToBottom();
    View->repaint();
    BottomMs = Part.elapsed();
    QTimer::singleShot(50, &App, &QApplication::quit);
  });
  Clock.start();
  Tick.start();
  Dialog.PrepareScan(EntryPreviewCall(Task, "", 0, epSelected));
  Dialog.show();
  App.exec();
  std::printf("rows %d  listing+hand-over %lld ms  model fill %lld ms  folder switch %lld ms  "
              "scroll to end %lld ms  longest event-loop pause %lld ms\n",
              Dialog.Model()->rowCount(), static_cast<long long>(ScanMs), static_cast<long long>(FillMs),
              static_cast<long long>(SwitchMs), static_cast<long long>(BottomMs), static_cast<long long>(MaxGap));
  return 0;
}
