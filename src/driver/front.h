// What every Velmox program does around its work, written once: --help and
// --version, the reading of options, the console or colours chosen for
// where the output goes, and how a message reaches standard error.
#ifndef VELMOX_DRIVER_FRONT_H_
#define VELMOX_DRIVER_FRONT_H_

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace velmox {

// kStandardOutput and kStandardError: platform/fd.h.

// What a program prints for --help (or -h) and for --version.
struct ProgramInformation {
  std::string usage;
  std::string version;
};

// What --help, -h and --version print when the whole command tail is one of
// them and no file of that name exists (a file of that name is the INI
// file); nothing for any other command tail.
std::optional<std::string> InformationAsked(const std::vector<std::string>& arguments, FileSystem& fs,
                                            const ProgramInformation& information);

// A command line that cannot be run; its message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options of a command line as grep and ls read them: "--" ends them, a
// word that does not begin with "-" (or is "-" alone) is an operand, and
// "--name=value" gives an option its value in the same word.
//
//   OptionReader options(arguments);
//   while (options.Next()) {
//     if (options.IsOperand()) files.push_back(options.word());
//     else if (options.Is("--html")) html = true;
//     else if (options.Is("--title")) title = options.Value();
//     else throw options.Unknown();
//   }
class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}
  // Goes to the next word; false after the last.
  bool Next();
  // The word as typed.
  const std::string& word() const { return arguments_[at_]; }
  bool IsOperand() const { return operand_; }
  // Whether the word is the option `name` (with or without "=value";
  // `Flag` asks for one without).
  bool Is(std::string_view name) const { return !operand_ && name_ == name; }
  bool Flag(std::string_view name) const { return Is(name) && !attached_; }
  // The option's name, without "=value" (empty for an operand).
  const std::string& name() const { return name_; }
  // The value given after "=", if any.
  const std::optional<std::string>& attached() const { return attached_; }
  // The option's value: after "=", else the next word ("<option> needs a
  // value" when there is none).
  std::string Value();
  // The error for a word no option of the program's is.
  UsageError Unknown() const { return UsageError("unknown option " + word()); }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
  bool options_ended_ = false;
  bool operand_ = false;
  std::string name_;
  std::optional<std::string> attached_;
};

// The consoles a program draws on a descriptor.
enum class ConsoleUse {
  // velmox's screen: colours on a terminal (none with NO_COLOR), the plain
  // transcript elsewhere or with TERM=dumb.
  kScreen,
  // A progress row as an aside (velmox-report on standard error): on a
  // terminal in its own colours, nothing elsewhere or with TERM=dumb.
  kProgress,
};
std::unique_ptr<ConsoleBackend> ConsoleFor(int fd, ConsoleUse use);

// --color=WHEN, as grep and ls take it.
enum class ColourChoice { kAuto, kAlways, kNever };
// "always", "never" or "auto"; nothing for another word.
std::optional<ColourChoice> ReadColourChoice(std::string_view when);
// Whether colours are shown: as chosen, or (auto) as on velmox's console.
bool ColoursShown(ColourChoice choice, TerminalShows shows);

// What a message on standard error may hold.
enum class ErrorText {
  // Any bytes (a file name as typed, another account's link): control bytes
  // show as glyphs on a terminal and as \xHH elsewhere (a line end too, so
  // give it one line at a time).
  kAnyBytes,
  // velmox's own lines: other accounts' text in them is escaped already, INI
  // values go as the console writes them (their bytes) off a terminal.
  kEscapedAlready,
};
// The message as it goes to standard error: on a terminal every line as a
// terminal shows it (code page 437 for a line that is not UTF-8).
std::string ForStandardError(std::string_view message, bool on_terminal, ErrorText text);

// Where a program's output goes.
struct Surroundings {
  TerminalShows out = TerminalShows::kNoTerminal;  // what standard output shows
  bool err_on_terminal = false;                    // whether standard error is a terminal
};
Surroundings FindSurroundings();

// Writes "<program>: <message>" and a line end to standard error, shown as
// kAnyBytes.
void Complain(std::string_view program, std::string_view message);
// Writes `text` to standard output; gives 0, or 1 after complaining that it
// could not.
int PrintOut(std::string_view program, std::string_view text);

}  // namespace velmox

#endif  // VELMOX_DRIVER_FRONT_H_
