// The external programs: OK takes the fields, Cancel keeps the old values
// even after browsing, and a chosen compare program sets its options.
#include "ui/tasks/ExtViewDlg.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Drives the dialog through a scripted user: the answer is queued first, and Execute then opens
// the window that the answer operates and closes. Each case starts from the same three old values,
// so the After column shows what one run changed. With meld and OK, "-u" becomes an empty option
// string, while the same choice followed by Cancel leaves "-u" in place.
TEST(ExternalViewerDialog, BrowsingSetsProgramsAndOptions) {
  struct TCase {
    const char* Name;
    const char* Chosen;
    const char* Close;
    bool Result;
    TViewerSettings After;
  } const Cases[] = {
      {"OK with WinMerge", "/opt/WinMerge/WinMergeU.sh", "OKBtn", true,
       {"/opt/WinMerge/WinMergeU.sh", "/opt/WinMerge/WinMergeU.sh", "/e /x /s /u /wl /wr"}},
      {"OK with another program", "/usr/bin/meld", "OKBtn", true,
       {"/usr/bin/meld", "/usr/bin/meld", ""}},
      {"Cancel after browsing", "/usr/bin/meld", "CancelBtn", false,
       {"/usr/bin/less", "/usr/bin/diff", "-u"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TViewerSettings Settings{"/usr/bin/less", "/usr/bin/diff", "-u"};
    TExternalViewerDialog Dialog;
    // Stands in for the file dialog. Both browse buttons get the same path, which is why Viewer
    // and CompareProg are equal in the two OK cases.
    Dialog.ChooseProgram = [&](const QString&, const QString&) { return QString(C.Chosen); };
    AnswerNextDialog([&](QDialog* D) {
      EXPECT_EQ(Find<QLineEdit>(D, "edOptions")->text(), "-u");
      zvuitest::Click(D, "btViewer");
      zvuitest::Click(D, "btCompare");
      zvuitest::Click(D, C.Close);
    });
    EXPECT_EQ(Dialog.Execute(Settings), C.Result);
    EXPECT_EQ(Settings.Viewer, C.After.Viewer);
    EXPECT_EQ(Settings.CompareProg, C.After.CompareProg);
    EXPECT_EQ(Settings.CompareOptions, C.After.CompareOptions);
  }
}

}  // namespace
