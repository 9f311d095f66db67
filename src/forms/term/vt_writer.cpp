#include "forms/term/vt_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "forms/cp437.h"

namespace forms::term {
namespace {

// Text-mode colour numbers count blue, green, cyan, red, ...; ANSI counts
// red, green, yellow, blue, ...: the low three bits are mirrored.
constexpr std::array<int, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};

// Cells are compared as the four bytes they are.
bool Same(const Cell& a, const Cell& b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

constexpr std::array<uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The UTF-8 bytes of every code page 437 glyph, worked out once.
struct Glyph {
  char bytes[4];
  uint8_t size;
  std::string_view View() const { return {bytes, size}; }
};

[[gnu::hot]] const std::array<Glyph, 256>& Glyphs() {
  static const std::array<Glyph, 256> table = [] {
    std::array<Glyph, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const std::string u = Utf8(Cp437ToUnicode(static_cast<uint8_t>(b)));
      std::memcpy(t[b].bytes, u.data(), u.size());
      t[b].size = static_cast<uint8_t>(u.size());
    }
    return t;
  }();
  return table;
}

}  // namespace

// A few bytes built on the stack: cursor motions and SGR parameters are
// short, and every present makes some of them.
class VtWriter::ShortBytes {
 public:
  void operator+=(char c) {
    if (size_ < kCapacity) bytes_[size_++] = c;
  }
  void operator+=(std::string_view s) {
    for (char c : s) *this += c;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  std::string_view View() const { return {bytes_, size_}; }

 private:
  // Above the longest a motion or an SGR of two true colours can be.
  static constexpr size_t kCapacity = 64;
  char bytes_[kCapacity];
  size_t size_ = 0;
};

namespace {

template <typename Out>
[[gnu::hot]] void AppendNumber(int n, Out& out) {
  // Rows, columns and colour numbers: one or two digits nearly always.
  if (n >= 0 && n < 10) {
    out += static_cast<char>('0' + n);
    return;
  }
  if (n >= 10 && n < 100) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
    return;
  }
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

template <typename Out>
[[gnu::hot]] void AppendCup(int row, int col, Out& out) {
  out += "\x1b[";
  if (row > 0 || col > 0) AppendNumber(row + 1, out);
  if (col > 0) {
    out += ';';
    AppendNumber(col + 1, out);
  }
  out += 'H';
}

// A cursor motion "ESC [ n X", n left out when it is 1.
template <typename Out>
[[gnu::hot]] void AppendMotion(int n, char final, Out& out) {
  out += "\x1b[";
  if (n != 1) AppendNumber(n, out);
  out += final;
}

// The notice's words laid out in lines of at most `width` characters (longer
// words cut), at most `height` lines.
std::vector<std::string> WrapWords(const std::string& text, int width, int height) {
  std::vector<std::string> lines;
  if (width <= 0 || height <= 0) return lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size() && static_cast<int>(lines.size()) < height) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (word.size() > static_cast<size_t>(width)) word.resize(width);
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(width)) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty() && static_cast<int>(lines.size()) < height) lines.push_back(line);
  return lines;
}

}  // namespace

EightColours ToEightColours(ColourMode mode, int fg, int bg) {
  EightColours c{fg & 7, bg & 7, fg >= 8};
  // Bold brightens the fore colour for sure only on the Linux console; other
  // 8-colour terminals may show it as a heavier face of the same colour.
  const int shownFg = mode == ColourMode::kLinuxConsole ? fg : c.fg;
  if (fg != bg && shownFg == c.bg) {
    // Black, blue, red and magenta are dark: grey stands out on them.
    const bool darkBack = c.bg == 0 || c.bg == 1 || c.bg == 4 || c.bg == 5;
    c.fg = darkBack ? 7 : 0;
    c.bold = fg >= 8 && fg != 8;
  }
  return c;
}

ColourMode ChooseColourMode(const char* colorterm, int terminfoColours,
                            const std::string& termType) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourMode::kTrueColour;
  }
  // -2 means no terminfo entry was found: assume a present-day terminal.
  if (terminfoColours >= -1 && terminfoColours < 16) {
    return termType.starts_with("linux") ? ColourMode::kLinuxConsole : ColourMode::k8;
  }
  return ColourMode::k16;
}

uint32_t VgaRgb(int colour) { return kVga[colour & 15]; }

VtWriter::VtWriter(ColourMode mode, std::string programName)
    : mode_(mode), programName_(std::move(programName)) {
  // The name goes into the notice as it stands: keep it printable ASCII.
  for (char& c : programName_) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  SetStates(Shown::kOriginal);
  ForgetRows();
}

