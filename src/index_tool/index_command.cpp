/*
 * Turns the words of a command line into one run of build, check or dump and an exit status. The
 * commands table drives it all: runIndexTool looks the first word up there, parseCommand sorts the
 * rest into options and operands by the row's rules, and the row's member pointer names the
 * IndexTool method to call. The usage text, the help text and the signal rule come from the same
 * rows. Errors travel as exceptions to runIndexTool, which prints a usage or file error and picks
 * the status. Findings and dumps go to the output stream, while build's reports and progress go to
 * the error stream.
 */
#include "index_tool/index_command.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "index_tool/index_builder.h"
#include "index_tool/index_check.h"
#include "index_tool/index_dump.h"
#include "index_tool/index_layout.h"
#include "index_tool/shown_bytes.h"

namespace vastor::index_tool {
namespace {

constexpr int statusDone = 0;
constexpr int statusFailed = 1;
constexpr int statusUsage = 2;
// Stands in both for a missing -o of build and for a missing operand of check and dump.
constexpr const char* defaultIndex = "PATHLIST.IDX";

constexpr const char* helpPreamble =
    "\n"
    "Writes, checks and shows PATHLIST.IDX, the board's index of file names\n"
    "that vastor trims DOWNLOAD.TXT against.\n"
    "\n";

// "1 name", "2 names".
std::string counted(std::size_t count, const std::string& noun) {
  // Zero takes the plural as well: "0 names".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Thrown for a command line that cannot be run; runIndexTool prints the message with the usage
// text after it and returns statusUsage.
struct UsageError {
  std::string message;
};

// Declared ahead because the two types need each other: Command points to its entry, and the entry
// holds a pointer to a member that takes a Command.
struct CommandEntry;

// A command line as its command's entry reads it: the options given, in
// order, with their values, and the operands.
struct Command {
  const CommandEntry* entry = nullptr;
  // The first of each pair views the word in the static option tables, not the caller's argument,
  // so it stays valid; the value is a copy of its own.
  std::vector<std::pair<std::string_view, std::string>> options;
  std::vector<std::string> operands;

  bool has(std::string_view option) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& given) { return given.first == option; });
  }
  // The value of the last one given.
  std::optional<std::string> value(std::string_view option) const {
    // Searching from the back makes the last one win: "-o A.IDX -o B.IDX" gives B.IDX.
    for (auto given = options.rbegin(); given != options.rend(); ++given)
      if (given->first == option) return given->second;
    return std::nullopt;
  }
};

// Holds what one command needs while it runs. The directory lock that build takes lives in files_
// and is let go when this object is destroyed, so the object has to outlast the whole build.
class IndexTool {
 public:
  IndexTool(FileSystem& files, ToolStreams& streams, PendingSignal pendingSignal)
      : files_(files, std::move(pendingSignal)), streams_(streams) {}

  int build(const Command& command);
  int check(const Command& command);
  int dump(const Command& command);
  void fail(const std::string& message) { streams_.err << "vastor-index: " << message << "\n"; }

 private:
  static std::string indexNamed(const Command& command) {
    // parseCommand has already refused more than one operand for check and dump, so the front one
    // is the only one.
    return command.operands.empty() ? defaultIndex : command.operands.front();
  }
  void checkTarget(const std::string& target, const std::string& shown, bool force);
  void readAreas(const Command& command, IndexBuilder& builder);
  void reportLeftOut(const Command& command, const IndexBuilder& builder);
  void showProgress(int area, const std::string& directory, std::size_t done, std::size_t total);

  IndexFiles files_;
  ToolStreams& streams_;
  // True while an unfinished progress line stands on the terminal and has to be wiped before other
  // output.
  bool progressShown_ = false;
};

// The target is what the whatever-case lookup found, or the name as given.
void IndexTool::checkTarget(const std::string& target, const std::string& shown, bool force) {
  // --force is consulted for regular files alone; a directory or a special file is refused with or
  // without it.
  switch (files_.kindOf(target)) {
    case EntryKind::missing:
      return;
    case EntryKind::directory:
      throw FileError{shown + ": Is a directory"};
    case EntryKind::other:
      throw FileError{shown + ": not a regular file"};
    case EntryKind::file:
      // An empty index holds nothing to lose: it is what a run that found no
      // index leaves behind, and the build is the cure for that.
      if (!force && !files_.isEmptyFile(target))
        throw FileError{shown + ": exists already; --force replaces it"};
  }
}

