// Renders every window of the user interface offscreen with the DejaVu
// fonts, in English, in the light and the dark look, into
// <folder>/<Name>.png and <folder>/<Name>-dark.png, and checks each window
// as a reviewer would (LayoutCheck). Exit code 1 when a window fails.
//   zv_screenshots <folder> [name-filter]
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLayout>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tools/screenshots/LayoutCheck.h"
#include "tools/screenshots/ScreenshotList.h"
#include "ui/common/GuiSession.h"
#include "ui/common/StyleUtils.h"

namespace {

bool Render(const TScreenshot& Shot, const QString& Folder, bool Dark) {
  std::unique_ptr<QWidget> Window = Shot.Make();
  Window->show();
  // Showing gives out the mnemonics, which may widen texts: the layouts
  // settle after that.
  for (int Round = 0; Round < 3; ++Round) {
    if (Window->layout()) Window->layout()->activate();
    QCoreApplication::sendPostedEvents();
  }
  const QString Name = QString::fromUtf8(Shot.Name) + (Dark ? QStringLiteral("-dark") : QString());
  const QString File = Folder + "/" + Name + ".png";
  bool Ok = Window->grab().save(File);
  if (!Ok) std::fprintf(stderr, "%s: cannot write %s\n", Shot.Name, qPrintable(File));
  for (const QString& Fault : CheckLayout(Window.get())) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(Name), qPrintable(Fault));
    Ok = false;
  }
  Window->hide();
  return Ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zv_screenshots <folder> [name-filter]\n");
    return 2;
  }
  // English texts whatever the machine's language.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::unique_ptr<QApplication> App = CreateApplication(TApplicationOptions());
  if (!App) return 2;
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));

  const QString Folder = QString::fromLocal8Bit(argv[1]);
  const QString Filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  if (!QDir().mkpath(Folder)) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 2;
  }
  int Failed = 0, Rendered = 0;
  for (bool Dark : {false, true}) {
    if (!ApplyStyle(Dark)) return 2;
    for (const TScreenshot& Shot : Screenshots()) {
      if (!Filter.isEmpty() && !QString::fromUtf8(Shot.Name).contains(Filter)) continue;
      ++Rendered;
      if (!Render(Shot, Folder, Dark)) ++Failed;
    }
  }
  std::printf("%d screenshots in %s, %d with faults\n", Rendered, argv[1], Failed);
  return Failed == 0 ? 0 : 1;
}
