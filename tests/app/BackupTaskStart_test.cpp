// "Start backup" with several selected tasks: the child command lines of a
// sequence and of parallel runs, and a parallel runner that takes further
// tasks while it is busy. The children are real processes; which program
// they run is swapped for a small stand-in.
#include "app/logic/BackupTaskStart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "support/TestSupport.h"

namespace {

class BackupTaskStartTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo(Gate.c_str(), 0600), 0);
    Starter = std::make_unique<TBackupTaskStarter>("/opt/zv/zembra", "/home/u/my settings.ini");
    // Records each command line and runs a stand-in: a task named "hold"
    // waits until the test opens the gate.
    Starter->Starter = [this](const std::vector<std::string>& Args, TChildProcess& Child,
                              std::string& Message) {
      {
        std::lock_guard<std::mutex> Lock(M);
        Calls.push_back(Args);
      }
      const bool Hold = Args.back().find("hold") != std::string::npos;
      std::vector<std::string> StandIn = {"/bin/true"};
      if (Hold) StandIn = {"/bin/cat", Gate};
      return StartChildProcess(StandIn, Child, Message);
    };
    Starter->OnStartError = [this](const std::string& Message) { Errors.push_back(Message); };
  }
  void OpenGate() {
    const int Fd = open(Gate.c_str(), O_WRONLY);
    if (Fd >= 0) close(Fd);
  }
  std::string Task(const std::string& Name) {
    const std::string Path = Dir / Name;
    zvtest::WriteFileBytes(Path, "[Global]\r\n");
    return Path;
  }
  std::vector<std::vector<std::string>> TakeCalls() {
    std::lock_guard<std::mutex> Lock(M);
    return std::move(Calls);
  }

  zvtest::TempDir Dir;
  std::string Gate = Dir / "gate";
  std::unique_ptr<TBackupTaskStarter> Starter;
  std::mutex M;
  std::vector<std::vector<std::string>> Calls;
  std::vector<std::string> Errors;
};

TEST_F(BackupTaskStartTest, WhatTheButtonDoes) {
  const std::string A = Task("a.buj");
  EXPECT_EQ(Starter->Decide("", 0), TStartDecision::sdNew);
  EXPECT_EQ(Starter->Decide(A, 1), TStartDecision::sdDirect);
  // Shown but not selected (as a screen reader leaves it): the shown task.
  EXPECT_EQ(Starter->Decide(A, 0), TStartDecision::sdDirect);
  EXPECT_EQ(Starter->Decide(Dir / "gone.buj", 1), TStartDecision::sdNotFound);
  EXPECT_EQ(Starter->Decide(A, 2), TStartDecision::sdChoose);
  EXPECT_EQ(NotFoundText("/t/gone.buj"), "File\r\n\"/t/gone.buj\"\r\nnot found!");
  EXPECT_EQ(StartChoiceText(3), "3 backup tasks selected\r\nChoose how to run the backups:");
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(BackupTaskStartTest, ASequenceIsOneChildWithEveryTaskThatExists) {
  const std::string A = Task("a b.buj");
  const std::string B = Task("b.buj");
  EXPECT_EQ(Starter->StartTasks({A, Dir / "gone.buj", B},
                                kStartInSequence + kStartCloseAutomatically),
            2);
  const std::vector<std::string> Expected = {"/opt/zv/zembra", "-force", "-noaction",
                                             "-ini:/home/u/my settings.ini", "-hide",
                                             "-prompt:delay", A, B};
  EXPECT_EQ(TakeCalls(), std::vector<std::vector<std::string>>{Expected});

  EXPECT_EQ(Starter->StartTasks({A}, kStartInSequence), 1);
  EXPECT_EQ(TakeCalls()[0][5], "-prompt:wait");
  EXPECT_EQ(Starter->StartTasks({A, B}, -1), 0);
  EXPECT_EQ(Starter->StartTasks({Dir / "gone.buj"}, kStartInSequence), 0);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(Starter->Runner(), nullptr);
}

TEST_F(BackupTaskStartTest, ParallelRunnerTakesMoreTasksWhileBusy) {
  const std::string Hold = Task("hold.buj");
  const std::string B = Task("b.buj");
  const std::string C = Task("c.buj");
  EXPECT_EQ(Starter->StartTasks({Hold, B}, kStartInParallel), 2);
  TRunTasks* Runner = Starter->Runner();
  ASSERT_NE(Runner, nullptr);
  EXPECT_TRUE(Starter->RunnerBusy());
  // While it runs, one selected task is asked about too, and a new start
  // goes to the same runner; B, ended by now or not, runs once more.
  EXPECT_EQ(Starter->Decide(B, 1), TStartDecision::sdChoose);
  EXPECT_EQ(Starter->StartTasks({C, B}, kStartInParallel + kStartCloseAutomatically), 2);
  EXPECT_EQ(Starter->Runner(), Runner);
  OpenGate();
  ASSERT_TRUE(Runner->WaitFor(20000));
  EXPECT_EQ(Runner->ExitCode(), 0);

  std::vector<std::string> Started;
  for (const std::vector<std::string>& Args : TakeCalls()) {
    // The runner's own command line: prompt as the first start chose.
    EXPECT_EQ(Args[5], "-prompt:wait");
    EXPECT_EQ(Args[6].rfind("-xinst:", 0), 0u);
    Started.push_back(Args.back());
  }
  std::sort(Started.begin(), Started.end());
  EXPECT_EQ(Started.front(), B);
  EXPECT_EQ(std::count(Started.begin(), Started.end(), C), 1);
  EXPECT_EQ(std::count(Started.begin(), Started.end(), Hold), 1);
  EXPECT_TRUE(Errors.empty());

  // An ended runner is let go: one task starts in the window again.
  EXPECT_FALSE(Starter->RunnerBusy());
  EXPECT_EQ(Starter->Decide(B, 1), TStartDecision::sdDirect);
}

TEST_F(BackupTaskStartTest, AChildThatCannotStartIsReported) {
  const std::string A = Task("a.buj");
  Starter->Starter = [](const std::vector<std::string>&, TChildProcess&, std::string& Message) {
    Message = "Error on starting Zembra: no such program";
    return 2u;
  };
  EXPECT_EQ(Starter->StartTasks({A}, kStartInSequence), 0);
  EXPECT_EQ(Errors, std::vector<std::string>{"Error on starting Zembra: no such program"});
}

}  // namespace
