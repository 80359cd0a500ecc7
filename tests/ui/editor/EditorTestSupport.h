#pragma once
// What the tests of the task editor share: a task file of two source
// folders, and the placeholder dialog answered by the test.
#include <gtest/gtest.h>

#include <string>

#include "core/Neighbours.h"
#include "core/PlaceHolders.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"

namespace zveditortest {

// Writes File: a task of the folders Dir/src/a and Dir/src/b into Dir/dest.
inline void WriteTwoSourceTask(const std::string& File, const std::string& Dir) {
  TBackupTaskData Task;
  ResetTaskSettings(Task);
  Task.Destination = Dir + "/dest";
  for (const char* Sub : {"src/a", "src/b"}) {
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Entry.SPath = Dir + "/" + Sub;
    Task.Dirs.push_back(Entry);
  }
  TTaskFileResult Result;
  ASSERT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Result)) << Result.ErrorText;
}

// The placeholder dialog as the test answers it, and how it was asked.
class PlaceholderAnswer {
public:
  explicit PlaceholderAnswer(std::string Answer) {
    SetSelectPlaceholderHandler([this, Answer](TPoint Pos, TPhType Kind, const std::string&) {
      ++Calls;
      At = Pos;
      AskedKind = Kind;
      return Answer;
    });
  }
  ~PlaceholderAnswer() { SetSelectPlaceholderHandler(nullptr); }
  PlaceholderAnswer(const PlaceholderAnswer&) = delete;
  PlaceholderAnswer& operator=(const PlaceholderAnswer&) = delete;

  int Calls = 0;
  TPoint At{-1, -1};
  TPhType AskedKind = ptPortable;
};

}  // namespace zveditortest
