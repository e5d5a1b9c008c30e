// velmox-view BULLETIN: shows a bulletin file in the terminal as a caller of
// the BBS would see it; with --html, writes it as a web page.
#include <memory>
#include <string>
#include <vector>

#include "driver/front.h"
#include "driver/view.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  velmox::ViewOutput output;
  int status = velmox::ViewBulletin(std::vector<std::string>(argv + 1, argv + argc), *fs, velmox::FindSurroundings(),
                                    output);
  velmox::WriteAll(velmox::kStandardError, output.err);
  if (velmox::PrintOut("velmox-view", output.out) != 0) return 1;
  return status;
}
