#pragma once
// Network shares of a task run and the write test of a folder.
//
// A network destination is a share the system has mounted (cifs, nfs, sshfs,
// gvfs); the program does not mount shares itself. "Connecting" therefore
// means finding the share mounted and reachable; connecting with a stored
// account is not available, and the account stays in the task file
// untouched. A share mounted on demand (automount) is mounted by looking
// into it, which is what reconnecting does.
//
// Results are Windows-numbered system error codes (0 on success).
#include <cstdint>
#include <string>

struct TUserAccount {
  std::string Username;
  std::string Password;
};

void SetUserAccount(const std::string& UserName, const std::string& Password,
                    TUserAccount& Account);
// Makes the pair the program's stored network account.
void StoreUserAccount(const std::string& UserName, const std::string& Password);

// Makes the share of Path usable for the run: 0 when the network mount
// holding Path answers, or when Path is an existing folder. Otherwise 50
// (not supported) when an account was given, since connecting with one is
// not available, or the error met looking at the share. On success the
// share (its mount point) is remembered, and unless NoWriteTest a share
// that cannot be written gives 5. There is no logon prompt to show, so
// Interactive changes nothing; UserName is the default user of that prompt.
uint32_t ConnectNetworkPath(const std::string& Path, const std::string& UserName,
                            const TUserAccount& Account, bool NoWriteTest, bool Interactive);
// Looks into Path (or its mount point when Path does not exist yet), which
// mounts an automounted share and tells whether a mounted one answers.
uint32_t ReconnectNetworkPathEx(const std::string& Path);
bool ReconnectNetworkPath(const std::string& Path);
// The drive of Path is available, after one reconnection when it was not.
bool IsPathAvailable(const std::string& Path);
// The file system of Path's drive answers a free-space query.
bool IsDiskReady(const std::string& Path);

// Creates Dir with its missing parents when needed, creates and deletes an
// empty file "test-NNN.tmp" in it, and removes again the folders it created.
// The test file is created exclusively under a name nobody uses, so a file
// of the user's that happens to have such a name is never touched. true when
// the file could be created.
bool CheckWriteAccess(const std::string& Dir);
// CheckWriteAccess without writing: whether the deepest folder of Dir there
// is lets this process make the missing ones and files in Dir, judged from
// its permissions and its file system.
bool WriteAccessGranted(const std::string& Dir);

// The share remembered by the last successful ConnectNetworkPath.
std::string GetConnectedShare();
// The user of a connection made with an account: never here, so false and
// UserName emptied.
bool GetConnectedUser(std::string& UserName);
// Share and UserName receive the remembered share and user, which are then
// forgotten. The program never connects with an account, so there is no
// such connection to cancel: the result is -1 and mounted shares stay.
int DisconnectNetShareEx(std::string& Share, std::string& UserName);
void DisconnectNetShare();
