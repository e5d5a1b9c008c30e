// The INI files and the log the tests build their setups from.
#ifndef VELMOX_TESTS_SUPPORT_TEST_INI_H_
#define VELMOX_TESTS_SUPPORT_TEST_INI_H_

#include <string>
#include <utility>
#include <vector>

#include "support/log_lines.h"

namespace velmox::test {

// An INI file: [Config] with LogFile and OutputFile (no line for an empty
// one), the lines before the hubs, Hub<n>Token for each hub, the other
// [Config] lines; [Options] with CondenseLog, then the rest.
class TestIni {
 public:
  TestIni& Log(std::string log) { return Set(log_, std::move(log)); }
  TestIni& Bulletin(std::string bulletin) { return Set(bulletin_, std::move(bulletin)); }
  TestIni& BeforeHubs(std::string lines) { return Set(before_hubs_, std::move(lines)); }
  TestIni& Hubs(std::vector<std::string> hubs) {
    hubs_ = std::move(hubs);
    return *this;
  }
  TestIni& Config(std::string lines) { return Set(config_, std::move(lines)); }
  TestIni& Condense(bool condense) {
    condense_ = condense;
    return *this;
  }
  TestIni& Rest(std::string lines) { return Set(rest_, std::move(lines)); }

  std::string Text() const {
    std::string text = "[Config]\r\n";
    if (!log_.empty()) text += "LogFile=" + log_ + "\r\n";
    if (!bulletin_.empty()) text += "OutputFile=" + bulletin_ + "\r\n";
    text += before_hubs_;
    for (std::size_t n = 0; n < hubs_.size(); ++n) text += "Hub" + std::to_string(n + 1) + "Token=" + hubs_[n] + "\r\n";
    return text + config_ + "[Options]\r\nCondenseLog=" + (condense_ ? "Yes" : "No") + "\r\n" + rest_;
  }

 private:
  TestIni& Set(std::string& field, std::string value) {
    field = std::move(value);
    return *this;
  }

  std::string log_ = "sorvik.log";
  std::string bulletin_ = "bulletin.pcb";
  std::string before_hubs_;
  std::vector<std::string> hubs_{"NORTHHUB"};
  std::string config_;
  bool condense_ = true;
  std::string rest_;
};

// An INI file that checks clean, with `config` put in its [Config] section
// and `rest` after its [Options] section.
inline std::string CleanIni(const std::string& config = "", const std::string& rest = "") {
  return TestIni().Config(config).Rest(rest).Text();
}

// The log of the clean INI file: two runs of its hub.
inline const std::string kCleanLog = Log({Header("12-23-26", "02:15", "NORTHHUB"), Detail("5"),
                                          Header("12-23-26", "04:00", "NORTHHUB", true), Detail("1")});

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_TEST_INI_H_
