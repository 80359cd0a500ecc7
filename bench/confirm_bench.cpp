// The confirmation dialog with a large scan: the time each step keeps the
// window's thread busy (building the tree and the rows, sorting by each
// column, a search that has to run to the end of the list, a tick and the
// counts after it). Run on Qt's offscreen platform unless a display is
// named:
//   build-bench/bench/confirm_bench [FILES] [FOLDERS] [ROUNDS]
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/tasks/ConfirmFilesDlg.h"

namespace {

double Ms(const std::function<void()>& Step) {
  const auto Start = std::chrono::steady_clock::now();
  Step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// Files spread evenly over Folders folders (one folder: all in the root),
// names and sizes in no order, as a scan of a large backup gives them.
void Fill(TFileTransferList& List, int Files, int Folders) {
  const std::string Bu = "/media/backup/Drv_root/home/anna";
  List.AddItem(Bu, ftRoot, Bu, "/home/anna", 0, 0);
  const int PerFolder = (Files + Folders - 1) / Folders;
  int Made = 0;
  for (int F = 0; F < Folders; ++F) {
    const std::string Rel = F == 0 ? std::string() : "dir" + std::to_string(F / 100) + "/sub" + std::to_string(F) + "/";
    List.AddItem("./" + Rel, ftDir, Bu + "/" + Rel, "/home/anna/" + Rel, 0, 0, 0, 0, 0, false, false,
                 false, true);
    for (int I = 0; I < PerFolder && Made < Files; ++I, ++Made) {
      const unsigned Key = static_cast<unsigned>(Made) * 2654435761u;
      const std::string Name = "file-" + std::to_string(Key % 1000003) + "-" + std::to_string(Made) + ".dat";
      List.AddItem(Name, ftFile, Bu + "/" + Rel + Name, "/home/anna/" + Rel + Name,
                   40000 + (Key % 5000) / 3.0, 0, 0, Key % 100000, Key % 90000, false, false, false,
                   true);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const int Files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int Folders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const int Rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  int QtArgc = 1;
  QApplication App(QtArgc, argv);

  std::printf("%d files in %d folder(s), %d rounds, milliseconds (median)\n", Files, Folders, Rounds);
  std::vector<std::vector<double>> Times(8);
  for (int Round = 0; Round < Rounds; ++Round) {
    TFileTransferList List;
    Fill(List, Files, Folders);
    TConfirmRequest R;
    R.CMode = cmRestore;
    R.ContextMode = cmAll;
    R.Source = "/media/backup/Drv_root/home/anna";
    R.Anzahl = Files;
    TConfirmFiles Dialog;
    Dialog.resize(1000, 700);
    Times[0].push_back(Ms([&] { Dialog.Prepare(R, List); }));
    Times[1].push_back(Ms([&] {
      Dialog.show();
      QApplication::processEvents();
    }));
    auto* View = Dialog.findChild<QTreeView*>("lvFiles");
    for (int Column = 0; Column < 3; ++Column) {
      Times[2 + Column].push_back(Ms([&] {
        View->header()->sectionClicked(Column);
        QApplication::processEvents();
      }));
    }
    // A name that only the last file has: the search runs through the list.
    auto* Search = Dialog.findChild<QLineEdit*>("edSearch");
    Search->setText("-" + QString::number(Files - 1) + ".dat");
    Times[5].push_back(Ms([&] {
      Dialog.findChild<QPushButton*>("btFind")->click();
      QApplication::processEvents();
    }));
    Times[6].push_back(Ms([&] {
      View->model()->setData(View->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
      QApplication::processEvents();
    }));
    Times[7].push_back(Ms([&] {
      Dialog.findChild<QPushButton*>("btDeselectAll")->click();
      QApplication::processEvents();
    }));
    Dialog.hide();
  }
  const char* Names[] = {"build tree and rows", "show",         "sort by name", "sort by date",
                         "sort by size",        "search to end", "tick a file", "deselect all"};
  for (size_t I = 0; I < Times.size(); ++I) {
    std::sort(Times[I].begin(), Times[I].end());
    std::printf("  %-20s %8.1f\n", Names[I], Times[I][Times[I].size() / 2]);
  }
  return 0;
}
