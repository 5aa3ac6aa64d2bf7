/*
 * Sorts the arguments into option flags and command tail words in one pass from the left. From
 * "--quiet list.txt --batch" it sets quiet and batch, and the tail is "list.txt" and "--batch".
 */
#include "run/program_arguments.h"

namespace vastor {

ProgramArguments readProgramArguments(const std::vector<std::string>& arguments) {
  ProgramArguments read;
  auto word = arguments.begin();
  for (; word != arguments.end() && word->starts_with("--"); ++word) {
    const std::string& option = *word;
    if (option == "--") {
      // Steps past the "--" itself, which would otherwise become the first tail word.
      ++word;
      break;
    }
    if (option == "--help" || option == "--version") {
      read.help = option == "--help";
      read.version = option == "--version";
      return read;
    }
    if (option == "--batch") {
      read.batch = true;
    } else if (option == "--quiet") {
      read.quiet = true;
      read.batch = true;
    } else if (option == "--summary") {
      read.summary = true;
    } else {
      read.unknownOption = option;
      // Flags set by earlier options stay set, but the tail is left empty.
      return read;
    }
  }
  read.tailWords.assign(word, arguments.end());
  return read;
}

std::string usageError(const std::string& option) {
  return "vastor: unknown option '" + option + "'\nTry 'vastor --help' for more information.\n";
}

}  // namespace vastor
