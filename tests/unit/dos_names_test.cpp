// The DOS name rules: the full name a typed name comes to, the forbidden
// bytes, the current directory and the 129-character measure.
#include "services/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/failure_of.h"

namespace vastor {
namespace {

using testing::failureOf;

// The full name a channel records for a name.
std::string normaliseFileName(std::string_view name, const std::string& currentDirectory) {
  return formatName(normalise(name, currentDirectory));
}

TEST(NormaliseFileNameTest, FormsTheFullName) {
  struct Case {
    std::string name;
    std::string expected;  // empty: fails
    int failure = 0;
  };
  const std::vector<Case> cases = {
      {"download.txt", "C:\\BOARD\\DOWNLOAD.TXT"},
      {"Download.Txt", "C:\\BOARD\\DOWNLOAD.TXT"},
      {"\\files\\list.lst", "C:\\FILES\\LIST.LST"},
      {"c:/files/list.lst", "C:\\FILES\\LIST.LST"},
      {"C:sub\\x", "C:\\BOARD\\SUB\\X"},
      {"\\", "C:\\"},
      {"ABCDEFGHIJ", "C:\\BOARD\\ABCDEFGH.IJ"},
      {"abcdefghijklmno", "C:\\BOARD\\ABCDEFGH.IJK"},
      {"list.text", "C:\\BOARD\\LIST.TEX"},
      {"readme.", "C:\\BOARD\\README."},
      {".\\a\\.\\b", "C:\\BOARD\\A\\B"},
      {"..\\a", "C:\\A"},
      {"sub\\..\\a", "C:\\BOARD\\A"},
      {"a b.txt", "C:\\BOARD\\A B.TXT"},            // blanks are name characters
      {"\xE4rger.txt", "C:\\BOARD\\\xE4RGER.TXT"},  // only a to z change
      {"LIST*.TXT", "C:\\BOARD\\LIST*.TXT"},        // wildcards are the open's business
      {"d:\\x.txt", "D:\\X.TXT"},                   // no such drive: the open finds no directory
      {"..\\..\\a", "", 64},
      {"\\..", "", 64},
      {"...", "", 64},
      {"a\\....\\b", "", 64},
      {".profile", "", 64},
      {"..x", "", 64},
      {"ABCDEFGHIJ.TXT", "", 64},  // its dot is the component's second
      {"a.b.c", "", 64},
      {"LIST:", "", 64},
      {"d:x.txt", "", 68},
      {"1:x.txt", "", 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full;
    EXPECT_EQ(failureOf([&] { full = normaliseFileName(c.name, "/BOARD"); }), c.failure);
    EXPECT_EQ(full, c.expected);
  }
}

TEST(NormaliseFileNameTest, ForbiddenBytesAnywhereAfterTheDrive) {
  std::string forbidden = "\"+,:;<=>[]|";
  for (int code = 1; code < 32; ++code) forbidden.push_back(static_cast<char>(code));
  forbidden.push_back('\0');
  for (char c : forbidden) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    const std::string inBase = std::string("ab") + c + "c.txt";
    const std::string inDroppedPart = std::string("c:\\dir\\list.tx") + c;  // cut, still checked
    EXPECT_EQ(failureOf([&] { normaliseFileName(inBase, "/BOARD"); }), 64);
    EXPECT_EQ(failureOf([&] { normaliseFileName(inDroppedPart, "/BOARD"); }), 64);
  }
  // The other printable bytes are name characters.
  EXPECT_EQ(normaliseFileName("!#$%&'().-@^", "/"), "C:\\!#$%&'().-@^");
  EXPECT_EQ(normaliseFileName("_`{}~", "/"), "C:\\_`{}~");
}

TEST(NormaliseFileNameTest, CurrentDirectoryIsTakenAsItIs) {
  EXPECT_EQ(normaliseFileName("x", "/home/Sysop/bbs files+1"), "C:\\home\\Sysop\\bbs files+1\\X");
  EXPECT_EQ(normaliseFileName("..\\x", "/home/Sysop"), "C:\\home\\X");
  EXPECT_EQ(normaliseFileName("x", "/"), "C:\\X");
  // A current directory the system could not tell: relative names fail.
  EXPECT_EQ(failureOf([] { normaliseFileName("x", ""); }), 68);
  EXPECT_EQ(normaliseFileName("\\x", ""), "C:\\X");
}

TEST(NormaliseFileNameTest, FullNameHoldsAtMost129Characters) {
  std::string name;
  for (int i = 0; i < 13; ++i) name += "\\ABCDEFGH";  // "C:" and 117
  EXPECT_EQ(normaliseFileName(name + "\\ABCDEFG.I", "/").size(), 129u);
  EXPECT_EQ(failureOf([&] { normaliseFileName(name + "\\ABCDEFG.IJ", "/"); }), 64);
  EXPECT_EQ(failureOf([&] { normaliseFileName("c:" + name + "\\ABCDEFG.IJ", "/"); }), 64);
  // What is measured is the name after the 8.3 cuts: 130 typed characters
  // that come to 123.
  const std::string twelve = name.substr(0, 12 * 9);
  EXPECT_EQ(normaliseFileName(twelve + "\\ABCDEFGHIJKLMNOPQRS", "/").size(), 123u);
  // The operator's part is what is measured, not a deep current directory.
  const std::string deep = "/" + std::string(150, 'd');
  EXPECT_EQ(normaliseFileName("x.lst", deep), "C:\\" + std::string(150, 'd') + "\\X.LST");
  EXPECT_EQ(failureOf([&] { normaliseFileName(name.substr(1) + "\\ABCDEFG.IJ", deep); }), 64);
}

}  // namespace
}  // namespace vastor