void IndexTool::showProgress(int area, const std::string& directory, std::size_t done,
                             std::size_t total) {
  if (!streams_.errorIsTerminal) return;
  // The carriage return without a newline makes each call overwrite the line before. The flush is
  // needed because no newline follows to push the text out.
  streams_.err << "\rarea " << area << " (" << shownBytes(directory) << "): " << done << " of "
               << total << " names looked at" << std::flush;
  progressShown_ = true;
}

void IndexTool::readAreas(const Command& command, IndexBuilder& builder) {
  for (const std::string& directory : command.operands) {
    // The number addArea will give this directory once its names are in, needed earlier here for
    // the progress line.
    const int area = builder.areaCount() + 1;
    std::vector<std::string> names = files_.regularFilesIn(
        directory, [&](std::size_t done, std::size_t total) {
          showProgress(area, directory, done, total);
        });
    // Back to the start of the line and erase to its end, so that the reports that follow do not
    // mix with leftover progress text.
    if (progressShown_) streams_.err << "\r\x1b[K" << std::flush;
    progressShown_ = false;
    builder.addArea(std::move(names));
  }
}

// Areas count from 1 and operands from 0, so area 2 is operands[1]. This holds because readAreas
// adds one area per operand, in order. A slash is added only where the operand lacks one: "files"
// and "files/" both give "files/A.ZIP".
std::string areaPath(const Command& command, int area, const std::string& name) {
  std::string directory = command.operands[static_cast<std::size_t>(area - 1)];
  if (directory.back() != '/') directory += '/';
  return shownBytes(directory + name);
}

void IndexTool::reportLeftOut(const Command& command, const IndexBuilder& builder) {
  for (const SkippedName& skipped : builder.skipped())
    streams_.err << "skipped: " << areaPath(command, skipped.area, skipped.name)
                 << ": not an 8.3 name\n";
  for (const DuplicateName& duplicate : builder.duplicates())
    streams_.err << "duplicate: " << areaPath(command, duplicate.area, duplicate.name)
                 << ": the same name as " << areaPath(command, duplicate.keptArea, duplicate.keptName)
                 << ", which is indexed\n";
}

int IndexTool::build(const Command& command) {
  const std::string given = command.value("-o").value_or(defaultIndex);
  const std::string shown = shownBytes(given);
  // An index that exists under another case, such as pathlist.idx, becomes the target itself, so
  // that no second spelling appears beside it.
  const std::string target = files_.findWhateverCase(files_.absolute(given));
  // Locking comes before the look at the target, so that another process that honours the same
  // lock cannot change it between the check and the replacement. Both come before the areas are
  // read, so a refusal does not wait for long directory listings.
  files_.lockDirectoryOf(target);
  checkTarget(target, shown, command.has("--force"));

  IndexBuilder builder;
  readAreas(command, builder);
  // Reported before the limit is tested and the file is written, so that the skipped and duplicate
  // names are shown even if the build fails after this.
  reportLeftOut(command, builder);
  // Only names that were kept count here; skipped names and duplicates do not use up room. The
  // test has to precede encodeIndex, as nothing later in this method limits the number.
  if (builder.recordCount() > static_cast<std::size_t>(maxRecords))
    throw FileError{std::to_string(builder.recordCount()) + " names found, more than the " +
                    std::to_string(maxRecords) + " an index can hold; no index written"};
  files_.replaceFile(target, shown, encodeIndex(builder.sortedRecords()));

  // Printed only once replaceFile has returned, so these lines mean that the new index is in
  // place.
  for (int area = 1; area <= builder.areaCount(); ++area)
    streams_.err << "area " << area << " (" << shownBytes(command.operands[area - 1])
                 << "): " << counted(builder.indexedIn(area), "name") << " indexed\n";
  streams_.err << counted(builder.skipped().size(), "name") << " skipped (not 8.3 names), "
               << counted(builder.duplicates().size(), "duplicate") << " left out\n"
               << shown << ": " << counted(builder.recordCount(), "record") << " written\n";
  return statusDone;
}

int IndexTool::check(const Command& command) {
  const std::string given = indexNamed(command);
  const std::string shown = shownBytes(given);
  const std::string bytes =
      files_.readIndexFile(files_.findWhateverCase(files_.absolute(given)), shown);
  const std::vector<Finding> findings = checkIndex(bytes);
  for (const Finding& finding : findings) streams_.out << finding.text << "\n";
  if (findings.empty()) {
    // No findings means that checkHead has not seen a negative count, so the cast below cannot
    // turn one into a huge number.
    const int count = readIndex(bytes).count;
    streams_.out << shown << ": " << counted(static_cast<std::size_t>(count), "record")
                 << ", read by the run as meant\n";
    return statusDone;
  }
  streams_.out << shown << ": " << counted(findings.size(), "problem") << "\n";
  // Status 1 says that the index was read and has problems. A file that could not be read throws
  // instead and ends with the entry's statusOnFileError, 2.
  return statusFailed;
}

