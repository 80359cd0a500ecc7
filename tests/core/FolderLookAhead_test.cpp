#include "core/FolderLookAhead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/FileUtils.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class FolderLookAheadTest : public ::testing::Test {
protected:
  // Folders f0 .. f<Count-1> of Src, each with a subfolder, two files and a
  // link; their destination folders hold copies of some of the files.
  void MakeTree(int Count) {
    for (int I = 0; I < Count; ++I) {
      const std::string Name = "/f" + std::to_string(I);
      fs::create_directories(Src + Name + "/sub");
      zvtest::WriteFileBytes(Src + Name + "/b.txt", std::string(I + 1, 'b'));
      zvtest::WriteFileBytes(Src + Name + "/a.txt", "a");
      ASSERT_EQ(symlink("a.txt", (Src + Name + "/link").c_str()), 0);
      if (I % 2 == 0) continue;
      fs::create_directories(Dst + Name);
      zvtest::WriteFileBytes(Dst + Name + "/a.txt", "old a");
    }
  }
  std::vector<TExpectedFolder> Folders(int Count) const {
    std::vector<TExpectedFolder> List;
    for (int I = 0; I < Count; ++I)
      List.push_back({Src + "/f" + std::to_string(I) + "/", Dst + "/f" + std::to_string(I) + "/"});
    return List;
  }

  // The look at the folder Rel of Src (and of Dst), taken once a thread
  // has looked at it: taken before, there is none (the walk looks itself),
  // so the walk comes later and later, StepMs more each time.
  std::unique_ptr<TFolderLook> LookTakenAt(const std::string& Rel, int StepMs) const {
    std::unique_ptr<TFolderLook> Look;
    for (int Attempt = 1; Attempt <= 20 && !Look; ++Attempt) {
      TFolderLookAhead Ahead(1, 2);
      Ahead.Expect({{Src + Rel, Dst + Rel}});
      std::this_thread::sleep_for(std::chrono::milliseconds(StepMs * Attempt));
      Look = Ahead.Take(Src + Rel);
    }
    return Look;
  }

  zvtest::TempDir Tmp;
  const std::string Src = Tmp / "src";
  const std::string Dst = Tmp / "dst";
};

// A look taken ahead holds what a look of the walk's own would hold: the
// names in their order, each entry's lstat, the destination's copies.
TEST_F(FolderLookAheadTest, ALookHoldsWhatTheWalkWouldSee) {
  constexpr int kCount = 12;
  MakeTree(kCount);
  TFolderLookAhead Ahead(2, 3);
  Ahead.Expect(Folders(kCount));
  for (const TExpectedFolder& Folder : Folders(kCount)) {
    const std::string& Source = Folder.Source;
    const std::string& Dest = Folder.Dest;
    SCOPED_TRACE(Source);
    const std::unique_ptr<TFolderLook> Look = Ahead.Take(Source);
    if (!Look) continue;  // not reached: the walk looks itself
    TFolderNames Names;
    ASSERT_EQ(ListFolderNames(Source, Names), 0u);
    ASSERT_EQ(Look->SourceEntries.size(), Names.size());
    ASSERT_EQ(Look->SourceStats.size(), Names.size());
    for (size_t I = 0; I < Names.size(); ++I) {
      SCOPED_TRACE(Names[I].Name);
      EXPECT_EQ(Look->SourceEntries[I].Name, Names[I].Name);
      EXPECT_EQ(Look->SourceEntries[I].Tag, Names[I].Tag);
      const bool IsFolder = IsListedFolder(Names[I]);
      EXPECT_EQ(Look->SourceLooked[I] != 0, !IsFolder);
      if (IsFolder) continue;
      struct stat St {};
      ASSERT_EQ(lstat((Source + std::string(Names[I].Name)).c_str(), &St), 0);
      EXPECT_EQ(Look->SourceStats[I].Ino, St.st_ino);
      EXPECT_EQ(Look->SourceStats[I].Mode, St.st_mode);
      EXPECT_EQ(Look->SourceStats[I].Size, St.st_size);
    }
    ASSERT_TRUE(Look->Dest);
    for (const char* Name : {"a.txt", "b.txt"}) {
      TFileInfo Listed, Looked;
      const std::string Path = Dest + Name;
      ASSERT_TRUE(Look->Dest->Covers(Path));
      EXPECT_EQ(Look->Dest->GetFileInfo(Path, Listed), GetFileInfo(Path, Looked, false)) << Name;
      EXPECT_EQ(Listed.Size, Looked.Size) << Name;
    }
    Ahead.Drop(Source);
  }
}

