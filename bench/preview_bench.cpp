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
  // The first pause is the window's first paint; the longest of the others,
  // up to the first tick after the list took the result, is what the
  // listing and the hand-over cost the window.
  qint64 Last = 0, FirstGap = -1, MaxGap = 0, ScanMs = 0, FillMs = 0, SwitchMs = 0, BottomMs = 0;
  bool Measuring = true;
  QTimer Tick;
  Tick.setInterval(1);
  QObject::connect(&Tick, &QTimer::timeout, [&] {
    const qint64 Now = Clock.elapsed();
    if (FirstGap < 0) {
      FirstGap = Now - Last;
    } else if (Measuring) {
      MaxGap = std::max(MaxGap, Now - Last);
      if (ScanMs > 0) Measuring = false;
    }
    Last = Now;
  });
  QObject::connect(&Dialog, &TShowFilePreview::ScanDone, [&] {
    ScanMs = Clock.elapsed();
    // The model's own share, measured on the same lines once the window is
    // idle again (these measurements are no pause of the preview).
    QTimer::singleShot(200, [&] {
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
      App.quit();
    });
  });
  Clock.start();
  Tick.start();
  Dialog.PrepareScan(EntryPreviewCall(Task, "", 0, epSelected));
  Dialog.show();
  App.exec();
  std::printf("rows %d  listed and shown after %lld ms  first paint %lld ms  longest pause while listing "
              "and handing over %lld ms  model fill %lld ms  folder switch %lld ms  scroll to end %lld ms\n",
              Dialog.Model()->rowCount(), static_cast<long long>(ScanMs), static_cast<long long>(FirstGap),
              static_cast<long long>(MaxGap), static_cast<long long>(FillMs), static_cast<long long>(SwitchMs),
              static_cast<long long>(BottomMs));
  return 0;
}
