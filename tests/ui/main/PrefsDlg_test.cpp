// The preferences: every edited value comes back from the controls as it
// went in and reaches the settings file through the program's locked
// write; Cancel changes neither the record nor any file; "Default" puts the
// defaults back; the controls follow each other as the pages say.
#include "ui/main/PrefsDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QHelpEvent>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/ZvSettings.h"
#include "support/TestSupport.h"
#include "support/UiLabelOrder.h"
#include "support/UiTestSupport.h"
#include "ui/common/FormUtils.h"
#include "ui/common/Accessibility.h"
#include "ui/common/NumberEd.h"

namespace {

using zvuitest::AnswerNextDialog;
using zvuitest::Find;

// Compares against a copy of each caption with the "&" mnemonic and outer spaces removed, so
// "&Yes" matches "Yes". Only visible buttons count. Without a match the test is marked failed but
// nothing is clicked, so the box stays open.
void ClickText(QDialog* D, const QString& Text) {
  for (QPushButton* B : D->findChildren<QPushButton*>()) {
    if (B->isVisible() && B->text().remove(QLatin1Char('&')).trimmed() == Text) {
      B->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << Text.toStdString() << " in " << D->objectName().toStdString();
}

// Redirects the home, config and data folders of the process into a temporary directory, so that
// dialogs and settings code run by a test leave the real user's files alone. The global settings
// record and the global task folder are set anew for each test.
class PrefsDialogTest : public ::testing::Test {
protected:
  PrefsDialogTest()
      : home_("HOME", dir_.path()),
        config_("XDG_CONFIG_HOME", dir_ / "config"),
        data_("XDG_DATA_HOME", dir_ / "data") {
    for (const char* D : {"settings", "one", "two"}) std::filesystem::create_directories(dir_ / D);
    // The record is global and outlives a test; without this reset a test would start from what
    // the one before it stored.
    SetDefaultSettings(ZvSettings);
    CurTaskDir = dir_ / "one/";
    IniDir = dir_ / "settings/";
  }
  ~PrefsDialogTest() override {
    // The host can hold a pointer to a TProgramSettings and a callback that captures locals by
    // reference, both living in the test body. They are gone by now, so the host must be emptied
    // here.
    SetPrefsHost({});
    CurTaskDir.clear();
  }

  // A dialog over this test's folders.
  void Place(TPrefsDialog& D) {
    // Called after construction and before Execute, so that the dialog works on these folders
    // instead of the real ones. Folders that the tests compare as text keep their trailing slash.
    // Of the two Verb folders, the first takes the entry that OK writes, and an entry in the
    // second prevents that.
    D.Places().DefTaskDir = dir_ / "one/";
    D.Places().SettingsFolder = dir_ / "settings/";
    D.Places().TempDir = dir_ / "tmp/";
    D.Places().DocDir = dir_.path() + "/";
    D.Places().Program = "/usr/bin/zembra";
    D.Places().Verb = {dir_ / "apps", dir_ / "machine-apps"};
  }

  // A record far from the defaults in every field the dialog edits.
  static TZvSettings Unusual() {
    // Starts from the defaults, so a field not set below still has a defined value. A field newly
    // added to the dialog belongs both here and in Edited(), otherwise the round trip does not
    // check it.
    TZvSettings S;
    DefaultSettings(S);
    S.CopySettings.NoCompress = "mkv,zip";
    S.CopySettings.CompMode = 2;
    // Both buffer sizes are whole multiples of 1024, because the dialog edits them in KiB and
    // would drop a remainder: 128 * 1024 shows as 128 and comes back exactly.
    S.CopySettings.BufferSize = 128 * 1024;
    S.CopySettings.FTPBufferSize = 1024 * 1024;
    S.SecCopySettings = {"pre-", "sync-", "old", "prev"};
    S.ViewSettings.SizeProgress = true;
    S.ViewSettings.StatusOnTop = true;
    S.ViewSettings.PlaySound = false;
    S.ViewSettings.ShowNotifications = false;
    S.ViewSettings.DarkMode = true;
    S.ViewSettings.AutoWaitTime = 17;
    S.ViewSettings.ComBgCol = 0x112233;
    S.ViewSettings.ComFgCol = 0x445566;
    S.StartSettings.NoSplashScreen = true;
    S.StartSettings.FailNotification = false;
    S.StartSettings.ScanOnStart = false;
    S.StartSettings.CheckUpdates = false;
    S.StartSettings.UpdateSource = "https://updates.example.org/zv/";
    // The bytes \xc3\xa4 are one UTF-8 letter outside ASCII. They show that text survives the way
    // into the Qt controls and back without a change of encoding.
    S.StartSettings.ProxySettings = {true, "proxy.lan", "anna", "p\xc3\xa4ss", 3128};
    S.StartSettings.StartupDelay = 120;
    S.ShutdownSettings = {dmRestart, true, 300};
    S.PrinterSettings.Margins = {250, 120, 90, 175};
    S.PrinterSettings.FontName = "DejaVu Sans";
    S.PrinterSettings.FontSize = 12;
    S.PrinterSettings.Orientation = poLandscape;
    S.LogSettings.LogMode = 2 | 4 | 64 | 512 | 256 | 16;
    S.LogSettings.LogSize = 2500;
    S.LogSettings.DecimalSizes = true;
    S.LogSettings.MailLogPrefix = "Mail";
    S.LogSettings.LogDelSettings = {3, 6, 2, 0};
    // Already ends in "?", the character the dialog appends to a name without one. The round trip
    // thus also shows that no second one is added.
    S.OtherSettings.DefDriveId = "disk-?";
    S.OtherSettings.MinPwdLength = 12;
    S.OtherSettings.MaxWaitTime = 30;
    S.OtherSettings.UseWizard = false;
    S.OtherSettings.VssLog = true;
    S.OtherSettings.SMTPLog = true;
    // Empty stands for the default task folder; it is also what choosing "Default" on the folder
    // page stores.
    S.Directories.TaskDir.clear();
    return S;
  }

  // Must stay declared before the environment guards. Members are initialised in order of
  // declaration and the guards take their paths from dir_; on destruction the guards go first,
  // while the directory still exists.
  zvtest::TempDir dir_;
  zvtest::ScopedEnv home_, config_, data_;
};

// The fields the dialog edits, to compare records.
std::string Edited(const TZvSettings& S) {
  // Joins the values into one string, so a single comparison covers the record and a failure
  // prints both sides. A field left out here can change without any test that uses this noticing.
  std::ostringstream Out;
  Out << S.CopySettings.NoCompress << S.CopySettings.CompMode << "/" << S.CopySettings.BufferSize << "/"
      << S.CopySettings.FTPBufferSize << "|" << S.SecCopySettings.BakPrefix << S.SecCopySettings.SyncPrefix
      << S.SecCopySettings.BakSuffix << S.SecCopySettings.SyncSuffix << "|" << S.ViewSettings.SizeProgress
      << S.ViewSettings.StatusOnTop << S.ViewSettings.PlaySound << S.ViewSettings.ShowNotifications
      << S.ViewSettings.ShowToolTips << S.ViewSettings.DarkMode << S.ViewSettings.AutoWaitTime << "/"
      << S.ViewSettings.ComBgCol << "/" << S.ViewSettings.ComFgCol << "|" << S.StartSettings.NoSplashScreen
      << S.StartSettings.FailNotification << S.StartSettings.ScanOnStart << S.StartSettings.CheckUpdates
      << S.StartSettings.UpdateSource << "/" << S.StartSettings.ProxySettings.UseProxy
      << S.StartSettings.ProxySettings.Server << "/"
      << S.StartSettings.ProxySettings.Username << "/" << S.StartSettings.ProxySettings.Password << "/"
      << S.StartSettings.ProxySettings.Port << "/" << S.StartSettings.StartupDelay << "|"
      << int(S.ShutdownSettings.DownMode) << S.ShutdownSettings.LockComputer << S.ShutdownSettings.ShutdownDelay
      << "|" << S.PrinterSettings.Margins.Left << "," << S.PrinterSettings.Margins.Top << ","
      << S.PrinterSettings.Margins.Right << "," << S.PrinterSettings.Margins.Bottom << S.PrinterSettings.FontName
      << S.PrinterSettings.FontSize << int(S.PrinterSettings.Orientation) << "|" << S.LogSettings.LogMode << "/"
      << S.LogSettings.LogSize << S.LogSettings.DecimalSizes << S.LogSettings.MailLogPrefix
      << S.LogSettings.LogDelSettings.Mode << S.LogSettings.LogDelSettings.Count << S.LogSettings.LogDelSettings.Auto
      << "|" << S.OtherSettings.DefaultTask << S.OtherSettings.DefDriveId << S.OtherSettings.MinPwdLength << "/"
      << S.OtherSettings.MaxWaitTime << S.OtherSettings.UseWizard << S.OtherSettings.VssLog << S.OtherSettings.SMTPLog
      << "|" << S.Directories.TaskDir << "|" << S.Directories.LogDir << "|" << S.Directories.TempDir << "|"
      << int(S.Directories.IniLoc);
  return Out.str();
}

// Opens the dialog on two records, one far from the defaults and one close to them, and presses OK
// without touching a control. A control that rounds, clips or forgets its value shows up as a
// difference between the strings.
TEST_F(PrefsDialogTest, EveryValueComesBackAsItWentIn) {
  for (const TZvSettings& Given : {Unusual(), [] {
         TZvSettings D;
         DefaultSettings(D);
         D.Directories.TaskDir.clear();
         // The page has no "fixed date"; the settings reader always gives a unit.
         D.LogSettings.LogDelSettings = {1, 30, 1, 0};
         return D;
       }()}) {
    // Execute writes into the record it is given, so it gets a copy and Given stays as the
    // reference.
    TZvSettings S = Given;
    TPrefsDialog Dialog;
    Place(Dialog);
    // The answer has to be set up before Execute, which does not return until the dialog is
    // closed. The same order holds for each nested box or picker further down: first the answer,
    // then the click that opens it.
    AnswerNextDialog([](QDialog* D) { zvuitest::Click(D, "btOk"); });
    ASSERT_TRUE(Dialog.Execute(ppView, S));
    EXPECT_EQ(Edited(S), Edited(Given));
    // OK alone must not count as a change: neither the update source nor the location of the
    // settings file is reported as changed when the user left them as they were.
    EXPECT_FALSE(S.StartSettings.UpdateChg);
    EXPECT_FALSE(Dialog.IniChange().Changed);
  }
}

TEST_F(PrefsDialogTest, TheArrowKeysWalkEveryPageWithoutAQuestion) {
  // A keyboard user walks the page list with Down: no page may stop the
  // walk with a message box, the last page is reached, and a page without
  // anything to offer (no printer here) says so on the page.
  TZvSettings S = Unusual();
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    auto* Pages = Find<QListWidget>(D, "lbPages");
    auto* Stack = Find<QStackedWidget>(D, "pcPages");
    Pages->setFocus();
    int Interrupted = 0;
    // Starts at 1 because the dialog opens on the first page, row 0; the first Down must therefore
    // land on row 1.
    for (int Row = 1; Row < Pages->count(); ++Row) {
      // Queued before the key is sent, because a message box would run its own event loop inside
      // keyClick and block there. The timer then fires in that loop, counts the box and closes it.
      // With no box it fires in processEvents below and finds only D.
      QTimer::singleShot(0, D, [D, &Interrupted] {
        if (QWidget* Modal = QApplication::activeModalWidget(); Modal != nullptr && Modal != D) {
          ++Interrupted;
          Modal->close();
        }
      });
      QTest::keyClick(Pages, Qt::Key_Down);
      QApplication::processEvents();
      EXPECT_EQ(Pages->currentRow(), Row);
      // The list row and the index of the page stack have to agree, so pages must be added to both
      // in the same order.
      EXPECT_EQ(Stack->currentIndex(), Row);
    }
    EXPECT_EQ(Interrupted, 0);
    // Checked only where the machine has no printer; with one installed the hint has no reason to
    // appear. The page constant doubles as the row number in the list.
    if (Find<QComboBox>(D, "cbPrinter")->count() == 0) {
      Pages->setCurrentRow(ppPrinter);
      EXPECT_TRUE(Find<QLabel>(D, "laNoPrinter")->isVisible());
      EXPECT_FALSE(Find<QComboBox>(D, "cbPrinter")->isEnabled());
    }
    zvuitest::Click(D, "btCancel");
  });
  EXPECT_FALSE(Dialog.Execute(ppView, S));
}

// With a screen reader, Tab reads each field's label right before the field
// on every page ("Local copies:", then its field, then "KiB").
TEST_F(PrefsDialogTest, EachLabelIsReadBeforeItsField) {
  TZvSettings S = Unusual();
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    // Brings the static labels into the Tab order first, as for a screen reader; the order of
    // labels and fields is judged on that state.
    SetStaticTabStops(D, true);
    int Labelled = 0;
    EXPECT_EQ(zvuitest::LabelsAfterTheirFields(D, &Labelled), std::vector<std::string>{});
    // A guard against an empty pass: if the walk found no labelled fields, the list of wrongly
    // placed labels would be empty too and the check above would prove nothing.
    EXPECT_GE(Labelled, 20);
    zvuitest::Click(D, "btCancel");
  });
  EXPECT_FALSE(Dialog.Execute(ppView, S));
}

