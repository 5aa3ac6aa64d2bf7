// Reading text in: the delimited field reader that splits DOWNLOAD.TXT into
// records, the end-of-file test, and the line reader of the additional list.
// The field reads also deliver the answers of a prompted input.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "services/file_channels.h"
#include "services/text_ops.h"

namespace vastor {

// The value of a field's raw text: leading blanks, tabs and line feeds go; a
// quoted value runs to the next quote or the end; an unquoted one to the
// first comma or the end, less trailing blanks. `consumed`, when given,
// receives how many bytes of raw the value took (its closing quote included).
Text extractFieldValue(std::string_view raw, std::size_t* consumed = nullptr);

class FieldInput {
 public:
  explicit FieldInput(FileChannels& channels);

  // -1 when the next read on the channel would find the end of the file, else 0.
  int atEndOfFile(int channel, CallSite where = CallSite::current());
  void beginFieldInput(int channel, CallSite where = CallSite::current());
  void readTextField(Text& target, CallSite where = CallSite::current());
  void endFieldInput();
  void readLine(int channel, Text& target, CallSite where = CallSite::current());

  // The answers of a prompted input become the source of the field reads.
  void takeAnswers(std::vector<Text> answers);

 private:
  ChannelReader& selectChannel(int channel, CallSite where);
  Text collectRawField(ChannelReader& reader, CallSite where);
  void readLineOf(ChannelReader& source, Text& target, CallSite where);

  FileChannels& channels_;
  enum class Source { none, channel, answers } source_ = Source::none;
  int channel_ = 0;
  std::vector<Text> answers_;
  std::size_t nextAnswer_ = 0;
};

}  // namespace vastor
