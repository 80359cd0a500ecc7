// A backup run whose questions appear as dialogs, answered as a hurried user
// answers them: Return on the password question, Return on what follows.
// A task that asks for encryption never becomes a plain backup that way.
#include "ui/common/DialogRunHost.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

namespace fs = std::filesystem;
using zvtest::WriteFileBytes;

// Runs TaskFile with a prompting interaction through the dialog host on a
// worker thread while this (the GUI) thread shows the dialogs.
int RunWithDialogs(const std::string& TaskFile) {
  TDialogRunHost Host;
  TRunOptions Options;
  Options.Interaction = iaPrompt;
  TRunResult Result;
  int Code = -1;
  QEventLoop Loop;
  std::thread Worker([&] {
    Code = RunBackupTaskFile(TaskFile, Options, Host, Result);
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  Worker.join();
  return Code;
}

TEST(DialogRunHost, TwoReturnsAtTheEncryptionQuestionsMakeNoPlainBackup) {
  zvtest::TempDir Dir;
  fs::create_directories(Dir / "src");
  WriteFileBytes(Dir / "src/a.txt", "alpha\n");
  const std::string Task = Dir / "enc.buj";
  WriteFileBytes(Task, "[Global]\nDestination=" + (Dir / "dest") +
                           "\nDestMode=4\nZipName=enc\nEncrypt=3\nLogFile=2\nLogName=" +
                           (Dir / "enc.log") + "\nDirCount=1\n\n[Dir000]\nSource=" +
                           (Dir / "src") + "\nFilter=*\n");
  auto DefaultButton = std::make_shared<std::string>();
  // The password question: Return with the field left empty.
  zvuitest::AnswerNextDialog([](QDialog* D) { zvuitest::Key(D, Qt::Key_Return); });
  // "Continue backup without encryption?": its default answer is No.
  zvuitest::AnswerNextDialog([DefaultButton](QDialog* D) {
    for (QPushButton* Button : D->findChildren<QPushButton*>()) {
      if (Button->isDefault()) *DefaultButton = Button->text().remove('&').toStdString();
    }
    zvuitest::Key(D, Qt::Key_Return);
  });

  const int Code = RunWithDialogs(Task);
  EXPECT_EQ(Code, kExitCancelled);
  EXPECT_EQ(*DefaultButton, "No");
  EXPECT_FALSE(fs::exists(Dir / "dest/enc.zip"));
  const std::string Log = zvtest::ReadFileBytes(Dir / "enc.log");
  EXPECT_NE(Log.find("Canceled by user"), std::string::npos) << Log;
}

}  // namespace