// A large folder has its two sides looked at side by side; the look holds
// every entry and every copy all the same.
TEST_F(FolderLookAheadTest, ALargeFolderIsLookedAtWhole) {
  constexpr int kFiles = 700;
  fs::create_directories(Src + "/big");
  fs::create_directories(Dst + "/big");
  for (int I = 0; I < kFiles; ++I) {
    const std::string Name = "/big/n" + std::to_string(I);
    zvtest::WriteFileBytes(Src + Name, std::string(I % 50, 's'));
    if (I % 3 == 0) zvtest::WriteFileBytes(Dst + Name, std::string(I % 70, 'd'));
  }
  const std::unique_ptr<TFolderLook> Look = LookTakenAt("/big/", 20);
  ASSERT_TRUE(Look);
  ASSERT_EQ(Look->SourceEntries.size(), size_t(kFiles));
  for (size_t I = 0; I < Look->SourceEntries.size(); ++I) {
    ASSERT_TRUE(Look->SourceLooked[I]) << Look->SourceEntries[I].Name;
    const std::string Name(Look->SourceEntries[I].Name);
    EXPECT_EQ(Look->SourceStats[I].Size, static_cast<int64_t>(fs::file_size(Src + "/big/" + Name)));
  }
  ASSERT_TRUE(Look->Dest);
  for (int I = 0; I < kFiles; ++I) {
    const std::string Path = Dst + "/big/n" + std::to_string(I);
    TFileInfo Listed;
    ASSERT_EQ(Look->Dest->GetFileInfo(Path, Listed), I % 3 == 0) << I;
    if (I % 3 == 0) {
      EXPECT_EQ(Listed.Size, I % 70) << I;
    }
  }
}

// A folder beyond the bound of looks is listed whole but looked at only as
// far as the bound, on both sides: what lies beyond is looked at when asked
// for, and answers the same.
TEST_F(FolderLookAheadTest, AFolderBeyondTheBoundIsLookedAtOnlyUpToIt) {
  const size_t Files = TFolderSnapshot::kMostLooked + 300;
  fs::create_directories(Src + "/huge");
  fs::create_directories(Dst + "/huge");
  // Names sort in the order of their numbers: the last ones lie beyond.
  const auto Name = [](size_t I) {
    std::string Number = std::to_string(I);
    return "/huge/n" + std::string(6 - Number.size(), '0') + Number;
  };
  for (size_t I = 0; I < Files; ++I) {
    zvtest::WriteFileBytes(Src + Name(I), std::string(I % 5, 's'));
    zvtest::WriteFileBytes(Dst + Name(I), std::string(I % 7, 'd'));
  }
  const std::unique_ptr<TFolderLook> Look = LookTakenAt("/huge/", 100);
  ASSERT_TRUE(Look);
  ASSERT_EQ(Look->SourceEntries.size(), Files);
  // Nothing is kept of the entries beyond the bound.
  ASSERT_EQ(Look->SourceLooked.size(), TFolderSnapshot::kMostLooked);
  EXPECT_EQ(Look->SourceStats.size(), TFolderSnapshot::kMostLooked);
  for (size_t I = 0; I < TFolderSnapshot::kMostLooked; ++I) {
    ASSERT_NE(Look->SourceLooked[I], 0) << I;
    ASSERT_EQ(Look->SourceStats[I].Size, static_cast<int64_t>(I % 5)) << I;
  }
  ASSERT_TRUE(Look->Dest);
  // Beyond the bound, a copy removed since the listing is found missing
  // by the look taken at its turn; one within it answers from the look.
  ASSERT_EQ(unlink((Dst + Name(Files - 2)).c_str()), 0);
  ASSERT_EQ(unlink((Dst + Name(7)).c_str()), 0);
  for (size_t I = 0; I < Files; I += 97) {
    TFileInfo Listed;
    ASSERT_TRUE(Look->Dest->GetFileInfo(Dst + Name(I), Listed)) << I;
    EXPECT_EQ(Listed.Size, static_cast<int64_t>(I % 7)) << I;
  }
  TFileInfo Info;
  EXPECT_TRUE(Look->Dest->GetFileInfo(Dst + Name(7), Info));
  EXPECT_FALSE(Look->Dest->GetFileInfo(Dst + Name(Files - 2), Info));
  EXPECT_FALSE(Look->Dest->GetFileInfo(Dst + "/huge/missing", Info));
}