// The two groups of security copies have the same labels: what a reader
// hears of each field (its name and description) tells the four apart.
TEST_F(PrefsDialogTest, TheSecurityCopyFieldsAreHeardApart) {
  TZvSettings S = Unusual();
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    // A set keeps equal texts once, so two fields that sound the same would leave 3 entries
    // instead of 4.
    std::set<std::string> Heard;
    for (const char* Name : {"edBakPrefix", "edBakSuffix", "edSyncPrefix", "edSyncSuffix"}) {
      QAccessibleInterface* Field = QAccessible::queryAccessibleInterface(Find<QLineEdit>(D, Name));
      ASSERT_NE(Field, nullptr) << Name;
      Heard.insert((Field->text(QAccessible::Name) + " / " + Field->text(QAccessible::Description)).toStdString());
    }
    EXPECT_EQ(Heard.size(), 4u) << ::testing::PrintToString(Heard);
    zvuitest::Click(D, "btCancel");
  });
  EXPECT_FALSE(Dialog.Execute(ppView, S));
}

TEST_F(PrefsDialogTest, CancelChangesNothing) {
  TZvSettings S = Unusual();
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    Find<QCheckBox>(D, "cbNoSplash")->setChecked(false);
    Find<QLineEdit>(D, "edBakPrefix")->setText("x");
    Find<QComboBox>(D, "cbLogMode")->setCurrentIndex(0);
    // With signals blocked only the state of the button changes and no connected slot runs. A slot
    // here could open a folder picker, as the click on rbTaskDirSelected does in a later test, and
    // nothing is set up to answer it.
    Find<QRadioButton>(D, "rbIniDirSelected")->blockSignals(true);
    Find<QRadioButton>(D, "rbIniDirSelected")->setChecked(true);
    zvuitest::Click(D, "btCancel");
  });
  EXPECT_FALSE(Dialog.Execute(ppView, S));
  // Compared with a freshly built record, since S itself is what the dialog could have altered.
  EXPECT_EQ(Edited(S), Edited(Unusual()));
  // Neither the file manager's entry nor the settings folder was touched.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "apps"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config/Zembra6/registry.ini"));
}

