#pragma once
// The worker a backup run starts for each file it saves to a local or
// mounted destination. One option set chooses what it writes (a plain
// copy, gzip, a one-entry zip or the encrypted single-file form), whether
// it reads back and checks what it wrote, and which metadata of the source
// the copy carries. The destination name, extension included, is the
// caller's.
#include <cstdint>
#include <string>

#include "engine/GzipWorker.h"

// Bit n of TCopyOptions is option n.
enum TCopyOption : uint8_t {
  coCompress,      // gzip, or with coZipCompress a deflated zip entry
  coZipCompress,   // a one-entry zip
  coVerify,        // read back and check (written through the cache)
  coOverwrite,     // replace an existing destination
  coStorage,       // the document summary
  coAltStreams,    // extended attributes ("user." namespace)
  coPermissions,   // mode, owner and ACLs
  coAttributes,    // the source's attributes
  coTimeStamp,     // the source's time stamps
  coCreationTime,  // also the creation time
  coCheckTime,     // plausibility check of time stamps
  coNoCache,       // write through the cache
  coResetArchive,  // the copy does not carry the archive bit
};
using TCopyOptions = uint16_t;
inline constexpr TCopyOptions CopyOptionBit(TCopyOption Option) {
  return static_cast<TCopyOptions>(1u << Option);
}

class TWinCopyThread : public TGZipThread {
public:
  // Every option sets its property, its absence clears it: the worker's
  // own defaults (time stamps, attributes, time check) apply only when the
  // caller passes their bits. Starts at once unless ASuspend.
  TWinCopyThread(const std::string& ASourceName, const std::string& ADestName,
                 TEncryption* AEncryption, TCopyOptions AOptions, bool ASuspend,
                 int32_t ABufSize, TThreadPriority APriority = tpNormal);

protected:
  void Execute() override;

  bool FZipCompress = false;

private:
  // One read of the source into its stored form, verified where asked.
  TFileErrorCode CopyOnce();
};
