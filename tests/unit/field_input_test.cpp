/*
 * Checks how text read through numbered channels, typed answers or a character device is cut into
 * fields and whole lines. Most tests put bytes into an in-memory file, open it on a channel and
 * loop while the end-of-file test gives 0, collecting what was read and the number of the failure
 * that stopped it. Field reads stand between a begin call, which picks the channel, and an end
 * call, which drops that source; line reads name their channel directly. Both kinds take bytes
 * from the same channel, so position carries over from one call to the next. Tables of bytes and
 * expected texts fix the rules for quotes, blanks, NULs, byte 26, line ends, length limits and
 * failure numbers.
 */
#include "services/field_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/failure_of.h"
#include "support/fake_file_system.h"
#include "support/shown.h"

namespace vastor {
namespace {

using namespace std::string_literals;
using testing::FakeFileSystem;
using testing::failureOf;
using testing::shown;

// What was read while the end-of-file test said there was more: the fields
// or lines, and the failure that ended the reading (0: the end of the file).
struct Reading {
  // Texts read before a failure stay here, so a test can compare both what came through and what
  // stopped it.
  std::vector<std::string> texts;
  int failure = 0;
};

// One field at a time.
Reading readFields(FieldInput& input, int number) {
  Reading reading;
  // The catch surrounds the whole loop, not a single read, so a failure ends the reading but keeps
  // the texts already collected.
  reading.failure = failureOf([&] {
    while (input.atEndOfFile(number) == 0) {
      // A target that starts filled shows up a read that leaves it untouched: an empty field must
      // come back as "", not as "stale".
      Text field = "stale";
      // Opening and closing the read around each field makes the place in the line survive between
      // reads: "x,\r\ny" must still give the empty field after the comma.
      input.beginFieldInput(number);
      input.readTextField(field);
      input.endFieldInput();
      reading.texts.push_back(field);
    }
  });
  return reading;
}

// Line reading needs no begin and end pair, because each call names its channel.
Reading readLines(FieldInput& input, int number) {
  Reading reading;
  reading.failure = failureOf([&] {
    while (input.atEndOfFile(number) == 0) {
      Text line = "stale";
      input.readLine(number, line);
      reading.texts.push_back(line);
    }
  });
  return reading;
}

// A table case's file, alone on channel 2 of channels of its own.
struct CaseFile {
  // The body runs once the members below exist. The file must be there before it is opened for
  // input, and the lower-case name given to the channel reaches the upper-case path.
  explicit CaseFile(const std::string& bytes) {
    files.addFile("/CASE.TXT", bytes);
    channels.openChannel("case.txt", 2, ChannelMode::input);
  }
  // These three depend on their order: members are built as declared, and each of the later two is
  // constructed from the one before it.
  FakeFileSystem files;
  FileChannels channels{files};
  FieldInput reader{channels};
};

class FieldInputTest : public ::testing::Test {
 protected:
  // The number picks both the file name and the channel, so one test can hold several lists open,
  // as LIST5.TXT on 5 and LIST6.TXT on 6.
  void openList(const std::string& bytes, int number = 2) {
    files.addFile("/LIST" + std::to_string(number) + ".TXT", bytes);
    channels.openChannel("list" + std::to_string(number) + ".txt", number, ChannelMode::input);
  }

  Reading readAllFields(int number = 2) { return readFields(input, number); }

  // Takes eight fields in one read without regard to where lines end. Use it where eight fields
  // are left: a file that ends sooner raises its failure out of the loop, before the read is
  // closed.
  std::vector<std::string> readRecord(int number = 2) {
    std::vector<std::string> record(8);
    input.beginFieldInput(number);
    for (std::string& field : record) input.readTextField(field);
    input.endFieldInput();
    return record;
  }

