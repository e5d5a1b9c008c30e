// Another account on the machine, for the tests that run velmox as root next
// to it: a child process that becomes that account, and files given to it.
// Becoming another account needs root; the tests that do skip elsewhere.
#ifndef VELMOX_TESTS_SUPPORT_ACCOUNT_H_
#define VELMOX_TESTS_SUPPORT_ACCOUNT_H_

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace velmox::test {

// nobody and nogroup: an account and group every system has, with no files.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

bool IsRoot();

// For Process's `in_child`: the child drops root's groups and becomes
// `uid`/`gid`, in the `groups` given besides; it ends with status 126 when
// it cannot.
std::function<void()> AsAccount(uid_t uid = kNobody, gid_t gid = kNogroup, std::vector<gid_t> groups = {});

// Runs `act` in a child process as that account; gives its exit status (the
// value `act` returns), or -1 when a signal ended it.
int RunAs(const std::function<int()>& act, uid_t uid = kNobody, gid_t gid = kNogroup, std::vector<gid_t> groups = {});

// A child that runs `act` as that account while the test goes on; Wait()
// gives its exit status.
class AccountProcess {
 public:
  explicit AccountProcess(const std::function<int()>& act, uid_t uid = kNobody, gid_t gid = kNogroup,
                          std::vector<gid_t> groups = {});
  ~AccountProcess();
  AccountProcess(const AccountProcess&) = delete;
  AccountProcess& operator=(const AccountProcess&) = delete;
  int Wait();

 private:
  pid_t pid_ = -1;
};

// Gives the file, directory or link itself (not what a link leads to) to
// `uid`/`gid`; false when it cannot.
bool GiveTo(const std::filesystem::path& path, uid_t uid = kNobody, gid_t gid = kNogroup);

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_ACCOUNT_H_
