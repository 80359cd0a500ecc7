// The entries of TZipWrite whose data workers make ahead (ZipWrite.h).
#include <sys/stat.h>

#include <algorithm>

#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/WorkerFiles.h"
#include "engine/ZipWorkers.h"
#include "engine/ZipWrite.h"
#include "platform/SysErrors.h"

namespace {

// The data of an entry made ahead stays in memory up to this size; the
// caller decides which files are made ahead, and bounds how many at once.
constexpr int64_t kAheadMemoryLimit = int64_t(8) << 20;
constexpr int64_t kSmallestBlock = 4096;

// The worker of an entry made ahead. It owns its scratch data and its
// encryption object: a worker that its caller gives up on ends later by
// itself, when the entry may be gone.
class TZipAheadThread : public TZipWriteThread {
public:
  TZipAheadThread(const std::string& Source, std::unique_ptr<TEncryption> Crypt,
                  std::unique_ptr<TStream> Stage, bool Compress, int32_t BufSize,
                  TThreadPriority Priority, TFileProgressEvent OnProgress, int64_t MaxSize)
      : TZipWriteThread(Source, Crypt.get(), Stage.get(), Compress, true, false, BufSize, Priority,
                        std::move(OnProgress), MaxSize),
        FCrypt(std::move(Crypt)),
        FStage(std::move(Stage)) {}
  ~TZipAheadThread() override {
    // The body uses both members: it is over before they go.
    if (!Done()) {
      CancelThread();
      WaitFor();
    }
    AttachEncryption(nullptr);
  }

  TStream& Stage() { return *FStage; }
  std::unique_ptr<TEncryption> ReleaseEncryption() {
    AttachEncryption(nullptr);
    return std::move(FCrypt);
  }

private:
  std::unique_ptr<TEncryption> FCrypt;
  std::unique_ptr<TStream> FStage;
};

// Data made ahead up to this size goes out in one write with its header:
// a set of many small entries would otherwise cost the walk's own thread two
// writes per file.
constexpr int64_t kWrittenWithHeader = int64_t(64) << 10;

}  // namespace


std::unique_ptr<TZipWrite::TPrepared> TZipWrite::PrepareFile(
    const std::string& SourceName, const std::string& FilePath, const TWin32FindData& FileData,
    bool ACompress, TFileProgressEvent OnProgress, std::unique_ptr<TCopyThread>& Worker) {
  Worker.reset();
  auto Entry = std::make_unique<TPrepared>();
  Entry->Compress = FEncrypt || ACompress;
  if (!PlanFileEntry(SourceName, RelativeName(FilePath), FileData, ACompress, Entry->Plan,
                     Entry->Size, Entry->Mode, Entry->Kind, Entry->SysErrMsg, &Entry->Attr))
    return Entry;
  std::unique_ptr<TStream> Stage =
      NewStagingStream(Entry->Size, kAheadMemoryLimit, fZipTmpDir, Entry->SysErrMsg);
  if (!Stage) {
    Entry->Kind = ekCreate;
    return Entry;
  }
  std::unique_ptr<TEncryption> Crypt;
  if (FEncrypt) {
    if (FSpareCrypts.empty()) {
      Crypt = FEncryption->Twin();
    } else {
      Crypt = std::move(FSpareCrypts.back());
      FSpareCrypts.pop_back();
    }
  }
  // Staged data is not the medium: the speed limit has nothing to hold.
  // Its block is no larger than the file: the caller bounds the entries in
  // flight by their bytes.
  const int32_t Block =
      static_cast<int32_t>(std::min<int64_t>(FBufferSize, std::max(Entry->Size, kSmallestBlock)));
  auto Ahead = std::make_unique<TZipAheadThread>(
      AddLongPathPrefix(SourceName), std::move(Crypt), std::move(Stage), Entry->Compress, Block,
      FPriority, std::move(OnProgress), Entry->Size);
  Ahead->AdoptTempDir(fZipTmpDir);
  Worker = std::move(Ahead);
  return Entry;
}

void TZipWrite::AddPrepared(TPrepared& Entry, TCopyThread* Worker, int& ARatio) {
  ARatio = -1;
  if (Entry.Kind) RaiseAddFileError(Entry.Kind, Entry.SysErrMsg);
  if (!Worker) RaiseAddFileError(ekTimeout, std::string());
  auto* Ahead = dynamic_cast<TZipAheadThread*>(Worker);
  std::string sysErrMsg = Worker->SysErrorMsg();
  uint32_t kind = FCanceled ? static_cast<uint32_t>(ekUserBreak) : (Worker->ErrorCode() & 0xFF);
  if (!Ahead && kind == 0) kind = ekNoStream;
  if (kind) RaiseAddFileError(kind, sysErrMsg);

  TEntryPlan& plan = Entry.Plan;
  const TEntryTotals totals{Worker->Crc(), Worker->GetUTotal(), Worker->GetCTotal()};
  SettleEmpty(plan, totals.UTotal);
  SetEntryExtra(plan, totals.UTotal, totals.CTotal);
  // The header is written whole: its values are known before the data.
  TStream& stage = Ahead->Stage();
  auto* inMemory = dynamic_cast<TMemoryStream*>(&stage);
  // In a split set the header and its data share the write where the
  // part holds both; otherwise the data runs on into the next part.
  const int64_t headerSize = kZipLocalHeaderSize +
                             static_cast<int64_t>(LocalNameField(plan).size() + plan.Extra.size());
  const bool withHeader = inMemory && totals.CTotal <= kWrittenWithHeader &&
                          inMemory->GetSize() == totals.CTotal &&
                          !CheckSegment(headerSize + totals.CTotal);
  const std::string_view data =
      withHeader ? std::string_view(reinterpret_cast<const char*>(inMemory->Memory()),
                                    static_cast<size_t>(totals.CTotal))
                 : std::string_view();
  kind = WriteLocalHeader(plan, true, sysErrMsg, &totals, data);
  if (kind == 0 && !withHeader) {
    try {
      stage.SetPosition(0);
      if (fMaxSize <= 0) FStream->CopyFrom(stage, totals.CTotal);
    } catch (const EStreamError& e) {
      sysErrMsg = e.what();
      kind = WriteFailureKind(e);
    }
  }
  if (kind == 0 && fMaxSize > 0 && !withHeader)
    kind = CopyIntoSegments(stage, totals.CTotal, sysErrMsg);
  if (FCanceled) kind = ekUserBreak;
  if (kind) {
    CutBack(plan);
    RaiseAddFileError(kind, sysErrMsg);
  }
  if (Entry.Compress && totals.UTotal > 0) ARatio = ZipRatioOf(totals.CTotal, totals.UTotal);
  uint32_t attr = Entry.Attr;
  if (FResetArchive) attr &= ~faArchive;
  AppendEntry(plan, totals.Crc, attr, totals.CTotal, totals.UTotal, Entry.Mode);
  if (auto Crypt = Ahead->ReleaseEncryption()) FSpareCrypts.push_back(std::move(Crypt));
}