// Checks the conversions between what is typed and what is stored: KiB to bytes, the "?" after a
// drive name, and the fallback texts for emptied name fields.
TEST_F(PrefsDialogTest, NamesAndNumbersAreStoredAsTheProgramUsesThem) {
  TZvSettings S;
  DefaultSettings(S);
  S.CopySettings.BufferSize = 4100000;  // not a multiple of 1024
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    // The default FTP buffer appears in KiB, not in bytes.
    EXPECT_EQ(Find<QLineEdit>(D, "edFtpBuffer")->text(), "256");
    Find<QLineEdit>(D, "edDriveId")->setText("Disk");
    Find<QLineEdit>(D, "edBakSuffix")->clear();
    Find<QLineEdit>(D, "edSyncPrefix")->clear();
    // Hybrid sleep is switched off by the lock.
    Find<QRadioButton>(D, "rbHybrid")->setChecked(true);
    // The order matters: hybrid sleep is chosen first, then the lock is ticked. The dialog must
    // move the choice to power off at once, not only on OK.
    Find<QCheckBox>(D, "cbLockComputer")->setChecked(true);
    EXPECT_TRUE(Find<QRadioButton>(D, "rbPowerOff")->isChecked());
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(ppCopy, S));
  // 4100000 / 1024 is about 4003.9. The field holds whole KiB and cuts the rest, so 4003 * 1024 =
  // 4099072 bytes come back; rounding up would give 4004.
  EXPECT_EQ(S.CopySettings.BufferSize, 4003 * 1024);
  EXPECT_EQ(S.OtherSettings.DefDriveId, "Disk?");
  // An emptied suffix or prefix is not stored as empty: "bak" and "_" take its place.
  EXPECT_EQ(S.SecCopySettings.BakSuffix, "bak");
  EXPECT_EQ(S.SecCopySettings.SyncPrefix, "_");
  EXPECT_EQ(S.ShutdownSettings.DownMode, dmShutdown);
  EXPECT_TRUE(S.ShutdownSettings.LockComputer);
}

