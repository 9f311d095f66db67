/*
 * Loads one terminal type's terminfo entry through the low-level curses calls and copies the
 * colour count, cursor addressing, key strings and alternate-screen strings into a plain struct.
 * The calls share the global cur_term: setupterm fills it, the tigetnum and tigetstr lookups read
 * it, and del_curterm frees it. Lookups therefore belong between the first and the last of these.
 */
#include "forms/term/vt_terminfo.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <string>

#include "forms/events.h"

namespace forms::term {
namespace {

struct KeyCap {
  const char* name;
  int keyCode;
  int shift;
};

// Function keys count up from kF1, so kf5 is kF1 + 4. TerminfoInfo::keys keeps the order of this
// table.
constexpr std::array<KeyCap, 34> kKeyCaps = {{
    {"kcuu1", key::kUp, 0},
    {"kcud1", key::kDown, 0},
    {"kcub1", key::kLeft, 0},
    {"kcuf1", key::kRight, 0},
    {"khome", key::kHome, 0},
    {"kend", key::kEnd, 0},
    {"kpp", key::kPageUp, 0},
    {"knp", key::kPageDown, 0},
    {"kich1", key::kInsert, 0},
    {"kdch1", key::kDelete, 0},
    {"kent", key::kEnter, 0},
    {"kcbt", key::kTab, shift::kShift},
    {"kri", key::kUp, shift::kShift},
    {"kind", key::kDown, shift::kShift},
    {"kLFT", key::kLeft, shift::kShift},
    {"kRIT", key::kRight, shift::kShift},
    {"kHOM", key::kHome, shift::kShift},
    {"kEND", key::kEnd, shift::kShift},
    {"kIC", key::kInsert, shift::kShift},
    {"kDC", key::kDelete, shift::kShift},
    {"kPRV", key::kPageUp, shift::kShift},
    {"kNXT", key::kPageDown, shift::kShift},
    {"kf1", key::kF1, 0},
    {"kf2", key::kF1 + 1, 0},
    {"kf3", key::kF1 + 2, 0},
    {"kf4", key::kF1 + 3, 0},
    {"kf5", key::kF1 + 4, 0},
    {"kf6", key::kF1 + 5, 0},
    {"kf7", key::kF1 + 6, 0},
    {"kf8", key::kF1 + 7, 0},
    {"kf9", key::kF1 + 8, 0},
    {"kf10", key::kF1 + 9, 0},
    {"kf11", key::kF1 + 10, 0},
    {"kf12", key::kF1 + 11, 0},
}};

// A string capability as bytes to send, empty when absent.
std::string StringCapability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  // tigetstr gives null for an absent capability and (char*)-1 for a name that is no string
  // capability; neither may be read as text.
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(s);
}

}  // namespace

std::string WithoutPadding(std::string_view capability) {
  std::string bytes;
  for (size_t i = 0; i < capability.size(); ++i) {
    // For "ab$<5>c", i jumps from 2 to 5, the place of '>', and ++i goes on with 'c', giving
    // "abc". An unclosed "$<" is kept as text.
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      const size_t end = capability.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    bytes += capability[i];
  }
  return bytes;
}

TerminfoInfo ReadTerminfo(const std::string& termType) {
  TerminfoInfo info;
  if (termType.empty()) return info;
  // setupterm looks at the descriptor it is given (its size, its modes): give
  // it one that is not the terminal.
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int error = 0;
  // Given a place for the error code, setupterm returns on failure; given null it would print a
  // message and end the program.
  const int rc = setupterm(termType.c_str(), fd, &error);
  if (fd >= 0) close(fd);
  if (rc != OK) return info;
  info.found = true;
  info.colours = tigetnum(const_cast<char*>("colors"));
  const char* cup = tigetstr(const_cast<char*>("cup"));
  info.cursorAddressing = cup != nullptr && cup != reinterpret_cast<char*>(-1) && cup[0] != '\0';
  for (const KeyCap& cap : kKeyCaps) {
    const char* s = tigetstr(const_cast<char*>(cap.name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || s[0] == '\0') continue;
    info.keys.push_back(TerminfoKey{s, cap.keyCode, cap.shift});
  }
  info.enterAlternateScreen = StringCapability("smcup");
  info.leaveAlternateScreen = StringCapability("rmcup");
  // One without the other would leave the terminal on the wrong screen.
  if (info.enterAlternateScreen.empty() || info.leaveAlternateScreen.empty()) {
    info.enterAlternateScreen.clear();
    info.leaveAlternateScreen.clear();
  }
  // The strings behind s and cup go with the entry; info holds its own copies.
  del_curterm(cur_term);
  return info;
}

}  // namespace forms::term