// A folder that cannot be listed without following a link, or is gone,
// gets no look: the walk then meets the failure itself and reports it.
TEST_F(FolderLookAheadTest, NoLookWhereTheFolderCannotBeListed) {
  MakeTree(1);
  ASSERT_EQ(symlink((Src + "/f0").c_str(), (Src + "/linked").c_str()), 0);
  TFolderLookAhead Ahead(1, 4);
  Ahead.Expect({{Src + "/linked/", Dst + "/linked/"}, {Src + "/gone/", Dst + "/gone/"}});
  EXPECT_EQ(Ahead.Take(Src + "/linked/"), nullptr);
  EXPECT_EQ(Ahead.Take(Src + "/gone/"), nullptr);
  // A folder it was never told of.
  EXPECT_EQ(Ahead.Take(Src + "/f0/"), nullptr);
}

// Folders the walk passes by without taking their look (excluded, the run
// stopped) are dropped, and the look-ahead ends with looks left over,
// under way or not begun, without waiting for a walk that will not come.
TEST_F(FolderLookAheadTest, FoldersPassedByAreDroppedAndTheEndWaitsForNoWalk) {
  constexpr int kCount = 30;
  MakeTree(kCount);
  std::chrono::steady_clock::time_point Ended;
  {
    TFolderLookAhead Ahead(2, 2);
    Ahead.Expect(Folders(kCount));
    const auto List = Folders(kCount);
    for (int I = 0; I + 1 < kCount; ++I) Ahead.Drop(List[I].Source);
    // Only the last one is left: whether or not it was reached yet, taking
    // it returns; told of again, it is reached, and its look is whole.
    std::unique_ptr<TFolderLook> Last = Ahead.Take(List.back().Source);
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Last && std::chrono::steady_clock::now() < Until) {
      Ahead.Expect({List.back()});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Last = Ahead.Take(List.back().Source);
    }
    ASSERT_TRUE(Last) << "the last folder was never looked at";
    EXPECT_EQ(Last->SourceEntries.size(), 4u);
    Ahead.Expect(Folders(kCount));
    Ended = std::chrono::steady_clock::now();
  }
  // Looks left over, under way or not begun, end with the look-ahead.
  EXPECT_LT(std::chrono::steady_clock::now() - Ended, std::chrono::seconds(10));
}

// What the walk hands over to be freed is freed on a thread of the
// look-ahead, and whatever is left over when it ends is freed then: no
// folder stays open.
TEST_F(FolderLookAheadTest, WhatTheWalkHandsOverIsFreedOffItsThread) {
  struct TRecord {
    std::mutex Lock;
    std::vector<std::thread::id> FreedOn;
  };
  auto Record = std::make_shared<TRecord>();
  const auto Object = [&] {
    return std::shared_ptr<void>(new int(0), [Record](void* P) {
      delete static_cast<int*>(P);
      std::lock_guard<std::mutex> Lock(Record->Lock);
      Record->FreedOn.push_back(std::this_thread::get_id());
    });
  };
  const auto Freed = [&] {
    std::lock_guard<std::mutex> Lock(Record->Lock);
    return Record->FreedOn;
  };
  {
    TFolderLookAhead Ahead(1, 4);
    for (int I = 0; I < 8; ++I) Ahead.FreeLater(Object());
    for (int Wait = 0; Wait < 1000 && Freed().size() < 8; ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Freed().size(), 8u);
    for (const std::thread::id& Id : Freed()) EXPECT_NE(Id, std::this_thread::get_id());
    Ahead.FreeLater(Object());
  }
  EXPECT_EQ(Freed().size(), 9u);
}