// The update source is an https address or none: OK with another one is
// refused with the reason, and the dialog stays on the field.
TEST_F(PrefsDialogTest, UpdateSourceIsHttpsOrNone) {
  TZvSettings S;
  DefaultSettings(S);
  TPrefsDialog Dialog;
  Place(Dialog);
  std::string Refused;
  AnswerNextDialog([&Refused](QDialog* D) {
    auto* Source = Find<QLineEdit>(D, "edUpdateSource");
    Source->setText("http://updates.example.org/zv/");
    auto Message = std::make_shared<std::string>();
    // The click on OK opens the message box and returns only after it was answered, so the text is
    // already in Message when the next line copies it.
    zvuitest::AnswerNextMessage(Message);
    zvuitest::Click(D, "btOk");
    Refused = *Message;
    EXPECT_TRUE(D->isVisible());
    // The spaces around the address are deliberate: they must be trimmed before the check and must
    // not reach the stored value.
    Source->setText(" https://updates.example.org/zv/ ");
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(ppView, S));
  EXPECT_NE(Refused.find("https://"), std::string::npos) << Refused;
  EXPECT_EQ(S.StartSettings.UpdateSource, "https://updates.example.org/zv/");
}

// One check box serves two purposes. Its caption and state depend on the chosen log level, and at
// the lowest level it disappears together with the printing and task log controls.
TEST_F(PrefsDialogTest, LogLevelDecidesWhatTheOtherControlsMean) {
  TZvSettings S;
  DefaultSettings(S);
  S.LogSettings.LogMode = 1 | 4 | 64 | 512 | 256;
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    auto* Options = Find<QCheckBox>(D, "cbLogOptions");
    EXPECT_TRUE(Options->isVisible());
    EXPECT_TRUE(Options->isChecked());
    // The mnemonic is stripped before comparing, so moving the "&" within the caption does not
    // break the test.
    EXPECT_EQ(WithoutMnemonic(Options->text()), "Show warnings and detailed error messages");
    auto* Level = Find<QComboBox>(D, "cbLogMode");
    Level->setCurrentIndex(2);
    EXPECT_EQ(WithoutMnemonic(Options->text()), "Show skipped files in log");
    // The tick belonged to the former meaning of the box. It must not carry over to the new
    // caption, or skipped files would be logged without the user asking for it.
    EXPECT_FALSE(Options->isChecked());
    Level->setCurrentIndex(0);
    EXPECT_FALSE(Options->isVisible());
    EXPECT_FALSE(Find<QCheckBox>(D, "cbLogPrint")->isVisible());
    EXPECT_FALSE(Find<QRadioButton>(D, "rbTaskLog")->isVisible());
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(ppLog, S));
  // "Off" keeps neither the task's own file nor printing.
  EXPECT_EQ(S.LogSettings.LogMode, 0);
}

