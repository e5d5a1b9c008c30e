// The programs the tests run, started on Windows by CreateProcessW: its
// standard output and error go to files, its exit status is what the
// program gives.  The forked forms of Process and the looks at /proc are
// POSIX only.
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>

#include "support/process.h"
#include "support/scratch_directory.h"

namespace velmox::test {

namespace {

std::atomic<int> g_processes{0};
std::mutex g_mutex;
std::map<pid_t, HANDLE> g_handles;  // each started process, until it is waited for

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

HANDLE Inherited(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Process::Process(const std::string& binary, const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                 const std::function<void()>& in_child) {
  if (in_child) ADD_FAILURE() << "nothing runs in a child before its program on Windows";
  std::filesystem::path base = std::filesystem::temp_directory_path() /
                               ("velmox-process-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                std::to_string(g_processes++));
  out_ = base.string() + ".out";
  err_ = base.string() + ".err";
  std::wstring program = std::filesystem::absolute(binary).wstring();
  std::wstring line = Quoted(program);
  for (const std::string& a : arguments) line += L" " + Quoted(std::filesystem::path(a).wstring());
  HANDLE out = Inherited(out_), err = Inherited(err_);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  const std::wstring where = std::filesystem::absolute(dir).wstring();
  // Wine, under load, now and then fails a start with an internal error:
  // tried again, three times at most.
  BOOL ok = FALSE;
  for (int tries = 0; !ok && tries < 3; ++tries) {
    ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(), &startup,
                          &started);
    if (!ok && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (ok) {
    ::CloseHandle(started.hThread);
    pid_ = static_cast<pid_t>(started.dwProcessId);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handles[pid_] = started.hProcess;
  } else {
    ADD_FAILURE() << "cannot start " << binary << ": error " << ::GetLastError();
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
}

Process::~Process() {
  if (pid_ > 0) Wait();
}

ProcessOutcome Process::Wait() {
  ProcessOutcome outcome;
  if (pid_ <= 0) return outcome;
  HANDLE process = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    process = g_handles[pid_];
    g_handles.erase(pid_);
  }
  pid_ = -1;
  // A test's program ends within the test's own timeout; two minutes at most.
  if (::WaitForSingleObject(process, 120000) != WAIT_OBJECT_0) ::TerminateProcess(process, 124);
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  outcome.status = static_cast<int>(status);
  outcome.out = ReadWholeFile(out_);
  outcome.err = ReadWholeFile(err_);
  std::filesystem::remove(out_);
  std::filesystem::remove(err_);
  return outcome;
}

}  // namespace velmox::test
