// Finding the terminal: the display is standard output's terminal, or the
// controlling terminal while standard input is one; the keyboard is standard
// input when it is a terminal. Modes are set with TCSANOW, which keeps what
// the operator has typed ahead.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/key_decoder.h"
#include "platform/process.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"

namespace vastor {

namespace {

constexpr int cursorQueryMilliseconds = 200;
// The screen model's rows and columns are the PC's, 255 at most; a larger
// window shows the model as a smaller one would.
constexpr int maxWindowSide = 255;
constexpr tcflag_t keyboardLocalFlags = ICANON | ECHO | ISIG | IEXTEN;
constexpr tcflag_t keyboardInputFlags = IXON | ICRNL;
constexpr tcflag_t displayLocalFlags = ICANON | ECHO;

bool tookModes(int descriptor, const termios& wanted, bool keyboard) {
  termios now{};
  if (::tcgetattr(descriptor, &now) != 0) return false;
  const tcflag_t local = keyboard ? keyboardLocalFlags : displayLocalFlags;
  if ((now.c_lflag & local) != 0) return false;
  if (keyboard && (now.c_iflag & keyboardInputFlags) != 0) return false;
  return now.c_cc[VMIN] == wanted.c_cc[VMIN] && now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// VMIN 1 and VTIME 0 are what a reader that waits for its keys expects: a
// pager on standard output reads the same terminal, and with VMIN 0 its read
// would come back empty, which it takes as the end. The keyboard's own reads
// never wait: they are made on a description of the terminal of their own.
void makeWanted(termios& modes, bool keyboard) {
  modes.c_lflag &= ~(keyboard ? keyboardLocalFlags : displayLocalFlags);
  if (keyboard) modes.c_iflag &= ~keyboardInputFlags;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// The modes as the terminal holds them after they were set: what another
// program that changes them later is compared with.
void setModes(int descriptor, const termios& wanted, termios& applied) {
  ::tcsetattr(descriptor, TCSANOW, &wanted);
  if (::tcgetattr(descriptor, &applied) != 0) applied = wanted;
}

// The locale is looked at and put back at once: the rest of the program
// handles bytes and must not depend on it.
bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// A dumb terminal (an editor's shell buffer, some serial consoles) shows
// escape sequences as text: it gets the console text as a redirected
// standard output would, and no sequence at all.
bool terminalIsDumb() {
  const char* name = std::getenv("TERM");
  return name != nullptr && std::strcmp(name, "dumb") == 0;
}

dev_t terminalDevice(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return 0;
  return status.st_rdev;
}

// /dev/tty has a device number of its own: it is the terminal that another
// descriptor names when that terminal is the session's controlling one.
bool isControllingTerminal(int descriptor) {
  const pid_t session = ::tcgetsid(descriptor);
  return session != -1 && session == ::getsid(0);
}

bool sameTerminal(int first, int second) {
  const dev_t a = terminalDevice(first);
  const dev_t b = terminalDevice(second);
  if (a == b) return true;
  const dev_t controlling = makedev(5, 0);
  if (a == controlling) return isControllingTerminal(second);
  if (b == controlling) return isControllingTerminal(first);
  return false;
}

void sendQuery(int descriptor) {
  constexpr std::string_view query = "\x1b[6n";
  for (;;) {
    const ssize_t written = ::write(descriptor, query.data(), query.size());
    if (written < 0 && errno == EINTR) continue;
    return;
  }
}

// Without a keyboard the answer is read from the display's terminal, when it
// can be read at all, on a description whose reads never wait; anything else
// read meanwhile is not a key.
bool readReportFromDisplay(int descriptor, Clock& clock, int& row, int& column) {
  const int reader = openNonBlockingReader(descriptor);
  if (reader < 0) return false;
  KeyDecoder decoder;
  decoder.expectCursorReport();
  bool answered = false;
  const std::int64_t end = clock.nowMicroseconds() + cursorQueryMilliseconds * 1000;
  for (std::int64_t now = clock.nowMicroseconds(); now < end && !answered;
       now = clock.nowMicroseconds()) {
    pollfd watch{reader, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>((end - now + 999) / 1000));
    // A run that is to end waits for no answer.
    if (ProcessSignals::endingSignal() != 0) break;
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char bytes[64];
    const ssize_t count = ::read(reader, bytes, sizeof bytes);
    if (count < 0 && errno != EINTR && errno != EAGAIN) break;
    if (count > 0) decoder.feed(std::string_view(bytes, static_cast<std::size_t>(count)), now);
    answered = decoder.takeCursorReport(row, column);
  }
  ::close(reader);
  return answered;
}

}  // namespace

int openNonBlockingReader(int descriptor) {
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  const int own = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat mine {};
  struct stat shared {};
  if (::fstat(own, &mine) == 0 && ::fstat(descriptor, &shared) == 0 && S_ISCHR(mine.st_mode) &&
      mine.st_rdev == shared.st_rdev)
    return own;
  ::close(own);
  return -1;
}

PendingCursorReport::PendingCursorReport(int descriptor, Clock& clock)
    : descriptor_(descriptor),
      reader_(openNonBlockingReader(descriptor)),
      clock_(clock),
      deadline_(clock.nowMicroseconds() + std::int64_t{graceMilliseconds} * 1000) {}

PendingCursorReport::~PendingCursorReport() {
  if (reader_ >= 0) ::close(reader_);
}

void PendingCursorReport::settle() {
  if (!due_ || reader_ < 0) return;
  due_ = false;
  KeyDecoder decoder;
  decoder.expectCursorReport();
  std::string taken;  // every byte read, the answer's last
  bool found = false;
  for (std::int64_t now = clock_.nowMicroseconds(); now < deadline_ && !found;
       now = clock_.nowMicroseconds()) {
    if (ProcessSignals::endingSignal() != 0) break;
    pollfd watch{reader_, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>((deadline_ - now + 999) / 1000));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char byte = 0;
    const ssize_t count = ::read(reader_, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;  // the terminal has gone away
    taken += byte;
    decoder.feed(std::string_view(&byte, 1), now);
    int row = 0;
    int column = 0;
    found = decoder.takeCursorReport(row, column);
  }
  // The answer starts with the last ESC read; what came before it was typed.
  if (found) taken.erase(taken.rfind('\x1b'));
  for (const char& byte : taken) ::ioctl(descriptor_, TIOCSTI, &byte);
}

TerminalModes::~TerminalModes() { restore(); }

bool TerminalModes::holdKeyboard(int descriptor) { return hold(descriptor, true); }

bool TerminalModes::holdDisplay(int descriptor) { return hold(descriptor, false); }

bool TerminalModes::hold(int descriptor, bool keyboard) {
  termios saved{};
  if (::tcgetattr(descriptor, &saved) != 0) return false;
  for (Held& held : held_) {
    if (!sameTerminal(held.descriptor, descriptor)) continue;
    if (!keyboard || held.keyboard) return true;  // the keyboard's modes cover the display's
    held.keyboard = true;
    makeWanted(held.wanted, true);
    if (::tcsetattr(held.descriptor, TCSANOW, &held.wanted) != 0) return false;
    ::tcgetattr(held.descriptor, &held.applied);
    ProcessSignals::setKeyboardRaw(true);
    return tookModes(held.descriptor, held.wanted, true);
  }
  Held held{descriptor, saved, saved, saved, keyboard};
  makeWanted(held.wanted, keyboard);
  held_.push_back(held);
  applied_ = true;
  LastResort::keepModes(descriptor, saved);
  LastResort::modesApplied(true);
  if (::tcsetattr(descriptor, TCSANOW, &held.wanted) != 0) return false;
  ::tcgetattr(descriptor, &held_.back().applied);
  if (keyboard) ProcessSignals::setKeyboardRaw(true);
  return tookModes(descriptor, held.wanted, keyboard);
}

void TerminalModes::restore() {
  if (!applied_) return;
  applied_ = false;
  LastResort::modesApplied(false);
  bool keyboard = false;
  for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
    // Modes that another program on the terminal has set since (a pager
    // that started after the run) are that program's to give back; the
    // ones found at the start may have been its own, too.
    termios now{};
    if (::tcgetattr(held->descriptor, &now) != 0 || sameModes(now, held->applied))
      ::tcsetattr(held->descriptor, TCSANOW, &held->saved);
    keyboard = keyboard || held->keyboard;
  }
  if (keyboard) ProcessSignals::setKeyboardRaw(false);
}

void TerminalModes::reapply() {
  if (applied_ || held_.empty()) return;
  applied_ = true;
  LastResort::modesApplied(true);
  bool keyboard = false;
  for (Held& held : held_) {
    setModes(held.descriptor, held.wanted, held.applied);
    keyboard = keyboard || held.keyboard;
  }
  if (keyboard) ProcessSignals::setKeyboardRaw(true);
}

TerminalParts openTerminal(Clock& clock, bool keyboardWanted) {
  TerminalParts parts;
  parts.inputIsConsole = ::isatty(0) == 1;
  const bool dumb = terminalIsDumb();
  parts.outputIsTerminal = ::isatty(1) == 1;
  parts.outputIsConsole = parts.outputIsTerminal && !dumb;
  parts.modes = std::make_shared<TerminalModes>();
  const bool utf8 = localeIsUtf8();
  parts.utf8 = utf8;

  TerminalKeyboard* keyboard = nullptr;
  if (parts.inputIsConsole && keyboardWanted) {
    termios modes{};
    ::tcgetattr(0, &modes);
    const std::uint8_t erase =
        modes.c_cc[VERASE] == _POSIX_VDISABLE ? 127 : static_cast<std::uint8_t>(modes.c_cc[VERASE]);
    if (!parts.modes->holdKeyboard(0)) {
      parts.failed = true;
      parts.modes->restore();
      return parts;
    }
    auto owned = std::make_unique<TerminalKeyboard>(0, clock, erase, utf8, parts.modes);
    keyboard = owned.get();
    parts.keyboard = std::move(owned);
  }

  if (dumb) return parts;  // no display: its cursor query is a sequence too

  int descriptor = -1;
  bool owned = false;
  if (parts.outputIsConsole) {
    descriptor = 1;
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && (size.ws_row != 0 || size.ws_col != 0)) {
      if (size.ws_row < 2 || size.ws_col < 1) {
        descriptor = -1;
      } else {
        parts.width = std::min<int>(size.ws_col, maxWindowSide);
        parts.height = std::min<int>(size.ws_row, maxWindowSide);
      }
    }
  } else if (parts.inputIsConsole) {
    descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    owned = descriptor >= 0;
  }
  if (descriptor < 0) return parts;

  parts.modes->holdDisplay(descriptor);
  // The answer comes on the display's terminal: through the keyboard when it
  // reads that terminal, else from the display's descriptor if it is readable.
  int row = 0;
  int column = 0;
  bool answered = false;
  const bool readable =
      keyboardWanted && (::fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDWR;
  int answerComesOn = -1;
  if (keyboard != nullptr && sameTerminal(0, descriptor)) {
    sendQuery(descriptor);
    answerComesOn = 0;
    answered = keyboard->readCursorReport(cursorQueryMilliseconds, row, column);
  } else if (readable) {
    sendQuery(descriptor);
    answerComesOn = descriptor;
    answered = readReportFromDisplay(descriptor, clock, row, column);
  }
  if (answered) {
    parts.startRow = std::clamp(row, 1, parts.height);
    parts.startColumn = std::clamp(column, 1, parts.width);
  }
  auto display = std::make_unique<TerminalDisplay>(descriptor, utf8, parts.modes, owned);
  if (!answered && answerComesOn >= 0) {
    parts.pendingReport = std::make_shared<PendingCursorReport>(answerComesOn, clock);
    if (answerComesOn == 0) keyboard->watchForLateReport(parts.pendingReport);
    display->settleAtTheEnd(parts.pendingReport);
  }
  parts.display = std::move(display);
  return parts;
}

}  // namespace vastor
