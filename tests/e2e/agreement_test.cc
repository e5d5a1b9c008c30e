// velmox-check and velmox agree: on each setup of the check table
// (support/check_cases.h) in a scratch directory, the real velmox-check says
// exactly what it finds, and the real velmox then stops (exit status 1)
// exactly when velmox-check said it would (its status 1, or 2 for an INI
// file it cannot read), naming the cause on standard error.  Warnings, and
// the errors velmox runs through (a misspelt section, a DOS path), never stop
// a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/check_cases.h"
#include "support/process.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::CheckCase;
using velmox::test::Process;
using velmox::test::ProcessOutcome;

class AgreementTest : public velmox::test::ScratchDirectoryTest {};

TEST_F(AgreementTest, VelmoxStopsExactlyWhenVelmoxCheckSaysARunCheckFails) {
  for (const CheckCase& c : velmox::test::CheckCases()) {
    SCOPED_TRACE(c.name);
    Empty();
    if (!c.ini.empty()) Write("VELMOX.INI", c.ini);
    Write("sorvik.log", velmox::test::kCleanLog);
    for (const velmox::test::DiskChange& change : c.set_up) velmox::test::Apply(change, dir_);
    ProcessOutcome check = Process(VELMOX_CHECK_BINARY, dir_, {}).Wait();
    std::string wanted;
    for (const std::string& line : c.findings) wanted += (line.rfind("! ", 0) == 0 ? line.substr(2) : line) + "\n";
    EXPECT_EQ(check.out, velmox::test::InDirectory(wanted, dir_.string()));
    EXPECT_EQ(check.status, c.status);
    ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}).Wait();
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.out << run.err;
    EXPECT_EQ(run.status == 1, check.status == 1 || check.status == 2) << run.out << run.err;
    EXPECT_EQ(run.err, velmox::test::InDirectory(c.velmox_errors, dir_.string()));
  }
}

}  // namespace