TEST_F(PrefsDialogTest, DefaultButtonsPutTheDefaultsBack) {
  TZvSettings S = Unusual();
  S.Directories.TaskDir = dir_ / "two/";
  S.Directories.TempDir = dir_ / "two/";
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    auto* Types = Find<QListWidget>(D, "lbNoCompress");
    // Two rows for the "mkv,zip" of Unusual().
    EXPECT_EQ(Types->count(), 2);
    // The button asks before it replaces the list, so the "Yes" is prepared before the click.
    AnswerNextDialog([](QDialog* Box) { ClickText(Box, QStringLiteral("Yes")); });
    zvuitest::Click(D, "btDefaultTypes");
    // The number of entries in the default list; it has to follow when DefaultNoCompress() gains
    // or loses a type.
    EXPECT_EQ(Types->count(), 36);
    EXPECT_EQ(Types->currentRow(), 0);
    auto* Task = Find<QLineEdit>(D, "edTaskDir");
    EXPECT_FALSE(Task->isReadOnly());
    // Uses click() as a user would. The field was editable because the record names a folder of
    // its own; back on the default it turns read-only.
    Find<QRadioButton>(D, "rbTaskDirDefault")->click();
    EXPECT_TRUE(Task->isReadOnly());
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(ppCopy, S));
  EXPECT_EQ(S.CopySettings.NoCompress, DefaultNoCompress());
  EXPECT_EQ(S.Directories.TaskDir, "");
  // Putting back the file types and the task folder leaves the other folders alone.
  EXPECT_EQ(S.Directories.TempDir, dir_ / "two/");
}

