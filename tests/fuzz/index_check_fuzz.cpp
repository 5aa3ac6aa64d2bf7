// Any bytes as an index for vastor-index's check and dump: neither may fail
// on them, and nothing they print holds a control byte or a byte above 126
// raw (a line end between lines aside), so a hostile index cannot drive the
// terminal that shows the report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "index_tool/index_check.h"
#include "index_tool/index_dump.h"
#include "index_tool/index_layout.h"

namespace {

bool printableLines(std::string_view text) {
  for (char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte != '\n' && (code < 32 || code > 126)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vastor::index_tool;
  using vastor::fuzzing::require;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const Finding& finding : checkIndex(bytes)) {
    require(!finding.text.empty() && printableLines(finding.text) &&
                finding.text.find('\n') == std::string::npos,
            "a finding is one printable line");
    require(finding.record >= -1, "a finding names a record or the head");
  }
  const IndexContents index = readIndex(bytes);
  require(index.records.size() <= static_cast<std::size_t>(index.count < 0 ? 0 : index.count),
          "no more records than the count names");
  require(printableLines(dumpText(index)), "the dump is printable");
  require(printableLines(dumpJson(index)), "the JSON dump is printable");
  return 0;
}