void VtWriter::SetTerminalSize(int rows, int cols) {
  const bool wasSmall = TooSmall();
  const bool changed = rows != rows_ || cols != cols_;
  rows_ = rows;
  cols_ = cols;
  if (changed) ForgetRows();
  if (TooSmall()) {
    if (!wasSmall || changed) noticeShown_ = false;
  } else if (wasSmall) {
    noticeShown_ = false;
    Invalidate();
  }
}

void VtWriter::Invalidate() {
  for (ShownCell& s : shown_) {
    if (s.state != Shown::kOriginal) s.state = Shown::kUnknown;
  }
  ForgetRows();
  cursorKnown_ = false;
  attrKnown_ = false;
}

void VtWriter::Cleared() {
  SetStates(Shown::kBlank);
  ForgetRows();
  cursorKnown_ = true;
  cursorRow_ = 0;
  cursorCol_ = 0;
  attrKnown_ = true;
  attr_ = Attr{};
  dirty_ = false;
  noticeShown_ = false;
}

void VtWriter::KeepRows(const Screen& screen, RowSet rows) {
  if (&screen == &lastInput_) return;
  for (; rows != 0; rows &= rows - 1) {
    const int row = std::countr_zero(rows);
    std::copy_n(&screen.At(row, 0), kScreenColumns, &lastInput_.At(row, 0));
  }
}

[[gnu::hot]] void VtWriter::Render(const Screen& screen, std::string& out, RowSet changed) {
  if (TooSmall()) {
    // Nothing of the screen shows, but the picture is kept for when the
    // terminal grows again.
    KeepRows(screen, changed & kAllRows);
    if (!noticeShown_) RenderNotice(out);
    return;
  }
  const auto& glyphs = Glyphs();
  // Writing past the terminal's last row would scroll it.
  const int rows = VisibleRows();
  const RowSet visible = (RowSet{1} << rows) - 1;
  KeepRows(screen, changed & kAllRows & ~visible);
  for (RowSet todo = (changed | ~rowsInSync_) & visible; todo != 0; todo &= todo - 1) {
    const int row = std::countr_zero(todo);
    const Cell* input = &screen.At(row, 0);
    Cell* last = &lastInput_.At(row, 0);
    // A row in sync shows `last` as it stands, so only the cells that differ
    // from it can need bytes: those between the first and the last change.
    const bool inSync = rowsInSync_ >> row & 1;
    int from = 0;
    int to = kScreenColumns;
    if (inSync) {
      while (from < kScreenColumns && Same(input[from], last[from])) ++from;
      if (from == kScreenColumns) continue;
      while (Same(input[to - 1], last[to - 1])) --to;
    }
    for (int col = from; col < to; ++col) {
      if (inSync && Same(input[col], last[col])) continue;
      const int i = row * kScreenColumns + col;
      const Cell& cell = screen.At(row, col);
      if (cell.desktop) {
        if (shown_[i].state == Shown::kOriginal || shown_[i].state == Shown::kBlank) continue;
        MoveTo(row, col, out);
        SetAttr(Attr{}, out);
        out += ' ';
        shown_[i].state = Shown::kBlank;
      } else {
        const int fg = cell.fg & 15;
        const int bg = cell.bg & 15;
        const ShownCell now{cell.ch, static_cast<uint8_t>(fg), static_cast<uint8_t>(bg),
                            Shown::kCell};
        if (std::bit_cast<uint32_t>(shown_[i]) == std::bit_cast<uint32_t>(now)) continue;
        MoveTo(row, col, out);
        SetAttr(Attr{fg, bg}, out);
        out += glyphs[cell.ch].View();
        shown_[i] = now;
      }
      dirty_ = true;
      // At the last column the cursor stays put or moves on, depending on the
      // terminal's width: better not to guess.
      cursorCol_ = col + 1;
      if (cursorCol_ >= kScreenColumns) cursorKnown_ = false;
    }
    if (input != last) std::copy(input + from, input + to, last + from);
    rowsInSync_ |= RowSet{1} << row;
  }
}

void VtWriter::RenderNotice(std::string& out) {
  out += kClearSequence;
  std::string text = programName_ + " needs 80 x 24 or more; this terminal is ";
  text += std::to_string(cols_) + " x " + std::to_string(rows_) +
          ". Enlarge it, or press Ctrl+C to quit.";
  const std::vector<std::string> lines = WrapWords(text, cols_, rows_);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) AppendCup(static_cast<int>(i), 0, out);  // the clear left the cursor home
    out += lines[i];
  }
  // The terminal may bring back lines from its history when it grows, so
  // nothing it shows afterwards can be trusted.
  SetStates(Shown::kUnknown);
  ForgetRows();
  cursorKnown_ = false;
  attrKnown_ = true;
  attr_ = Attr{};
  noticeShown_ = true;
  dirty_ = true;
}