TEST_F(PrefsDialogTest, FileTypesAreAddedWithoutDotAndRemovedKeepingASelection) {
  TZvSettings S;
  DefaultSettings(S);
  S.CopySettings.NoCompress = "gz,zip";
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    auto* Types = Find<QListWidget>(D, "lbNoCompress");
    AnswerNextDialog([](QDialog* In) {
      // Typed with a leading dot, which must be dropped: the list and the stored string hold bare
      // extensions.
      Find<QComboBox>(In, "TextFeld")->lineEdit()->insert(".mkv");
      zvuitest::Key(In, Qt::Key_Return);
    });
    zvuitest::Click(D, "btAddType");
    EXPECT_EQ(Types->currentItem()->text(), "mkv");
    // The list is now gz, mkv, zip: the new type was placed between the two old ones, so zip moved
    // from row 1 to row 2.
    Types->setCurrentRow(2);  // zip, the last
    AnswerNextDialog([](QDialog* Box) { ClickText(Box, QStringLiteral("Yes")); });
    zvuitest::Click(D, "btRemoveType");
    ASSERT_EQ(Types->count(), 2);
    // The removed row was the last one, so the selection has to move up to the new last row, 1,
    // instead of vanishing.
    EXPECT_EQ(Types->currentRow(), 1);
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(ppCopy, S));
  EXPECT_EQ(S.CopySettings.NoCompress, "gz,mkv");
}

