#include "index_tool/index_command.h"

#include <optional>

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
constexpr const char* defaultIndex = "PATHLIST.IDX";

constexpr const char* usageText =
    "Usage: vastor-index build [-o FILE] [--force] DIR...\n"
    "       vastor-index check [FILE]\n"
    "       vastor-index dump [--json] [FILE]\n"
    "       vastor-index --help | --version\n";

constexpr const char* helpText =
    "\n"
    "Writes, checks and shows PATHLIST.IDX, the board's index of file names\n"
    "that vastor trims DOWNLOAD.TXT against.\n"
    "\n"
    "  build  indexes the regular files directly inside each DIR (the board's\n"
    "         file areas, in order) whose names are DOS 8.3 names, and writes\n"
    "         the index to FILE (default PATHLIST.IDX); other names are skipped\n"
    "         and reported. An existing FILE is replaced only with --force,\n"
    "         unless it is empty.\n"
    "  check  lists everything that makes vastor misread the index FILE\n"
    "         (default PATHLIST.IDX, found whatever its case). Status 0: read\n"
    "         as meant; 1: misread; 2: a usage error or FILE cannot be read.\n"
    "  dump   prints the index's head and one line per record; --json prints\n"
    "         the same as one JSON document.\n";

// "1 name", "2 names".
std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

struct UsageError {
  std::string message;
};

struct Command {
  std::string name;
  std::optional<std::string> output;
  bool force = false;
  bool json = false;
  std::vector<std::string> operands;
};

Command parseCommand(const std::vector<std::string>& arguments) {
  Command command;
  command.name = arguments.front();
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      command.operands.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (command.name == "build" && word == "-o") {
      if (++i == arguments.size()) throw UsageError{"-o needs a FILE"};
      command.output = arguments[i];
    } else if (command.name == "build" && word == "--force") {
      command.force = true;
    } else if (command.name == "dump" && word == "--json") {
      command.json = true;
    } else {
      throw UsageError{command.name + ": unknown option " + shownBytes(word)};
    }
  }
  if (command.name == "build" && command.operands.empty())
    throw UsageError{"build: no DIR given"};
  if (command.name != "build" && command.operands.size() > 1)
    throw UsageError{command.name + ": one FILE at most"};
  return command;
}

class IndexTool {
 public:
  IndexTool(FileSystem& files, ToolStreams& streams, PendingSignal pendingSignal)
      : files_(files, std::move(pendingSignal)), streams_(streams) {}

  int build(const Command& command);
  int check(const Command& command);
  int dump(const Command& command);
  void fail(const std::string& message) { streams_.err << "vastor-index: " << message << "\n"; }

 private:
  std::string indexNamed(const Command& command) {
    return command.operands.empty() ? defaultIndex : command.operands.front();
  }
  void checkTarget(const std::string& target, const std::string& shown, bool force);
  void readAreas(const Command& command, IndexBuilder& builder);
  void reportLeftOut(const Command& command, const IndexBuilder& builder);
  void showProgress(int area, const std::string& directory, std::size_t done, std::size_t total);

  IndexFiles files_;
  ToolStreams& streams_;
  bool progressShown_ = false;
};

// The target is what the whatever-case lookup found, or the name as given.
void IndexTool::checkTarget(const std::string& target, const std::string& shown, bool force) {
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
  streams_.err << "\rarea " << area << " (" << shownBytes(directory) << "): " << done << " of "
               << total << " names looked at" << std::flush;
  progressShown_ = true;
}

void IndexTool::readAreas(const Command& command, IndexBuilder& builder) {
  for (const std::string& directory : command.operands) {
    const int area = builder.areaCount() + 1;
    std::vector<std::string> names = files_.regularFilesIn(
        directory, [&](std::size_t done, std::size_t total) {
          showProgress(area, directory, done, total);
        });
    if (progressShown_) streams_.err << "\r\x1b[K" << std::flush;
    progressShown_ = false;
    builder.addArea(std::move(names));
  }
}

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
  const std::string given = command.output.value_or(defaultIndex);
  const std::string shown = shownBytes(given);
  const std::string target = files_.findWhateverCase(files_.absolute(given));
  files_.lockDirectoryOf(target);
  checkTarget(target, shown, command.force);

  IndexBuilder builder;
  readAreas(command, builder);
  reportLeftOut(command, builder);
  if (builder.recordCount() > static_cast<std::size_t>(maxRecords))
    throw FileError{std::to_string(builder.recordCount()) + " names found, more than the " +
                    std::to_string(maxRecords) + " an index can hold; no index written"};
  files_.replaceFile(target, shown, encodeIndex(builder.sortedRecords()));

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
    const int count = readIndex(bytes).count;
    streams_.out << shown << ": " << counted(static_cast<std::size_t>(count), "record")
                 << ", read by the run as meant\n";
    return statusDone;
  }
  streams_.out << shown << ": " << counted(findings.size(), "problem") << "\n";
  return statusFailed;
}

int IndexTool::dump(const Command& command) {
  const std::string given = indexNamed(command);
  const IndexContents index = readIndex(files_.readIndexFile(
      files_.findWhateverCase(files_.absolute(given)), shownBytes(given)));
  streams_.out << (command.json ? dumpJson(index) : dumpText(index));
  return statusDone;
}

}  // namespace

int runIndexTool(const std::vector<std::string>& arguments, FileSystem& files,
                 ToolStreams& streams, PendingSignal pendingSignal) {
  const std::string first = arguments.empty() ? std::string() : arguments.front();
  if (first == "--help") {
    streams.out << usageText << helpText;
    return statusDone;
  }
  if (first == "--version") {
    streams.out << "vastor-index " VASTOR_PROGRAM_VERSION " (package " VASTOR_VERSION ")\n";
    return statusDone;
  }
  IndexTool tool(files, streams, std::move(pendingSignal));
  try {
    if (first != "build" && first != "check" && first != "dump")
      throw UsageError{first.empty() ? "no command given" : "unknown command " + shownBytes(first)};
    const Command command = parseCommand(arguments);
    try {
      if (command.name == "build") return tool.build(command);
      return command.name == "check" ? tool.check(command) : tool.dump(command);
    } catch (const FileError& error) {
      tool.fail(error.message);
      return command.name == "build" ? statusFailed : statusUsage;
    }
  } catch (const UsageError& error) {
    streams.err << "vastor-index: " << error.message << "\n" << usageText;
    return statusUsage;
  } catch (const Interrupted& interrupted) {
    return 128 + interrupted.signal;
  }
}

}  // namespace vastor::index_tool