int IndexTool::dump(const Command& command) {
  const std::string given = indexNamed(command);
  // No check is made here: an index with problems is shown as readIndex decodes it, and the status
  // is still 0.
  const IndexContents index = readIndex(files_.readIndexFile(
      files_.findWhateverCase(files_.absolute(given)), shownBytes(given)));
  streams_.out << (command.has("--json") ? dumpJson(index) : dumpText(index));
  return statusDone;
}

// --- The commands ----------------------------------------------------------------

// An option of a command; one that takes a value names it (`-o FILE`).
struct OptionEntry {
  // With its dashes, and compared with the whole argument: "-oFILE" or "--force=yes" match no
  // option.
  std::string_view word;
  std::string_view value;  // empty: the option is a flag
};

// What a command takes after its options: from `least` to `most` (0: no
// limit) operands of the kind `name`.
struct Operands {
  std::string_view name;
  // {"DIR", 1, 0} asks for one or more directories, {"FILE", 0, 1} for an optional single file.
  std::size_t least;
  std::size_t most;
};

// What the signals that end a process do while the command runs.
enum class SignalRule {
  usual,   // their usual actions: the command writes no file, so it may end anywhere
  caught,  // a flag the command checks, so that it can leave the files as they were
};

// One command: its usage, help, options and operands, the member that runs
// it, the status when a file fails it, and its signal rule.
struct CommandEntry {
  std::string_view name;
  // A view of one of the option arrays, which therefore need static storage.
  std::span<const OptionEntry> options;
  Operands operands;
  std::string_view help;  // its lines in the help text, after the name
  int (IndexTool::*run)(const Command&);
  // For check, 1 already means a misread index, so a file error needs 2 there; build has no such
  // second meaning and uses 1.
  int statusOnFileError;
  SignalRule signals;
};

constexpr OptionEntry buildOptions[] = {{"-o", "FILE"}, {"--force", {}}};
constexpr OptionEntry dumpOptions[] = {{"--json", {}}};

// Stands below IndexTool because its rows take the addresses of that class's members. The order of
// the rows is the order of the usage and help texts.
constexpr CommandEntry commands[] = {
    {"build", buildOptions, {"DIR", 1, 0},
     "indexes the regular files directly inside each DIR (the board's\n"
     "file areas, in order) whose names are DOS 8.3 names, and writes\n"
     "the index to FILE (default PATHLIST.IDX); other names are skipped\n"
     "and reported. An existing FILE is replaced only with --force,\n"
     "unless it is empty.",
     &IndexTool::build, statusFailed, SignalRule::caught},
    {"check", {}, {"FILE", 0, 1},
     "lists everything that makes vastor misread the index FILE\n"
     "(default PATHLIST.IDX, found whatever its case). Status 0: read\n"
     "as meant; 1: misread; 2: a usage error or FILE cannot be read.",
     &IndexTool::check, statusUsage, SignalRule::usual},
    {"dump", dumpOptions, {"FILE", 0, 1},
     "prints the index's head and one line per record; --json prints\n"
     "the same as one JSON document.",
     &IndexTool::dump, statusUsage, SignalRule::usual},
};

const CommandEntry* findCommand(std::string_view name) {
  for (const CommandEntry& entry : commands)
    if (entry.name == name) return &entry;
  // An empty or unknown name ends up here; the callers test for null before they use the entry.
  return nullptr;
}

std::string usageText() {
  std::string text;
  for (const CommandEntry& entry : commands) {
    // The seven blanks are as wide as "Usage: ", so the commands line up.
    text += text.empty() ? "Usage: " : "       ";
    text += "vastor-index ";
    text += entry.name;
    for (const OptionEntry& option : entry.options) {
      text += " [";
      text += option.word;
      if (!option.value.empty()) {
        text += ' ';
        text += option.value;
      }
      text += ']';
    }
    const Operands& operands = entry.operands;
    // An operand that may be missing gets brackets, and one that may be repeated gets dots: build
    // becomes "vastor-index build [-o FILE] [--force] DIR..." and check becomes "vastor-index
    // check [FILE]".
    text += operands.least == 0 ? " [" : " ";
    text += operands.name;
    if (operands.least == 0) text += ']';
    if (operands.most != 1) text += "...";
    text += '\n';
  }
  return text + "       vastor-index --help | --version\n";
}