// Folders of many entries are looked at ahead only as far as a budget of
// entries goes, however many folders would be allowed: what is held ahead
// of the walk stays small whatever the folders hold.
TEST_F(FolderLookAheadTest, LooksAheadNoFurtherThanItsEntriesAllow) {
  constexpr int kCount = 5;
  MakeTree(kCount);
  TFolderLookAhead Ahead(2, 8, 1);
  Ahead.Expect(Folders(kCount));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The first look fills the budget: the last folder was never reached,
  // so the walk looks at it itself.
  EXPECT_EQ(Ahead.Take(Folders(kCount).back().Source), nullptr);
}

// A destination folder the walk would make on entering is made by the
// look where it is missing, and only there: never where something is in
// its place, never for a source folder that is a link, never unasked. One
// the walk never came to goes again at the end.
TEST_F(FolderLookAheadTest, MakesAMissingDestinationFolderOnlyWhereTheWalkWould) {
  MakeTree(4);  // f1 and f3 have their destination folders
  fs::create_directories(Src + "/g");
  fs::create_directories(Src + "/last");
  ASSERT_EQ(symlink((Src + "/f1").c_str(), (Src + "/linked").c_str()), 0);
  zvtest::WriteFileBytes(Dst + "/f2", "a file in the folder's place");
  struct TCase {
    std::string Name;
    bool MakeDest;
    bool Look;     // a look is taken
    bool Made;     // it made the folder
    bool DestDir;  // the destination is a folder afterwards
  };
  const TCase Cases[] = {
      {"f0", true, true, true, true},         // missing: made
      {"f1", true, true, false, true},        // there already
      {"f2", true, true, false, false},       // a file in its place stays
      {"f3", false, true, false, true},       // there, not asked
      {"g", false, true, false, false},       // missing, not asked
      {"linked", true, false, false, false},  // a link at the source: no look
  };
  std::vector<TExpectedFolder> List;
  for (const TCase& Case : Cases)
    List.push_back({Src + "/" + Case.Name + "/", Dst + "/" + Case.Name + "/", Case.MakeDest});
  // One thread looks in order: once the last folder is made, every look
  // before it is done.
  List.push_back({Src + "/last/", Dst + "/last/", true});
  {
    TFolderLookAhead Ahead(1, 8);
    Ahead.Expect(List);
    for (int Wait = 0; Wait < 1000 && !fs::exists(Dst + "/last"); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::is_directory(Dst + "/last"));
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(Case.Name);
      const std::unique_ptr<TFolderLook> Look = Ahead.Take(Src + "/" + Case.Name + "/");
      ASSERT_EQ(Look != nullptr, Case.Look);
      if (Look) {
        EXPECT_EQ(Look->MadeDest, Case.Made);
        EXPECT_EQ(Look->Dest->Opened(), Case.DestDir);
      }
      EXPECT_EQ(fs::is_directory(Dst + "/" + Case.Name), Case.DestDir);
    }
  }
  EXPECT_TRUE(fs::is_directory(Dst + "/f0"));
  EXPECT_FALSE(fs::exists(Dst + "/last"));
}

}  // namespace

