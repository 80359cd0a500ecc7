/*
 * Fills a store with 3000 made-up entries and checks that a walk returns each of them unchanged
 * and in order, whether the store kept them in memory or wrote them to a file. SomeEntries makes
 * the expected values, and the same list drives adding and comparing. Each case uses a fresh
 * store, which is filled completely before the first walk.
 */
#include "engine/ZipEntryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using zvtest::TempDir;

namespace {

struct TStored {
  std::string Record, Name;
  int64_t Offset, CSize, USize;
  uint32_t Crc, Mode;
  uint16_t Flags, Method, Segment, EncMode;
};

// Entries of every length from empty on, some longer than a read piece
// would split evenly, with values that differ per entry.
std::vector<TStored> SomeEntries(int Count) {
  std::vector<TStored> entries;
  for (int i = 0; i < Count; ++i) {
    TStored e;
    // As 37 and 700 share no factor, 700 entries in a row have 700 different lengths from 0 to
    // 699. The letter changes with each entry, so a record read from a shifted position shows up.
    e.Record = std::string(static_cast<size_t>(i * 37 % 700), static_cast<char>('a' + i % 26));
    e.Name = "folder " + std::to_string(i % 13) + "/file " + std::to_string(i) + ".txt";
    // Every fifth offset and, below, every seventh size lies beyond 32 bits, so a value cut to 32
    // bits cannot pass.
    e.Offset = int64_t(i) * 4099 + (i % 5 == 0 ? int64_t(5) << 32 : 0);
    e.CSize = i * 11;
    e.USize = i % 7 == 0 ? int64_t(6) << 30 : i * 13;
    e.Crc = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    e.Mode = 0100600 + static_cast<uint32_t>(i % 64);
    e.Flags = static_cast<uint16_t>(i % 3 == 0 ? 0x0901 : 0x0800);
    e.Method = static_cast<uint16_t>(i % 2 ? 8 : 99);
    e.Segment = static_cast<uint16_t>(i / 500);
    e.EncMode = static_cast<uint16_t>(i % 4);
    entries.push_back(e);
  }
  return entries;
}

TEST(ZipEntryStoreTest, GivesEveryEntryBackInOrderWhereverItWasKept) {
  TempDir dir;
  struct TCase {
    const char* Label;
    std::string Folder;
    int64_t MemoryLimit;
  };
  // The records come to about a megabyte, so 64 MiB is never reached, 300 bytes is passed again
  // and again, and 300 KiB only after many entries. Without a usable folder the store has to keep
  // everything in memory despite its limit.
  const TCase cases[] = {
      {"in memory", dir.path(), int64_t(64) << 20},
      {"written out in small steps", dir.path(), 300},
      {"written out once past a read piece", dir.path(), int64_t(300) << 10},
      {"no folder for the file: memory", dir / "missing", 300},
  };
  const std::vector<TStored> entries = SomeEntries(3000);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TZipEntryStore store(c.Folder, c.MemoryLimit);
    for (const TStored& e : entries) {
      // The header's own name must not come back: the store takes the name from the separate
      // argument of Add.
      const TPkHeader header("ignored", "", 0, 0, 0x5A5A0000u + e.Segment, e.Crc, 0x20, 45,
                             e.Flags, e.Method, 2, e.EncMode, 8, e.Segment, e.Offset, e.CSize,
                             e.USize, e.Mode);
      store.Add(e.Record, e.Name, header);
    }
    EXPECT_EQ(store.Count(), 3000);
    size_t seen = 0;
    const bool whole = store.ForEach([&](std::string_view record, const std::string& name,
                                         const TPkHeader& h) {
      // Guards the list against a walk that delivers too many entries; returning false then also
      // fails the check on the result.
      if (seen >= entries.size()) return false;
      const TStored& e = entries[seen++];
      EXPECT_EQ(record, e.Record) << seen;
      EXPECT_EQ(name, e.Name);
      EXPECT_EQ(h.Offset, e.Offset);
      EXPECT_EQ(h.CSize, e.CSize);
      EXPECT_EQ(h.USize, e.USize);
      EXPECT_EQ(h.CRC, e.Crc);
      EXPECT_EQ(h.Mode, e.Mode);
      EXPECT_EQ(h.GpFlag, e.Flags);
      EXPECT_EQ(h.CompMethod, e.Method);
      EXPECT_EQ(h.Segment, e.Segment);
      EXPECT_EQ(h.EncMode, e.EncMode);
      EXPECT_EQ(h.EncVers, 2);
      EXPECT_EQ(h.EncMeth, 8);
      EXPECT_EQ(h.TimeStamp, 0x5A5A0000u + e.Segment);
      EXPECT_EQ(h.PkVersion, 45);
      EXPECT_EQ(h.Attr, 0x20);
      // The constructor takes no such value, so it has to follow from offset and size: entry 5
      // through its offset, entry 7 through its size.
      EXPECT_EQ(h.Zip64, e.Offset >= 0xFFFFFFFF || e.USize >= 0xFFFFFFFF);
      return true;
    });
    EXPECT_TRUE(whole);
    EXPECT_EQ(seen, entries.size());
    if (c.MemoryLimit < 1024 && c.Folder == dir.path()) {
      // Room for small buffers, but far below the megabyte that was added.
      EXPECT_LT(store.MemoryBytes(), 8192) << "what was written out left memory";
    }

    // A visit that stops ends the walk there; the next one starts over.
    int visits = 0;
    EXPECT_FALSE(store.ForEach([&](std::string_view, const std::string&, const TPkHeader&) {
      return ++visits < 10;
    }));
    EXPECT_EQ(visits, 10);
    std::string first;
    store.ForEach([&](std::string_view, const std::string& name, const TPkHeader&) {
      first = name;
      return false;
    });
    EXPECT_EQ(first, entries[0].Name);
  }
}

}  // namespace
