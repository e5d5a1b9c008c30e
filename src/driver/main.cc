// velmox [-q] [INI-FILE]: reads the INI file (VELMOX.INI by default) and the
// mail network log it names, writes the bulletin of the newest mail runs and
// the condensed log.
#include <memory>
#include <string>
#include <vector>

#include "driver/velmox.h"
#include "platform/file_system.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  return velmox::VelmoxProcess(std::vector<std::string>(argv + 1, argv + argc), *fs);
}
