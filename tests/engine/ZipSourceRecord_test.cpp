// The record of where the files of a whole run's archive came from.
#include "engine/ZipSourceRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(ZipSourceRecord, WhatIsWrittenReadsBackWhateverTheNames) {
  const TZipSources Sources = {
      {"", "/srv"},
      {"zz", "/srv/zz"},
      {"home/u/a b\tc\nd\\e", "/home/u/a b\tc\nd\\e"},
      {"", "/"},
  };
  const std::string Text = ZipSourceRecordText(Sources);
  ASSERT_FALSE(Text.empty());
  // One line a source: names with line breaks do not break the form.
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 6);
  TZipSources Read;
  ASSERT_TRUE(ParseZipSourceRecord(Text, Read));
  ASSERT_EQ(Read.size(), Sources.size());
  for (size_t I = 0; I < Read.size(); ++I) {
    EXPECT_EQ(Read[I].Stored, Sources[I].Stored);
    EXPECT_EQ(Read[I].Folder, Sources[I].Folder);
  }
}

TEST(ZipSourceRecord, SourcesThatCannotBeWrittenLeaveNoRecord) {
  const TZipSources Cases[] = {
      {{"zz", "srv/zz"}},                       // not absolute
      {{"zz", ""}},                             // no folder
      {{"/zz", "/srv/zz"}},                     // a stored name from the root
      {{"zz/", "/srv/zz"}},                     // a stored folder with its "/"
      {{"zz", std::string("/srv/z\0z", 8)}},  // a NUL
      {{"zz", "/" + std::string(70000, 'x')}},  // beyond what a comment holds
  };
  for (const TZipSources& Sources : Cases)
    EXPECT_EQ(ZipSourceRecordText(Sources), "") << Sources[0].Stored << " " << Sources[0].Folder;
}

TEST(ZipSourceRecord, OnlyAWholeRecordIsOne) {
  const char* Cases[] = {
      "",
      "made by an archiver\n",
      "# Zembra sources\n# end\n",              // no source
      "# Zembra sources\nzz\t/srv/zz\n",        // cut short
      "# Zembra sources\nzz /srv/zz\n# end\n",  // no tab
      "# Zembra sources\nzz\tsrv/zz\n# end\n",  // not absolute
      "# Zembra sources\n/zz\t/srv/zz\n# end\n",
      "# Zembra sources\nzz\t/srv/zz# end\n",
  };
  for (const char* Text : Cases) {
    TZipSources Read = {{"kept", "/kept"}};
    EXPECT_FALSE(ParseZipSourceRecord(Text, Read)) << Text;
    ASSERT_EQ(Read.size(), 1u);
    EXPECT_EQ(Read[0].Folder, "/kept");
  }
}

// The sources of one archive: the first source's file system is /srv (its
// names start there), another source lies on the root file system.
TEST(ZipSourceRecord, EachNameGoesBackBelowTheSourceThatHoldsIt) {
  const TZipSources Sources = {{"zz", "/srv/zz"}, {"home/u/docs", "/home/u/docs"}};
  const TZipSources WholeDisk = {{"", "/srv"}, {"home/u/docs", "/home/u/docs"}};
  const TZipSources RootSource = {{"", "/"}};
  const struct {
    const TZipSources* Sources;
    const char* Name;
    const char* Path;
  } Cases[] = {
      {&Sources, "zz/f.txt", "/srv/zz/f.txt"},
      {&Sources, "zz/sub/g.txt", "/srv/zz/sub/g.txt"},
      {&Sources, "zz", "/srv/zz"},
      {&Sources, "home/u/docs/a.txt", "/home/u/docs/a.txt"},
      {&Sources, "zzz/f.txt", ""},  // a name that only starts like a source
      {&Sources, "home/u/f.txt", ""},
      {&Sources, "f.txt", ""},
      {&WholeDisk, "f.txt", "/srv/f.txt"},
      {&WholeDisk, "home/u/x.txt", "/srv/home/u/x.txt"},
      {&WholeDisk, "home/u/docs/a.txt", "/home/u/docs/a.txt"},
      {&WholeDisk, "", "/srv"},
      {&RootSource, "etc/x", "/etc/x"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ZipSourcePath(*C.Sources, C.Name), C.Path) << C.Name;
}

}  // namespace