TEST_F(PrefsDialogTest, CommandLineFoldersCannotBeChanged) {
  TZvSettings S;
  DefaultSettings(S);
  // Together with TaskDir below, this marks the folder as given for this run only. The dialog
  // shows it read-only with a hint, and OK must hand it back unchanged.
  S.Directories.UseTaskDir = false;
  S.Directories.TaskDir = dir_ / "two/";
  S.Directories.IniLoc = ilCommand;
  TPrefsDialog Dialog;
  Place(Dialog);
  AnswerNextDialog([](QDialog* D) {
    EXPECT_TRUE(Find<QLineEdit>(D, "edTaskDir")->isReadOnly());
    EXPECT_FALSE(Find<QPushButton>(D, "btTaskDir")->isVisible());
    EXPECT_TRUE(Find<QLabel>(D, "laTaskDirHint")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(D, "btIniDir")->isVisible());
    zvuitest::Click(D, "btOk");
  });
  ASSERT_TRUE(Dialog.Execute(ppDirectories, S));
  EXPECT_EQ(S.Directories.TaskDir, dir_ / "two/");
  EXPECT_EQ(S.Directories.IniLoc, ilCommand);
  EXPECT_FALSE(Dialog.IniChange().Changed);
}

TEST_F(PrefsDialogTest, FolderEntryIsWrittenOnlyOnOkAndNeverOverAMachineWideOne) {
  const std::string Task = dir_ / "one/daily.buj";
  zvtest::WriteFileBytes(Task, "[Global]\r\n");
  const std::string Entry = dir_ / "apps/zembra-backup-folder.desktop";
  // Each case says whether a machine-wide entry exists, whether the check box may then be used,
  // and whether OK writes the user's own entry.
  struct TCase {
    bool MachineWide;
    bool Enabled;
    bool Written;
  } Cases[] = {{false, true, true}, {true, false, false}};
  for (const TCase& C : Cases) {
    // Both folders are cleared for each case; the entry written by the first would otherwise make
    // the second one fail.
    std::filesystem::remove_all(dir_ / "apps");
    std::filesystem::remove_all(dir_ / "machine-apps");
    if (C.MachineWide) {
      std::filesystem::create_directories(dir_ / "machine-apps");
      // An empty file is enough: what counts is that the entry exists, not what it contains.
      zvtest::WriteFileBytes(dir_ / "machine-apps/zembra-backup-folder.desktop", "");
    }
    TZvSettings S;
    DefaultSettings(S);
    S.OtherSettings.DefaultTask = Task;
    TPrefsDialog Dialog;
    Place(Dialog);
    AnswerNextDialog([&C](QDialog* D) {
      auto* Box = Find<QCheckBox>(D, "cbContextMenu");
      EXPECT_EQ(Box->isEnabled(), C.Enabled);
      EXPECT_FALSE(Box->isChecked());
      // setChecked also works on a disabled box. The second case therefore shows that a tick alone
      // does not lead to a written entry or to ContextMenu being set.
      Box->setChecked(true);
      zvuitest::Click(D, "btOk");
    });
    ASSERT_TRUE(Dialog.Execute(ppOther, S));
    EXPECT_EQ(S.OtherSettings.ContextMenu, C.Written);
    EXPECT_EQ(std::filesystem::exists(Entry), C.Written);
    if (C.Written) {
      // The entry has to start the program named in Place().
      EXPECT_NE(zvtest::ReadFileBytes(Entry).find("/usr/bin/zembra"), std::string::npos);
    }
  }
}