[[gnu::hot]] std::string_view VtWriter::Rewritable(int index) const {
  if (!attrKnown_) return {};
  const ShownCell& c = shown_[index];
  switch (c.state) {
    case Shown::kBlank:
      if (attr_ == Attr{}) return " ";
      return {};
    case Shown::kCell:
      if (attr_ == Attr{c.fg, c.bg}) return Glyphs()[c.ch].View();
      return {};
    default:
      return {};
  }
}

[[gnu::hot]] void VtWriter::MoveCursor(int row, int col, std::string& out) {
  ShortBytes best;
  AppendCup(row, col, best);

  if (cursorKnown_) {
    // Forward along `row` from `from` to `col`: a motion or the cells again.
    auto horizontal = [&](int from, ShortBytes& path) {
      if (from == col) return;
      ShortBytes motion;
      AppendMotion(col - from, 'C', motion);
      ShortBytes again;
      for (int c = from; c < col; ++c) {
        const std::string_view g = Rewritable(row * kScreenColumns + c);
        if (g.empty() || again.size() + g.size() > motion.size()) {
          again.clear();
          break;
        }
        again += g;
      }
      path += again.empty() ? motion.View() : again.View();
    };
    auto consider = [&](const ShortBytes& path) {
      if (path.size() < best.size()) best = path;
    };

    if (row == cursorRow_) {
      if (col > cursorCol_) {
        ShortBytes path;
        horizontal(cursorCol_, path);
        consider(path);
      } else {
        ShortBytes back;
        AppendMotion(cursorCol_ - col, 'D', back);
        consider(back);
        ShortBytes path;
        path += '\r';
        horizontal(0, path);
        consider(path);
      }
    } else if (row == cursorRow_ + 1) {
      ShortBytes path;
      path += "\r\n";
      horizontal(0, path);
      consider(path);
      if (col >= cursorCol_) {
        ShortBytes down;
        AppendMotion(1, 'B', down);
        horizontal(cursorCol_, down);
        consider(down);
      }
    } else if (row > cursorRow_ && col == cursorCol_) {
      ShortBytes down;
      AppendMotion(row - cursorRow_, 'B', down);
      consider(down);
    }
  }

  out += best.View();
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorCol_ = col;
}

[[gnu::hot]] void VtWriter::AppendColour(int colour, bool background, ShortBytes& out) const {
  if (colour < 0) {
    out += background ? "49" : "39";
    return;
  }
  switch (mode_) {
    case ColourMode::kTrueColour: {
      const uint32_t rgb = kVga[colour];
      out += background ? "48;2;" : "38;2;";
      AppendNumber(static_cast<int>(rgb >> 16), out);
      out += ';';
      AppendNumber(static_cast<int>((rgb >> 8) & 0xFF), out);
      out += ';';
      AppendNumber(static_cast<int>(rgb & 0xFF), out);
      break;
    }
    case ColourMode::k16: {
      const int base = colour < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
      AppendNumber(base + kAnsiOf[colour & 7], out);
      break;
    }
    case ColourMode::k8:
    case ColourMode::kLinuxConsole:
      AppendNumber((background ? 40 : 30) + kAnsiOf[colour & 7], out);
      break;
  }
}

[[gnu::hot]] void VtWriter::ChangeAttr(Attr attr, std::string& out) {
  ShortBytes params;
  auto add = [&params](auto&& append) {
    if (!params.empty()) params += ';';
    append();
  };
  // After SGR 0 the terminal has its default colours and no bold.
  const Attr prev = attrKnown_ ? attr_ : Attr{};
  if (!attrKnown_) params += '0';

  if (mode_ == ColourMode::k8 || mode_ == ColourMode::kLinuxConsole) {
    // Default colours (desktop blanks) pass as they are.
    auto eight = [this](Attr a) {
      if (a.fg < 0 || a.bg < 0) return EightColours{a.fg, a.bg, false};
      return ToEightColours(mode_, a.fg, a.bg);
    };
    const EightColours was = eight(prev);
    const EightColours now = eight(attr);
    if (was.bold != now.bold) add([&] { params += now.bold ? "1" : "22"; });
    if (was.fg != now.fg) add([&] { AppendColour(now.fg, false, params); });
    if (was.bg != now.bg) add([&] { AppendColour(now.bg, true, params); });
  } else {
    if (prev.fg != attr.fg) add([&] { AppendColour(attr.fg, false, params); });
    if (prev.bg != attr.bg) add([&] { AppendColour(attr.bg, true, params); });
  }
  if (!params.empty()) {
    out += "\x1b[";
    out += params.View();
    out += 'm';
  }
  attr_ = attr;
  attrKnown_ = true;
}

}  // namespace forms::term