// Each command's lines under its name, the names in a column of their own.
std::string helpText() {
  std::size_t width = 0;
  for (const CommandEntry& entry : commands) width = std::max(width, entry.name.size());
  // Two blanks, the widest name and two more: with "build" at 5 letters the help starts in column
  // 9, counted from 0. The shorter "dump" gets 3 blanks after it instead of 2 and reaches the same
  // column.
  const std::string indent(2 + width + 2, ' ');
  std::string text = helpPreamble;
  for (const CommandEntry& entry : commands) {
    text += "  ";
    text += entry.name;
    text.append(width - entry.name.size() + 2, ' ');
    for (const char c : entry.help) {
      text += c;
      if (c == '\n') text += indent;
    }
    text += '\n';
  }
  return text;
}

Command parseCommand(const CommandEntry& entry, const std::vector<std::string>& arguments) {
  Command command;
  command.entry = &entry;
  bool optionsEnded = false;
  // Starts at 1 because arguments[0] is the command's name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // A lone "-" is too short for an option and counts as an operand. Options are still recognised
    // after operands, until "--" appears.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      command.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      // From here on a word with a dash is an operand, so "build -- -old" indexes a directory
      // named -old.
      optionsEnded = true;
      continue;
    }
    const auto option = std::find_if(entry.options.begin(), entry.options.end(),
                                     [&](const OptionEntry& known) { return known.word == word; });
    if (option == entry.options.end())
      throw UsageError{std::string(entry.name) + ": unknown option " + shownBytes(word)};
    std::string value;
    if (!option->value.empty()) {
      // The next word is taken as the value whatever it looks like: "-o --force" names a file
      // called --force and does not set the flag.
      if (++i == arguments.size())
        throw UsageError{word + " needs a " + std::string(option->value)};
      value = arguments[i];
    }
    command.options.emplace_back(option->word, std::move(value));
  }
  const Operands& operands = entry.operands;
  if (command.operands.size() < operands.least)
    throw UsageError{std::string(entry.name) + ": no " + std::string(operands.name) + " given"};
  // A most of 0 means no limit and skips the test. The message can say "one" because 1 is the only
  // other limit in the table.
  if (operands.most != 0 && command.operands.size() > operands.most)
    throw UsageError{std::string(entry.name) + ": one " + std::string(operands.name) +
                     " at most"};
  return command;
}

}  // namespace

int runIndexTool(const std::vector<std::string>& arguments, FileSystem& files,
                 ToolStreams& streams, PendingSignal pendingSignal) {
  const std::string first = arguments.empty() ? std::string() : arguments.front();
  // Recognised as the first word only; after a command's name it is looked up as an option of that
  // command and refused.
  if (first == "--help") {
    streams.out << usageText() << helpText();
    return statusDone;
  }
  if (first == "--version") {
    streams.out << "vastor-index " VASTOR_PROGRAM_VERSION " (package " VASTOR_VERSION ")\n";
    return statusDone;
  }
  // Created outside the try block, so the tool is still there for the handlers and a lock it took
  // is held until this function returns.
  IndexTool tool(files, streams, std::move(pendingSignal));
  try {
    const CommandEntry* entry = findCommand(first);
    if (entry == nullptr)
      throw UsageError{first.empty() ? "no command given" : "unknown command " + shownBytes(first)};
    const Command command = parseCommand(*entry, arguments);
    // An inner block, because the status for a file error depends on entry, which the outer
    // handlers cannot see.
    try {
      return (tool.*entry->run)(command);
    } catch (const FileError& error) {
      tool.fail(error.message);
      return entry->statusOnFileError;
    }
  } catch (const UsageError& error) {
    streams.err << "vastor-index: " << error.message << "\n" << usageText();
    return statusUsage;
  } catch (const Interrupted& interrupted) {
    // SIGINT, number 2, gives 130. By the time control is here, replaceFile has removed its
    // temporary file during the unwinding.
    return 128 + interrupted.signal;
  }
}

bool catchesEndingSignals(const std::vector<std::string>& arguments) {
  // Looks at the first word alone, as runIndexTool does when it picks the command, so a build with
  // bad options also answers true.
  const CommandEntry* entry = arguments.empty() ? nullptr : findCommand(arguments.front());
  return entry != nullptr && entry->signals == SignalRule::caught;
}

}  // namespace vastor::index_tool