// The entry of the menu: the running program's record and settings file.
TEST_F(PrefsDialogTest, OkStoresIntoTheSettingsFileAndCancelLeavesItAlone) {
  zvtest::WriteFileBytes(dir_ / "two/daily.buj", "");
  // The counter runs on across tests, so the value at the start is kept and compared at the end.
  const int Unanswered = zvuitest::UnansweredDialogs();
  TZvSettings Record;
  DefaultSettings(Record);
  ZvSettings = Record;
  TProgramSettings Program(ZvSettings);
  Program.LangFile.clear();
  Program.DefTaskDir = dir_ / "one/";
  Program.LoadFromIni(dir_ / "settings/Zembra.ini");
  // Saves once before the dialog opens, so the comparison after Cancel is made against a complete
  // file written by the program itself.
  ASSERT_TRUE(Program.SaveToIni());
  const std::string Before = zvtest::ReadFileBytes(dir_ / "settings/Zembra.ini");
  int Applied = 0;
  TPrefsHost Host;
  Host.Settings = &Program;
  // Called by the dialog's entry function once new settings are in force: not at all after Cancel,
  // exactly once after OK.
  Host.Applied = [&] { ++Applied; };
  SetPrefsHost(Host);

  AnswerNextDialog([](QDialog* D) {
    Find<QLineEdit>(D, "edMailPrefix")->setText("Changed");
    zvuitest::Click(D, "btCancel");
  });
  EXPECT_FALSE(ShowPrefsDialogOn(nullptr, ppLog));
  EXPECT_EQ(zvtest::ReadFileBytes(dir_ / "settings/Zembra.ini"), Before);
  EXPECT_EQ(ZvSettings.LogSettings.MailLogPrefix, "ZV");
  EXPECT_EQ(Applied, 0);

  const std::string Two = dir_ / "two/";
  AnswerNextDialog([Two](QDialog* D) {
    Find<QLineEdit>(D, "edMailPrefix")->setText("Changed");
    Find<TRangeEdit>(D, "edLogSize")->SetValue(3000);
    auto* Selected = Find<QRadioButton>(D, "rbTaskDirSelected");
    // Chosen in the folder picker.
    AnswerNextDialog([Two](QDialog* Picker) {
      Find<QComboBox>(Picker, "cbxSelectedDir")->lineEdit()->clear();
      zvuitest::Type(Picker, "cbxSelectedDir", QString::fromStdString(Two));
      zvuitest::Key(Picker, Qt::Key_Return);
    });
    Selected->click();
    EXPECT_EQ(Find<QLineEdit>(D, "edTaskDir")->text().toStdString(), Two);
    zvuitest::Click(D, "btOk");
  });
  EXPECT_TRUE(ShowPrefsDialogOn(nullptr, ppLog));
  EXPECT_EQ(Applied, 1);
  // The running program switches to the new folder at once, from "one/" to "two/", without a
  // restart.
  EXPECT_EQ(CurTaskDir, Two);
  // Opened anew from disk, so the checks below see what was really written and not the values
  // Program holds in memory.
  TMemIniFile Ini(dir_ / "settings/Zembra.ini");
  EXPECT_EQ(Ini.ReadString("Config", "MailLogPrefix", ""), "Changed");
  EXPECT_EQ(Ini.ReadInteger("Config", "ProtocolSize", 0), 3000);
  // The delimiter is added before comparing, so the result does not depend on whether the file
  // stores the folder with a trailing slash.
  EXPECT_EQ(AddPathDelimiter(Ini.ReadString("Config", "JobDir", "")), Two);
  EXPECT_EQ(zvuitest::UnansweredDialogs(), Unanswered);
}

}  // namespace

namespace {

// Sends the tooltip event straight to the window instead of waiting for the mouse to rest there,
// which makes the result independent of timing and of the real pointer.
TEST(PrefsToolTips, SwitchedOffNoWindowShowsOne) {
  QWidget Window;
  Window.setToolTip(QStringLiteral("a hint"));
  Window.resize(100, 100);
  Window.show();
  auto Ask = [&Window] {
    QHelpEvent Event(QEvent::ToolTip, QPoint(10, 10), Window.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&Window, &Event);
    return QToolTip::isVisible();
  };
  // Off is tried first: a tip still on screen from the other case would make isVisible() return
  // true here.
  ApplyToolTips(false);
  EXPECT_FALSE(Ask());
  ApplyToolTips(true);
  EXPECT_TRUE(Ask());
  // Takes the tip off the screen, so it does not stay visible into later tests.
  QToolTip::hideText();
}

}  // namespace
