#pragma once
// A second local account for a test ("<Prefix><pid>", with its own private
// group and no home, as Debian's useradd -U makes it), removed again at
// the end. Why is set, and nothing made, where none can be made (not root,
// no useradd or runuser): the test then skips with it.
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace zvtest {

struct TSecondAccount {
  explicit TSecondAccount(const std::string& Prefix) : Name(Prefix + std::to_string(getpid())) {
    if (!IsRoot()) {
      Why = "needs root to make a second account";
      return;
    }
    if (!HaveTool("useradd") || !HaveTool("runuser")) {
      Why = "useradd or runuser missing";
      return;
    }
    if (getpwnam(Name.c_str()) != nullptr) RunAccountTool("userdel -r " + Name);
    if (RunAccountTool("useradd -U -M -s /bin/sh " + Name) != 0 || getpwnam(Name.c_str()) == nullptr) {
      Why = "useradd failed";
      return;
    }
    Uid = getpwnam(Name.c_str())->pw_uid;
    Gid = getpwnam(Name.c_str())->pw_gid;
  }
  ~TSecondAccount() {
    if (Why.empty()) RunAccountTool("userdel " + Name);
  }
  TSecondAccount(const TSecondAccount&) = delete;
  TSecondAccount& operator=(const TSecondAccount&) = delete;

  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Why;
};

}  // namespace zvtest
