/*
 * Carries zip readers from a scan over to the run, keyed by archive name. Keep stores a reader and
 * its generation; Open moves the reader out, or reads the archive anew and compares generations.
 * FHeldFiles is the sum of the open files of the readers in FKept, so the two must change
 * together.
 */
#include "tasks/restore/ListedArchives.h"

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/ZipRead.h"

TListedArchives::TListedArchives() = default;
TListedArchives::~TListedArchives() = default;

void TListedArchives::Keep(const std::string& Archive, std::unique_ptr<TZipRead> Zip) {
  if (!Zip) return;
  // Listed again: the places now listed are this reader's, and a reader
  // kept from before would read them in another generation.
  if (const auto Kept = FKept.find(Archive); Kept != FKept.end()) {
    FHeldFiles -= Kept->second->HeldFiles();
    FKept.erase(Kept);
  }
  FListed[Archive] = Zip->Generation();
  // Over the limit the reader is destroyed on return, but its generation stays in FListed for Open
  // to check. With 200 files held, a set of 57 is dropped and one of 56 is kept.
  if (FHeldFiles + Zip->HeldFiles() > kMaxHeldFiles) return;
  FHeldFiles += Zip->HeldFiles();
  FKept[Archive] = std::move(Zip);
}

std::unique_ptr<TZipRead> TListedArchives::Open(const std::string& Archive,
                                                const std::string& Password, int KeyMode,
                                                int BufferSize) {
  if (auto kept = FKept.find(Archive); kept != FKept.end()) {
    std::unique_ptr<TZipRead> zip = std::move(kept->second);
    FKept.erase(kept);
    FHeldFiles -= zip->HeldFiles();
    zip->InitEncryption(Password, KeyMode);
    return zip;
  }
  auto zip = std::make_unique<TZipRead>(Archive, Password, KeyMode, BufferSize);
  zip->ReadDirectory();
  const auto listed = FListed.find(Archive);
  // A name without an entry in FListed has nothing to compare with and is accepted.
  if (listed != FListed.end() && listed->second != zip->Generation())
    throw EZipError(SafeFormat(_("Error opening \"%s\""), {Archive}), ekOpen | errError,
                    _("The archive was replaced after its files were listed: run the task again "
                      "to read the new one"));
  return zip;
}

void TListedArchives::Clear() {
  FKept.clear();
  FListed.clear();
  FHeldFiles = 0;
}