  FakeFileSystem files;
  FileChannels channels{files};
  FieldInput input{channels};
};

TEST(ExtractFieldValue, AppliesTheValueRules) {
  struct Case {
    std::string raw, value;
    std::size_t consumed;
  };
  // The count covers the raw bytes used up to the delimiter, which is not counted. "  abc  " uses
  // all 7, since blanks are dropped from the value but still passed over; " , x" stops at the
  // comma after 1. A quoted value stops right after its closing quote, so "a b" in quotes uses 5
  // and leaves the blank behind it. Trailing tabs stay in an unquoted value, and a CR in front is
  // data, unlike a leading tab or LF.
  const std::vector<Case> cases = {
      {"", "", 0},
      {"  abc  ", "abc", 7},
      {"\t\n abc\t", "abc\t", 7},
      {"a b", "a b", 3},
      {"abc, def", "abc", 3},
      {" , x", "", 1},
      {"\"a b\" , c", "a b", 5},
      {"\"  x  \"", "  x  ", 7},
      {"\"abc", "abc", 4},
      {"\"\"", "", 2},
      {"\"a,\r\nb", "a,\r\nb", 6},
      // After leading tabs a quote still opens a quoted value.
      {"\t\"abc\"def", "abc", 6},
      {"\r abc", "\r abc", 5},
      {"ab\"c\" ", "ab\"c\"", 6},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a count that was never written cannot pass by chance.
    std::size_t consumed = 99;
    EXPECT_EQ(extractFieldValue(c.raw, &consumed), c.value) << shown(c.raw);
    EXPECT_EQ(consumed, c.consumed) << shown(c.raw);
    // The count may be left out, and the value must be the same without it.
    EXPECT_EQ(extractFieldValue(c.raw), c.value) << shown(c.raw);
  }
}

TEST_F(FieldInputTest, SplitsFieldsByTheByteRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> fields;
  };
  // CR LF and LF CR each make one line end, paired from the left: "a\n\r\nb" is LF CR, then a lone
  // LF, hence an empty field between a and b. A NUL vanishes from a value but still parts an LF
  // from a CR. After a closing quote, blanks and one delimiter are taken too; any other byte there
  // starts the next field, so "abc"def gives abc, then def.
  const std::vector<Case> cases = {
      {"one line", "a,b,c,d,e,f,g,h\r\n", {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"blanks around", "  Smith  ,x", {"Smith", "x"}},
      {"tabs", "\tSmith\t,x", {"Smith\t", "x"}},
      {"quoted comma", "\"Smith, J\" ,x", {"Smith, J", "x"}},
      {"quoted blanks", "\"  x  \"", {"  x  "}},
      {"after the quote", "\"abc\"def,ghi", {"abc", "def", "ghi"}},
      {"quoted line end", "\"a\r\nb\",c", {"a\r\nb", "c"}},
      {"quoted cut short", "\"abc", {"abc"}},
      {"blanks after the quote", "\"ab\"  \r\nc", {"ab", "c"}},
      {"byte after the quote", "\"ab\"\0,c"s, {"ab", "", "c"}},
      {"tab before a quote", "\t\"abc\"def,x", {"abc", "x"}},
      {"empty line", "\r\nx", {"", "x"}},
      {"empty fields", " , ,x", {"", "", "x"}},
      {"comma before the line end", "x,\r\ny", {"x", "", "y"}},
      {"lone LF", "a,b\nc,d", {"a", "b", "c", "d"}},
      {"LF CR is one line end", "a\n\rb", {"a", "b"}},
      {"two LFs", "a\n\nb", {"a", "", "b"}},
      {"LF LF CR", "a\n\n\rb,c", {"a", "", "b", "c"}},
      {"LF CR CR", "a\n\r\rb", {"a", "", "b"}},
      {"CR LF LF", "a\r\n\nb", {"a", "", "b"}},
      {"LF CR LF", "a\n\r\nb", {"a", "", "b"}},
      {"blanks before an LF", "a  \nb", {"a", "b"}},
      {"LF after a comma", "x,\ny", {"x", "", "y"}},
      {"LF after the quote", "\"ab\"\nc", {"ab", "c"}},
      {"blanks and LF CR after the quote", "\"ab\"  \n\rc", {"ab", "c"}},
      {"quoted LFs stay", "\"a\nb\n\rc\",d", {"a\nb\n\rc", "d"}},
      {"NUL between LF and CR", "a\n\0\rb"s, {"a", "", "b"}},
      {"lone CR", "a\rb", {"a", "b"}},
      {"two CRs", "a\r\rb", {"a", "", "b"}},
      {"NUL", "a\0b,\0"s, {"ab", ""}},
      {"high bytes", "\x80\xFF\xE9,\xB0", {"\x80\xFF\xE9", "\xB0"}},
      {"byte 26", "a,b\x1A,c\r\n", {"a", "b"}},
      {"no line end at the end", "a,b", {"a", "b"}},
  };
  for (const Case& c : cases) {
    // A new file, channel and reader for each case, so bytes left over by one cannot reach the
    // next.
    CaseFile file(c.bytes);
    const Reading reading = readFields(file.reader, 2);
    EXPECT_EQ(reading.failure, 0) << c.what;
    EXPECT_EQ(shown(reading.texts), shown(c.fields)) << c.what;
  }
}

TEST_F(FieldInputTest, RecordsAreEightFieldsWhateverTheLines) {
  // The first line has nine fields and the third six, so records drift away from the lines: a line
  // end separates fields just as a comma does and never completes a record.
  openList(
      "1,2,3,4,5,6,7,8,9\r\n"
      "a,b,c,d,e,f,g,h\r\n"
      "s1,s2,s3,s4,s5,s6\r\n"
      "t1,t2,t3,t4,t5,t6,t7,t8\r\n");
  ASSERT_EQ(input.atEndOfFile(2), 0);
  EXPECT_EQ(readRecord(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  ASSERT_EQ(input.atEndOfFile(2), 0);
  // The ninth field of the first line opens this record, which leaves h of the second line to open
  // the next one.
  EXPECT_EQ(readRecord(), (std::vector<std::string>{"9", "a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(readRecord(),
            (std::vector<std::string>{"h", "s1", "s2", "s3", "s4", "s5", "s6", "t1"}));
  // The last line is one field short of a record: the file ends first.
  std::vector<std::string> record(8);
  input.beginFieldInput(2);
  // The third record already took t1, so t2 to t8 remain: seven reads succeed and put t8 in
  // record[6]. The eighth is made on its own so that its failure can be caught.
  for (int i = 0; i < 7; ++i) input.readTextField(record[i]);
  EXPECT_EQ(record[6], "t8");
  EXPECT_EQ(failureOf([&] { input.readTextField(record[7]); }), 62);
}

// Records and list lines written with each line end, and with the line ends
// mixed, read as the CR LF copy does. The quoted field's own CR LF is data
// and stays as it is in every copy.
TEST(FieldInputLineEnds, EveryLineEndReadsAsCrLf) {
  // Line ends are left out here because joined() adds them; the CR LF inside the quoted name
  // belongs to the data and is the same in all copies.
  const std::vector<std::string> lines = {
      "10-14-93,01:02,JOHN DOE,D,PKZ110.EXE,123,Z,9600",
      "10-14-93,01:03,\"Doe,\r\nJohn\",D,  a.zip  ,4,Z,2400  ",
      "",
      "x,y,z",
      "",
  };
  // The ends are used in turn and start over when they run out: a single end serves all five
  // lines, while the mixed lists give one to each.
  const auto joined = [&](const std::vector<std::string>& ends) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + ends[i % ends.size()];
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::string> ends;
  };
  // In the first mix the second line's CR LF meets the empty line's LF CR. The bytes CR LF LF CR
  // still split into two pairs, so exactly one empty field or line results.
  const std::vector<Case> cases = {
      {"LF", {"\n"}},
      {"CR", {"\r"}},
      {"LF CR", {"\n\r"}},
      // One end per line. An empty line's end never follows an end it would
      // pair with: CR, then LF, is one CR LF.
      {"mixed", {"\n", "\r\n", "\n\r", "\r", "\r"}},
      {"mixed the other way", {"\r", "\n\r", "\r\n", "\n", "\n"}},
  };
  // Reads the bytes to their end either as lines or as single fields, with channels of its own
  // each time. It checks for failures itself, so callers need compare just the texts.
  const auto readAll = [](const std::string& bytes, bool asLines) {
    FakeFileSystem files;
    FileChannels channels(files);
    FieldInput reader(channels);
    files.addFile("/CASE.TXT", bytes);
    channels.openChannel("case.txt", 2, ChannelMode::input);
    std::vector<std::string> read;
    const int failure = failureOf([&] {
      while (reader.atEndOfFile(2) == 0) {
        Text value;
        if (asLines) {
          reader.readLine(2, value);
        } else {
          reader.beginFieldInput(2);
          reader.readTextField(value);
          reader.endFieldInput();
        }
        read.push_back(value);
      }
    });
    EXPECT_EQ(failure, 0) << shown(bytes);
    return read;
  };
  // The CR LF copy is the yardstick for the others. Its fields are first checked against a
  // written-out list, since otherwise a mistake common to all copies would go unseen.
  const std::string dos = joined({"\r\n"});
  const std::vector<std::string> dosFields = readAll(dos, false);
  const std::vector<std::string> dosLines = readAll(dos, true);
  ASSERT_EQ(shown(dosFields),
            shown(std::vector<std::string>{"10-14-93", "01:02", "JOHN DOE", "D", "PKZ110.EXE",
                                           "123", "Z", "9600", "10-14-93", "01:03",
                                           "Doe,\r\nJohn", "D", "a.zip", "4", "Z", "2400", "",
                                           "x", "y", "z", ""}));
  // The line reader knows no quotes: the quoted CR LF ends a line there too.
  ASSERT_EQ(dosLines.size(), 6u);
  for (const Case& c : cases) {
    const std::string bytes = joined(c.ends);
    EXPECT_EQ(shown(readAll(bytes, false)), shown(dosFields)) << c.what;
    EXPECT_EQ(shown(readAll(bytes, true)), shown(dosLines)) << c.what;
  }
}

TEST_F(FieldInputTest, EndOfFileTestLooksWithoutConsuming) {
  struct Case {
    const char* what;
    std::string bytes;
    int atEnd;
  };
  // Byte 26 counts as the end even with data behind it, whereas a blank or a NUL counts as more to
  // read. The literal is split after \x1A because a hexadecimal escape would otherwise take in the
  // a that follows.
  const std::vector<Case> cases = {
      {"empty file", "", -1},
      {"only byte 26", "\x1A", -1},
      {"byte 26 first", "\x1A" "a,b\r\n", -1},
      {"a blank", " ", 0},
      {"a NUL", "\0"s, 0},
      {"a line end", "\r\n", 0},
      {"an LF line end", "\n", 0},
      {"a field", "x", 0},
  };
  for (const Case& c : cases) {
    CaseFile file(c.bytes);
    EXPECT_EQ(file.reader.atEndOfFile(2), c.atEnd) << c.what;
    // Had the first call consumed anything, the one-byte files would now answer -1.
    EXPECT_EQ(file.reader.atEndOfFile(2), c.atEnd) << c.what << ", asked again";
  }

  openList("x,y");
  EXPECT_EQ(input.atEndOfFile(2), 0);
  Text field;
  input.beginFieldInput(2);
  input.readTextField(field);
  EXPECT_EQ(field, "x");
  // Asked in the middle of an open field read, the test must leave both the source and the
  // position alone: the next field is still y.
  EXPECT_EQ(input.atEndOfFile(2), 0);
  input.readTextField(field);
  EXPECT_EQ(field, "y");
  input.endFieldInput();
  EXPECT_EQ(input.atEndOfFile(2), -1);
}

TEST_F(FieldInputTest, TheFileEndingTooSoonFailsWith62) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> fields;  // read before the failure
  };
  // The extra line end is itself something to read, so another record begins; it yields one empty
  // field, and the second read meets the end. Blanks with no delimiter after them do not even make
  // an empty field, so there the first read of the new record fails.
  const std::vector<Case> cases = {
      // An empty line after the last record starts a record of one empty field.
      {"extra empty line", "a,b,c,d,e,f,g,h\r\n\r\n", {"a", "b", "c", "d", "e", "f", "g", "h", ""}},
      {"extra empty line, LF", "a,b,c,d,e,f,g,h\n\n", {"a", "b", "c", "d", "e", "f", "g", "h", ""}},
      {"extra empty line, LF CR", "a,b,c,d,e,f,g,h\n\r\n\r", {"a", "b", "c", "d", "e", "f", "g", "h", ""}},
      {"blanks without line end", "a,b,c,d,e,f,g,h\r\n   ", {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"blanks before byte 26", "a,b,c,d,e,f,g,h\r\n  \x1A", {"a", "b", "c", "d", "e", "f", "g", "h"}},
  };
  for (const Case& c : cases) {
    CaseFile file(c.bytes);
    FieldInput& reader = file.reader;
    std::vector<std::string> fields;
    const int failure = failureOf([&] {
      while (reader.atEndOfFile(2) == 0) {
        reader.beginFieldInput(2);
        for (int i = 0; i < 8; ++i) {
          Text field;
          reader.readTextField(field);
          // Reached only when the read succeeded, so the list ends with the last complete field.
          fields.push_back(field);
        }
        reader.endFieldInput();
      }
    });
    EXPECT_EQ(failure, 62) << c.what;
    EXPECT_EQ(shown(fields), shown(c.fields)) << c.what;
  }
}

TEST_F(FieldInputTest, LongFieldsAreReadWholeUpToTheTextLimit) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string first;  // the first field, when no failure is expected
    int failure;
  };
  const std::string x300(300, 'x');
  const std::string longest(32766, 'x');
  // The limit is 32,766 raw bytes. An opening quote uses one of them: with 32,766 x's behind it
  // the total is 32,767 and fails, with 32,765 it just fits. The closing quote and dropped NULs do
  // not count.
  const std::vector<Case> cases = {
      {"300 bytes", x300 + ",y", x300, 0},
      {"300 bytes quoted", "\"" + x300 + "\",y", x300, 0},
      {"32,766 bytes", longest + "\r\n", longest, 0},
      {"32,766 bytes and NULs", longest + "\0\0,"s, longest, 0},
      {"32,767 bytes", longest + "x\r\n", "", 5},
      {"32,767 bytes at the end of the file", longest + "x", "", 5},
      // The opening quote counts in the raw text.
      {"32,766 bytes quoted", "\"" + longest + "\"", "", 5},
      {"32,765 bytes quoted", "\"" + longest.substr(1) + "\"", longest.substr(1), 0},
  };
  for (const Case& c : cases) {
    CaseFile file(c.bytes);
    Text field;
    file.reader.beginFieldInput(2);
    EXPECT_EQ(failureOf([&] { file.reader.readTextField(field); }), c.failure) << c.what;
    // After a failure the target's content is left unchecked; the empty text in those rows is a
    // filler.
    if (c.failure == 0) {
      EXPECT_EQ(field, c.first) << c.what;
    }
  }
}

TEST_F(FieldInputTest, FieldsAndLineEndsCrossBlockBoundaries) {
  // Blocks are bytes 0-511, 512-1023, 1024-1535, 1536-2047 and 2048 on.
  const std::string a511(511, 'a');
  // This length puts the quoted LF on a block's last byte: "y," is 512-513, the b's 514-1018, then
  // comma, quote, q and 1 fill 1019-1022. Changing any length shifts all that follows.
  const std::string b505(505, 'b');
  const std::string c507(507, 'c');
  const std::string d600(600, 'd');
  // The f's run from 2142 to 2558, which leaves 2559, the last byte of the fifth block, for the LF
  // and puts its CR in the sixth.
  const std::string f417(417, 'f');
  // A CR or LF at a block's end can be paired only by looking into the next block. When the byte
  // there is no partner, as with y, it must stay as the start of the next field.
  openList(a511 + "\r" + "y,"          // CR last in block 1, no LF after it
           + b505 + ",\"q1\nq2\","     // the quoted LF is byte 1023
           + c507 + "\r\n"              // CR 1535, LF 1536
           + d600 + "\n\re\r\n"         // 600 bytes over blocks 4 and 5
           + f417 + "\n\rg");            // LF 2559, CR 2560: one line end
  const Reading reading = readAllFields();
  EXPECT_EQ(reading.failure, 0);
  EXPECT_EQ(reading.texts,
            (std::vector<std::string>{a511, "y", b505, "q1\nq2", c507, d600, "e", f417, "g"}));
  // Whole blocks are read, not single bytes: six with data, one finding the end.
  EXPECT_LE(files.callCount("readFile"), 7);
}

TEST_F(FieldInputTest, ReadsLinesAsTheyStand) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Commas, quotes, blanks and tabs are kept, but NULs are dropped and line ends pair as they do
  // for fields. A final NUL still counts as more to read and gives one empty line.
  const std::vector<Case> cases = {
      {"blanks kept", "  pkz110.exe  \r\n", {"  pkz110.exe  "}},
      {"empty line", "\r\nb\r\n", {"", "b"}},
      {"LFs alone", "A\nB\n", {"A", "B"}},
      {"lone CR", "A\rB", {"A", "B"}},
      {"commas and quotes", "a,\"b\" c\t\r\n", {"a,\"b\" c\t"}},
      {"LF CR", "A\n\rB\n\r", {"A", "B"}},
      {"LF LF CR", "A\n\n\rB\r\nC", {"A", "", "B", "C"}},
      {"LF CR CR", "A\n\r\rB", {"A", "", "B"}},
      {"CR LF CR", "A\r\n\rB", {"A", "", "B"}},
      {"quotes are bytes of a line", "\"A\nB\"\n", {"\"A", "B\""}},
      {"NUL", "A\0B\r\n\0"s, {"AB", ""}},
      {"byte 26", "A\x1A" "B\r\n", {"A"}},
      {"high bytes", "\xE9\xFF\r\n", {"\xE9\xFF"}},
  };
  for (const Case& c : cases) {
    CaseFile file(c.bytes);
    const Reading reading = readLines(file.reader, 2);
    EXPECT_EQ(reading.failure, 0) << c.what;
    EXPECT_EQ(shown(reading.texts), shown(c.lines)) << c.what;
  }
}

TEST_F(FieldInputTest, LineReaderLimitsAndEnd) {
  const std::string longest(32766, 'n');
  const std::string c700(700, 'c');
  openList(longest + "\r\n" + c700 + "\r\n" + longest + "n\r\n", 5);
  Text line;
  input.readLine(5, line);
  EXPECT_EQ(line, longest);
  // A shorter line must replace the long one in the same target completely.
  input.readLine(5, line);
  EXPECT_EQ(line, c700);
  // One byte over the limit. The 5 passed to the call is the channel; the 5 expected back is the
  // failure number.
  EXPECT_EQ(failureOf([&] { input.readLine(5, line); }), 5);

  openList("last", 6);
  // A last line without a line end is still read whole; the next read is the one that fails.
  input.readLine(6, line);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(input.atEndOfFile(6), -1);
  EXPECT_EQ(failureOf([&] { input.readLine(6, line); }), 62);
}

TEST_F(FieldInputTest, ChannelChecksFailAsTheTableSays) {
  files.addFile("/PATHLIST.IDX", "abc");
  files.addFile("/DOWNLOAD.TXT", "a,b\r\n");
  channels.openChannel("pathlist.idx", 1, ChannelMode::binary);
  channels.openChannel("download.txt", 2, ChannelMode::input);
  channels.openChannel("download.new", 3, ChannelMode::output);
  Text target;
  struct Case {
    const char* what;
    std::function<void()> call;
    int failure;
  };
  // Channel numbers outside 1 to 255 fail like closed ones, with 52. Reading from an output
  // channel gives 62, yet the end test on it gives 54. The rows run in order, so the last one also
  // shows that the failed begin calls before it left no source selected.
  const std::vector<Case> cases = {
      {"begin 0", [&] { input.beginFieldInput(0); }, 52},
      {"begin 256", [&] { input.beginFieldInput(256); }, 52},
      {"begin not open", [&] { input.beginFieldInput(9); }, 52},
      {"begin output", [&] { input.beginFieldInput(3); }, 62},
      {"begin binary", [&] { input.beginFieldInput(1); }, 54},
      {"line 0", [&] { input.readLine(0, target); }, 52},
      {"line -1", [&] { input.readLine(-1, target); }, 52},
      {"line not open", [&] { input.readLine(9, target); }, 52},
      {"line output", [&] { input.readLine(3, target); }, 62},
      {"line binary", [&] { input.readLine(1, target); }, 54},
      {"end test not open", [&] { input.atEndOfFile(9); }, 52},
      {"end test 256", [&] { input.atEndOfFile(256); }, 52},
      {"end test output", [&] { input.atEndOfFile(3); }, 54},
      {"read with no source", [&] { input.readTextField(target); }, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), c.failure) << c.what;

  // A binary channel is no text channel but is not at its end either.
  EXPECT_EQ(input.atEndOfFile(1), 0);
  // None of it disturbed the input channel.
  input.beginFieldInput(2);
  input.readTextField(target);
  EXPECT_EQ(target, "a");

  // A failure carries the place of the call into the reader, so it must name the readLine call
  // below. The + 2 counts from this line to that call; adding or removing a line between them
  // breaks the test.
  const unsigned line = __LINE__ + 2;
  try {
    input.readLine(3, target);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.where.line(), line);
  }
}