// The folders the walk enters next are looked at first: the subfolders of
// the folder it just entered are looked at even while the looks taken of
// that folder's later siblings fill the window, so the walk never does the
// subfolders' work itself while the threads sit idle.
TEST_F(FolderLookAheadTest, TheSubfoldersOfTheFolderEnteredAreLookedAtFirst) {
  constexpr int kSiblings = 8;
  MakeTree(kSiblings);
  for (const char* Sub : {"c0", "c1"}) fs::create_directories(Src + "/f0/" + Sub);
  const auto Made = [&](const std::string& Path) {
    for (int Wait = 0; Wait < 1000 && !fs::exists(Path); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::is_directory(Path);
  };
  TFolderLookAhead Ahead(1, 3);
  std::vector<TExpectedFolder> Siblings = Folders(kSiblings);
  for (TExpectedFolder& Folder : Siblings) Folder.MakeDest = true;
  Ahead.Expect(Siblings);
  // One thread looks in order (the even folders have no destination folder
  // yet): once f2 is made, f0 to f2 are looked at and the window is full.
  ASSERT_TRUE(Made(Dst + "/f2"));
  ASSERT_NE(Ahead.Take(Src + "/f0/"), nullptr);
  Ahead.Expect(
      {{Src + "/f0/c0/", Dst + "/f0/c0/", true}, {Src + "/f0/c1/", Dst + "/f0/c1/", true}});
  ASSERT_TRUE(Made(Dst + "/f0/c1"));
  for (const char* Sub : {"c0", "c1"}) {
    const std::unique_ptr<TFolderLook> Look = Ahead.Take(Src + "/f0/" + Sub + "/");
    ASSERT_NE(Look, nullptr) << Sub;
    EXPECT_TRUE(Look->MadeDest) << Sub;
  }
  // The siblings beyond the window were left for later, not looked at.
  EXPECT_FALSE(fs::exists(Dst + "/f4"));
  EXPECT_FALSE(fs::exists(Dst + "/f6"));
}

// A walk down a deep tree of wide folders leaves the looks at the later
// siblings of every folder on its way behind it. Only twice the window is
// kept: the look furthest ahead of the walk is let go (its folder made
// ahead removed again), so open folders do not grow with the depth, and
// the folders of the window are still looked at.
TEST_F(FolderLookAheadTest, LooksFurthestAheadAreLetGoOnADeepWalk) {
  const std::vector<std::string> Levels = {"/s", "/s0/c", "/s0/c0/g", "/s0/c0/g0/h"};
  for (const std::string& Level : Levels)
    for (int I = 0; I < 4; ++I) fs::create_directories(Src + Level + std::to_string(I));
  const auto Made = [&](const std::string& Path) {
    for (int Wait = 0; Wait < 1000 && !fs::exists(Path); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::is_directory(Path);
  };
  fs::create_directories(Dst);
  // Window of 2, so at most 4 looks are kept.
  TFolderLookAhead Ahead(1, 2);
  for (size_t Depth = 0; Depth < Levels.size(); ++Depth) {
    std::vector<TExpectedFolder> Subs;
    for (int I = 0; I < 4; ++I) {
      const std::string Name = Levels[Depth] + std::to_string(I) + "/";
      Subs.push_back({Src + Name, Dst + Name, true});
    }
    Ahead.Expect(Subs);
    SCOPED_TRACE(Levels[Depth]);
    // The window's two folders are looked at (and their folders made).
    ASSERT_TRUE(Made(Dst + Levels[Depth] + "1"));
    if (Depth + 1 < Levels.size()) {
      ASSERT_NE(Ahead.Take(Subs[0].Source), nullptr);
    }
  }
  // s1, c1, g1 were kept ahead of the walk, h0 and h1 looked at: the
  // furthest, s1, was let go and its folder made ahead removed.
  EXPECT_FALSE(fs::exists(Dst + "/s1"));
  EXPECT_TRUE(fs::is_directory(Dst + "/s0/c1"));
  EXPECT_EQ(Ahead.Take(Src + "/s1/"), nullptr) << "the walk looks at it itself";
  const std::unique_ptr<TFolderLook> Kept = Ahead.Take(Src + "/s0/c1/");
  ASSERT_NE(Kept, nullptr);
  EXPECT_TRUE(Kept->MadeDest);
}
