// Bytes of DOWNLOAD.TXT through the field reader, every whole record out
// through the DOWNLOAD.NEW writer and in again: the written file must read
// back as the same records. The same bytes as a list through the line reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "run/output_files.h"
#include "support/failure_of.h"
#include "support/run_fixture.h"

namespace vastor {
namespace {

using fuzzing::require;

constexpr int textTooLong = 5;

// Reads records while the file has more; the failure that ended it, or 0.
int readRecords(RunContext& run, int channel, std::vector<DownloadRecord>& records) {
  return testing::failureOf([&] {
    while (run.fields.atEndOfFile(channel) == 0) {
      DownloadRecord record;
      run.fields.beginFieldInput(channel);
      for (Text& field : record.fields) run.fields.readTextField(field);
      run.fields.endFieldInput();
      records.push_back(record);
    }
  });
}

// A value written bare comes back without the blanks and tabs before it and
// the blanks after it; a quoted one comes back whole.
Text readBackForm(const Text& value) {
  if (downloadField(value) != value) return value;
  const std::size_t first = value.find_first_not_of(" \t");
  if (first == Text::npos) return {};
  return value.substr(first, value.find_last_not_of(' ') + 1 - first);
}

void checkRoundTrip(const std::string& bytes) {
  testing::RunFixture fixture;
  RunContext& run = fixture.run;
  fixture.addFile("DOWNLOAD.TXT", bytes);
  run.channels.openChannel("DOWNLOAD.TXT", downloadChannel, ChannelMode::input);
  run.channels.openChannel("DOWNLOAD.NEW", matchChannel, ChannelMode::output);
  std::vector<DownloadRecord> records;
  const int failure = readRecords(run, downloadChannel, records);
  require(failure == 0 || failure == inputPastEnd || failure == textTooLong,
          "a download list fails only by ending early or by an overlong field");
  for (const DownloadRecord& record : records) writeMatch(run, record);
  run.channels.closeChannels();

  run.channels.openChannel("DOWNLOAD.NEW", downloadChannel, ChannelMode::input);
  std::vector<DownloadRecord> again;
  require(readRecords(run, downloadChannel, again) == 0, "DOWNLOAD.NEW reads back whole");
  require(again.size() == records.size(), "DOWNLOAD.NEW holds every record written");
  for (std::size_t r = 0; r < records.size(); ++r)
    for (std::size_t f = 0; f < records[r].fields.size(); ++f)
      require(again[r].fields[f] == readBackForm(records[r].fields[f]),
              "a field of DOWNLOAD.NEW reads back as the value written");
}

// A CR and an LF always end the line; NUL and byte 26 never reach a line.
void checkLines(const std::string& bytes) {
  testing::RunFixture fixture;
  RunContext& run = fixture.run;
  fixture.addFile("EXTRA.LST", bytes);
  run.channels.openChannel("EXTRA.LST", listChannel, ChannelMode::input);
  const int failure = testing::failureOf([&] {
    Text line;
    while (run.fields.atEndOfFile(listChannel) == 0) {
      run.fields.readLine(listChannel, line);
      for (std::size_t at = 0; at < line.size(); ++at) {
        require(line[at] != '\0' && line[at] != '\x1A', "no NUL or byte 26 in a line");
        require(line[at] != '\r' && line[at] != '\n', "no CR or LF in a line");
      }
    }
  });
  require(failure == 0 || failure == textTooLong, "a list fails only by an overlong line");
}

}  // namespace
}  // namespace vastor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  vastor::checkRoundTrip(bytes);
  vastor::checkLines(bytes);
  return 0;
}