TEST_F(FieldInputTest, AnswersAreTheSourceUntilTheReadEnds) {
  openList("f1,f2\r\n");
  // Answers become the source without a begin call. They are handed over as they are: " n " keeps
  // the blanks that a field from a file would lose.
  input.takeAnswers({"y", " n "});
  Text value;
  input.readTextField(value);
  EXPECT_EQ(value, "y");
  input.readTextField(value);
  EXPECT_EQ(value, " n ");
  // Running out of answers fails like running out of file.
  EXPECT_EQ(failureOf([&] { input.readTextField(value); }), 62);
  input.endFieldInput();

  // What is left of the answers is dropped at the end of the read.
  input.takeAnswers({"a", "b"});
  // Only "a" is taken before the read is closed. The next read fails with 5, no source, rather
  // than returning "b".
  input.readTextField(value);
  input.endFieldInput();
  EXPECT_EQ(failureOf([&] { input.readTextField(value); }), 5);

  // The channel was never touched meanwhile.
  input.beginFieldInput(2);
  input.readTextField(value);
  EXPECT_EQ(value, "f1");
  input.endFieldInput();
}

// A keyboard that has had these bytes typed, and counts what was taken.
class TypedDevice final : public CharacterDevices {
 public:
  explicit TypedDevice(std::string bytes) : bytes_(std::move(bytes)) {}
  int readDeviceByte() override {
    // -1 means nothing more has been typed.
    if (taken_ >= bytes_.size()) return -1;
    // The cast keeps high bytes apart from that answer: where char is signed, byte 0xFF would
    // otherwise come back as -1.
    return static_cast<unsigned char>(bytes_[taken_++]);
  }
  void writeDeviceByte(std::uint8_t) override {}
  std::size_t taken() const { return taken_; }

