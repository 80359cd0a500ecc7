#include "tasks/restore/FileTransferList.h"

#include <algorithm>
#include <functional>

#include "core/PathUtils.h"
#include "core/StringUtils.h"

bool IsFileType(TFileType Kind) {
  return Kind == ftFile || Kind == ftLink;
}

bool IsDirType(TFileType Kind, bool WithEmpty) {
  return Kind == ftDir || (WithEmpty && Kind == ftEmpty);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const std::string& ASource,
                                     const std::string& ADest, TDateTime ATmSt, int32_t AAttr,
                                     int32_t AIndex, int64_t AUSize, int64_t AFSize, bool AComp,
                                     bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType),
      IsSelected(ASel),
      Compressed(AComp),
      ZipCompressed(AZip),
      Encrypted(AEnc),
      FromZip(AType == ftZipFile),
      FName(ADest.empty() ? std::string() : ExtractFileName(ADest)),
      FSource(ASource),
      FDest(ADest),
      FTimeStamp(ATmSt),
      DirIndex(AIndex),
      FAttr(AAttr),
      USize(AUSize),
      FSize(AFSize) {}

TFileTransferList::TFileTransferList()
    : NoItem(ftNone, "", "", FileTimeToLocalDateTimeDef(CurrentFileTime()), 0, 0, 0, 0, false,
             false, false, false) {}

int TFileTransferList::Append(const std::string& AName, std::unique_ptr<TFileTransferInfo> Info) {
  Items.push_back({AName, std::move(Info)});
  return Count() - 1;
}

int TFileTransferList::AddItem(const std::string& AName, TFileType AType,
                               const std::string& ASource, const std::string& ADest,
                               TDateTime ATmSt, int32_t AAttr, int32_t AIndex, int64_t AUSize,
                               int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel) {
  return Append(AName,
                std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, AAttr, AIndex,
                                                    AUSize, AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const std::string& AName, TFileType AType,
                               const std::string& ASource, const std::string& ADest,
                               TDateTime ATmSt, int32_t AAttr) {
  return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, false, false, false, false);
}

int TFileTransferList::AddItemNoDest(const std::string& AName, TFileType AType,
                                     const std::string& ASource, TDateTime ATmSt, int64_t AFSize,
                                     int32_t AAttr) {
  return AddItem(AName, AType, ASource, "", ATmSt, AAttr, 0, 0, AFSize, false, false, false, false);
}

int TFileTransferList::AddError(const std::string& AMsg) {
  return AddItem(AMsg, ftError, "", "", 0, 0);
}

int TFileTransferList::AddAndSelectItem(const std::string& AName, TFileType AType,
                                        const std::string& ASource, const std::string& ADest,
                                        TDateTime ATmSt, int32_t AAttr, bool AComp) {
  return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false, true);
}

void TFileTransferList::UpdateItem(int FIndex, const std::string& ASource, TDateTime ATmSt,
                                   int32_t AAttr, int32_t AIndex, int64_t AUSize, int64_t AFSize,
                                   bool AComp, bool AZip, bool AEnc) {
  if (!Valid(FIndex)) return;
  TFileTransferInfo& Info = *Items[FIndex].Info;
  if (!(ATmSt > Info.FTimeStamp)) return;
  Info.FSource = ASource;
  Info.FTimeStamp = ATmSt;
  Info.FAttr = AAttr;
  Info.DirIndex = AIndex;
  Info.USize = AUSize;
  Info.FSize = AFSize;
  Info.Compressed = AComp;
  Info.ZipCompressed = AZip;
  Info.Encrypted = AEnc;
}

void TFileTransferList::SetError(int FIndex, const std::string& AMsg) {
  if (!Valid(FIndex)) return;
  Items[FIndex].Info->FType = ftError;
  Items[FIndex].Name = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, int32_t AIndex) {
  if (Valid(FIndex)) Items[FIndex].Info->DirIndex = AIndex;
}

int TFileTransferList::IndexOfDestFile(const std::string& FileName) const {
  const std::hash<std::string> Hash;
  for (; FDestIndexed < Count(); ++FDestIndexed) {
    if (Items[FDestIndexed].Info)
      FDestIndex.emplace(Hash(Items[FDestIndexed].Info->FDest), FDestIndexed);
  }
  int First = -1;
  const auto [From, To] = FDestIndex.equal_range(Hash(FileName));
  for (auto It = From; It != To; ++It) {
    if ((First < 0 || It->second < First) && Items[It->second].Info->FDest == FileName)
      First = It->second;
  }
  return First;
}

int TFileTransferList::IndexOfSourceFile(const std::string& FileName, int MaxCount) const {
  const int Last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
  for (int I = 0; I < Last; ++I) {
    if (Items[I].Info && Items[I].Info->FSource == FileName) return I;
  }
  return -1;
}

void TFileTransferList::SortByDate() {
  std::stable_sort(Items.begin(), Items.end(), [this](const TItem& A, const TItem& B) {
    const TFileTransferInfo& IA = A.Info ? *A.Info : NoItem;
    const TFileTransferInfo& IB = B.Info ? *B.Info : NoItem;
    return IA.FTimeStamp < IB.FTimeStamp;
  });
  DropDestIndex();
}

void TFileTransferList::SortBySize() {
  std::stable_sort(Items.begin(), Items.end(), [this](const TItem& A, const TItem& B) {
    const TFileTransferInfo& IA = A.Info ? *A.Info : NoItem;
    const TFileTransferInfo& IB = B.Info ? *B.Info : NoItem;
    return IA.FSize > IB.FSize;
  });
  DropDestIndex();
}

void TFileTransferList::RemoveEntry(int Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.erase(Items.begin() + Index);
  DropDestIndex();
}

const std::string& TFileTransferList::Name(int Index) const {
  if (Index < 0 || Index >= Count()) return NoName;
  return Items[Index].Name;
}

void TFileTransferList::SetName(int Index, const std::string& AName) {
  if (Index >= 0 && Index < Count()) Items[Index].Name = AName;
}

TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index) {
  return Valid(Index) ? *Items[Index].Info : NoItem;
}

const TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index) const {
  return Valid(Index) ? *Items[Index].Info : NoItem;
}

TFileType TFileTransferList::GetFileType(int Index) const {
  return Valid(Index) ? Items[Index].Info->FType : ftNone;
}

void TFileTransferList::SetFileType(int Index, TFileType Kind) {
  if (Valid(Index)) Items[Index].Info->FType = Kind;
}

bool TFileTransferList::GetSelected(int Index) const {
  return Valid(Index) && Items[Index].Info->IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool Selected) {
  if (Valid(Index)) Items[Index].Info->IsSelected = Selected;
}
