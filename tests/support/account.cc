#include "support/account.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmox::test {

bool IsRoot() { return ::geteuid() == 0; }

namespace {

bool Become(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

pid_t StartAs(const std::function<int()>& act, uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!Become(uid, gid, groups)) ::_exit(126);
    ::_exit(act());
  }
  return pid;
}

int StatusOf(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::function<void()> AsAccount(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  return [=] {
    if (!Become(uid, gid, groups)) ::_exit(126);
  };
}

int RunAs(const std::function<int()>& act, uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  return StatusOf(StartAs(act, uid, gid, groups));
}

AccountProcess::AccountProcess(const std::function<int()>& act, uid_t uid, gid_t gid, std::vector<gid_t> groups)
    : pid_(StartAs(act, uid, gid, groups)) {}

AccountProcess::~AccountProcess() {
  if (pid_ > 0) Wait();
}

int AccountProcess::Wait() {
  int status = StatusOf(pid_);
  pid_ = -1;
  return status;
}

bool GiveTo(const std::filesystem::path& path, uid_t uid, gid_t gid) { return ::lchown(path.c_str(), uid, gid) == 0; }

}  // namespace velmox::test