 private:
  std::string bytes_;
  // Serves both as the index of the next byte and as the number of bytes taken.
  std::size_t taken_ = 0;
};

// On a keyboard, looking for the partner of a CR or LF would make the program wait for another
// key, so a device's line must end at the first of the two bytes.
TEST(FieldInputDevice, NoSecondByteOfALineEndIsAwaited) {
  FakeFileSystem files;
  TypedDevice keys("a\rb,c\r\n");
  FileChannels channels(files, &keys);
  FieldInput input(channels);
  channels.openChannel("KYBD:", 5, ChannelMode::input);
  Text text;
  input.readLine(5, text);
  EXPECT_EQ(text, "a");
  // The a and the CR; the b behind them has not been asked for.
  EXPECT_EQ(keys.taken(), 2u);
  input.beginFieldInput(5);
  input.readTextField(text);
  EXPECT_EQ(text, "b");
  input.readTextField(text);
  EXPECT_EQ(text, "c");
  input.endFieldInput();
  // Four more bytes: b, the comma, c and the CR. The LF, the seventh, stays untaken.
  EXPECT_EQ(keys.taken(), 6u);

  // Nor a CR after an LF.
  TypedDevice unixKeys("a\nb\n");
  // A device is given to the channels when they are built, so the second keyboard needs channels
  // and a reader of its own.
  FileChannels unixChannels(files, &unixKeys);
  FieldInput unixInput(unixChannels);
  unixChannels.openChannel("KYBD:", 5, ChannelMode::input);
  unixInput.readLine(5, text);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(unixKeys.taken(), 2u);
  unixInput.beginFieldInput(5);
  unixInput.readTextField(text);
  EXPECT_EQ(text, "b");
  unixInput.endFieldInput();
  EXPECT_EQ(unixKeys.taken(), 4u);
}

}  // namespace
}  // namespace vastor
