#include <algorithm>
#include <cstring>
#include <string_view>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/painter.h"

namespace forms {
namespace {

constexpr int64_t kDoubleClickMs = 500;

// The plain upper-case letter of a code page 437 character, the character
// itself when it is no letter.
uint8_t PlainLetter(uint8_t b) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 'a' + 'A');
  switch (b) {
    case 0x80:
    case 0x87:  // Ç ç
      return 'C';
    case 0x81:
    case 0x96:
    case 0x97:
    case 0x9A:
    case 0xA3:  // ü û ù Ü ú
      return 'U';
    case 0x82:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x90:  // é ê ë è É
      return 'E';
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x8E:
    case 0x8F:
    case 0xA0:  // â ä à å Ä Å á
      return 'A';
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0xA1:  // ï î ì í
      return 'I';
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x99:
    case 0xA2:  // ô ö ò Ö ó
      return 'O';
    case 0x98:  // ÿ
      return 'Y';
    case 0xA4:
    case 0xA5:  // ñ Ñ
      return 'N';
    default:
      return b;
  }
}

// The text as the sorted list compares it first: case and accents gone,
// the ligatures spelt out.
void AppendPrimaryKey(std::string_view text, std::string& key) {
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x91 || b == 0x92) {  // æ Æ
      key += "AE";
    } else if (b == 0xE1) {  // ß
      key += "SS";
    } else {
      key += static_cast<char>(PlainLetter(b));
    }
  }
}

std::string PrimaryKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  AppendPrimaryKey(text, key);
  return key;
}

int CompareBytes(std::string_view a, std::string_view b) {
  // memcmp compares as unsigned bytes, as the code page's order wants.
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

uint8_t AsciiUpper(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

// Ties between texts that differ only in accents: the plain letters first,
// compared as the texts with a to z in upper case.
int CompareSecondary(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = AsciiUpper(a[i]);
    const uint8_t y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SortsBefore(const std::string& a, const std::string& b) {
  if (const int c = CompareBytes(PrimaryKey(a), PrimaryKey(b)); c != 0) return c < 0;
  return CompareSecondary(a, b) < 0;
}

}  // namespace

int ListBox::Rows() const { return std::max(1, Height()); }

bool ListBox::ShowsBar() const { return ListCount() > Height() && Width() >= 2; }

int ListBox::AddItem(std::string item) {
  auto at = items_.end();
  if (sorted_) {
    // After its equals, so items that compare alike keep the order they came in.
    at = std::upper_bound(items_.begin(), items_.end(), item, SortsBefore);
  }
  const int position = static_cast<int>(at - items_.begin());
  items_.insert(at, std::move(item));
  if (listIndex_ >= position) ++listIndex_;
  Changed();
  return position;
}

void ListBox::AddItems(std::vector<std::string> items) {
  if (items.empty()) return;
  if (items_.empty()) {
    items_.swap(items);
  } else {
    items_.reserve(items_.size() + items.size());
    for (std::string& item : items) items_.push_back(std::move(item));
  }
  Changed();
  if (!sorted_) return;
  // One sort of everything, each text's key made once (into one buffer)
  // rather than once per comparison. The sort is stable and what was in the
  // list comes first (in order already), which lands each new item after its
  // equals as AddItem does.
  struct Keyed {
    uint32_t start;  // the primary key in `keys`
    uint32_t size;
    uint32_t from;  // the item's position before the sort
  };
  std::string keys;
  std::vector<Keyed> keyed;
  keyed.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const size_t start = keys.size();
    AppendPrimaryKey(items_[i], keys);
    keyed.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(keys.size() - start),
                     static_cast<uint32_t>(i)});
  }
  const std::string_view all(keys);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (const int c = CompareBytes(all.substr(a.start, a.size), all.substr(b.start, b.size));
        c != 0) {
      return c < 0;
    }
    return CompareSecondary(items_[a.from], items_[b.from]) < 0;
  });
  for (uint32_t i = 0; i < keyed.size(); ++i) {
    if (static_cast<int>(keyed[i].from) == listIndex_) {
      listIndex_ = static_cast<int>(i);
      break;
    }
  }
  // The items moved into their places along the cycles of the order found,
  // without a second list; `from` marks a place filled by setting it to its
  // own position.
  for (uint32_t i = 0; i < keyed.size(); ++i) {
    if (keyed[i].from == i) continue;
    std::string held = std::move(items_[i]);
    uint32_t at = i;
    for (;;) {
      const uint32_t source = keyed[at].from;
      keyed[at].from = at;
      if (source == i) {
        items_[at] = std::move(held);
        break;
      }
      items_[at] = std::move(items_[source]);
      at = source;
    }
  }
}

void ListBox::RemoveItem(int position) {
  if (position < 0 || position >= ListCount()) return;
  items_.erase(items_.begin() + position);
  Changed();
  if (listIndex_ == position) {
    listIndex_ = -1;
  } else if (listIndex_ > position) {
    --listIndex_;
  }
  SetTopIndex(topIndex_);
}

void ListBox::Clear() {
  items_.clear();
  listIndex_ = -1;
  topIndex_ = 0;
  Changed();
}

void ListBox::ScrollIntoView(int position) {
  if (position < 0) return;
  if (position < topIndex_) {
    SetTopIndex(position);
  } else if (position >= topIndex_ + Rows()) {
    SetTopIndex(position - Rows() + 1);
  }
}

void ListBox::SetListIndex(int position) {
  if (position < -1 || position >= ListCount()) return;
  const bool changed = position != listIndex_;
  listIndex_ = position;
  if (changed) Changed();
  ScrollIntoView(position);
  if (changed) Raise(onClick);
}

std::string ListBox::Text() const { return listIndex_ >= 0 ? items_[listIndex_] : std::string(); }

void ListBox::SetTopIndex(int position) {
  const int top = std::clamp(position, 0, std::max(0, ListCount() - Rows()));
  if (top == topIndex_) return;
  topIndex_ = top;
  Changed();
}

[[gnu::hot]] void ListBox::Draw(Painter& p) {
  const Application& app = App();
  const bool enabled = IsEnabledAll();
  const int fg = enabled ? ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = BackColor();
  const bool focus = HasFocus();
  const int h = Height();
  const int w = Width();
  const bool bar = ShowsBar();
  const int textWidth = bar ? w - 1 : w;
  p.Fill(0, 0, h, w, ' ', fg, bg);
  for (int r = 0; r < h; ++r) {
    const int i = topIndex_ + r;
    if (i >= ListCount()) break;
    int itemFg = fg;
    int itemBg = bg;
    if (i == listIndex_ && enabled) {
      if (focus) {
        itemFg = bg;
        itemBg = fg;
      } else {
        itemFg = bg == 8 ? 0 : 15;
        itemBg = bg == 8 ? 7 : 8;
      }
    }
    p.Fill(r, 0, 1, textWidth, ' ', itemFg, itemBg);
    p.Text(r, 0, items_[i], itemFg, itemBg, textWidth);
  }
  if (focus && enabled && listIndex_ < 0 && textWidth > 0) {
    // Nothing selected shows no highlight: the first cell in reverse tells
    // that the list has the focus all the same (the terminal's own cursor
    // is hidden).
    const std::string& top = topIndex_ < ListCount() ? items_[topIndex_] : std::string();
    p.Put(0, 0, top.empty() ? ' ' : static_cast<uint8_t>(top[0]), bg, fg);
  }
  if (!bar) return;
  // A scroll indicator in the last column: arrows, track and thumb.
  const int col = w - 1;
  if (h == 1) {
    p.Put(0, col, 0x12, fg, bg);
    return;
  }
  p.Put(0, col, 0x1E, fg, bg);
  p.Put(h - 1, col, 0x1F, fg, bg);
  p.Fill(1, col, h - 2, 1, 0xB0, fg, bg);
  if (h >= 3) {
    const int range = std::max(1, ListCount() - h);
    const int thumb = 1 + static_cast<int>(static_cast<int64_t>(topIndex_) * (h - 3) / range);
    p.Put(thumb, col, 0xDB, fg, bg);
  }
}

bool ListBox::HandleKey(const InputEvent& event) {
  const int keyCode = event.keyCode;
  switch (keyCode) {
    case key::kUp:
    case key::kDown:
    case key::kPageUp:
    case key::kPageDown:
    case key::kHome:
    case key::kEnd:
      break;
    case key::kTab:
    case key::kEnter:
    case key::kEscape:
      // The toolkit's keys: a list has no use for them.
      return false;
    default:
      // Typed characters; an Alt combination is an access key.
      if (event.ch == 0 || (event.shiftState & shift::kAlt) != 0) return false;
      break;
  }
  uint8_t ch = 0;
  if (!RaiseKeyPress(event, ch)) return true;
  const int n = ListCount();
  if (n == 0) return true;
  const int page = Rows();
  const int at = listIndex_;
  int target = at;
  switch (keyCode) {
    case key::kUp:
      target = std::max(0, at - 1);
      break;
    case key::kDown:
      target = std::min(n - 1, at + 1);
      break;
    case key::kPageUp:
      target = std::max(0, at - page);
      break;
    case key::kPageDown:
      target = std::min(n - 1, at < 0 ? page - 1 : at + page);
      break;
    case key::kHome:
      target = 0;
      break;
    case key::kEnd:
      target = n - 1;
      break;
    default: {
      // A character jumps to the next item that starts with it.
      if (ch <= ' ' || ch == 0x7F) return true;
      const uint8_t wanted = PlainLetter(ch);
      for (int step = 1; step <= n; ++step) {
        const int i = ((at < 0 ? -1 : at) + step) % n;
        if (!items_[i].empty() && PlainLetter(static_cast<uint8_t>(items_[i][0])) == wanted) {
          target = i;
          break;
        }
      }
      if (target == at) return true;
      break;
    }
  }
  SetListIndex(target);
  return true;
}

bool ListBox::HandleMouse(int action, int, int, int col, int row, int64_t timeMs) {
  using Action = InputEvent::MouseAction;
  switch (static_cast<Action>(action)) {
    case Action::kWheelUp:
      SetTopIndex(topIndex_ - 1);
      return true;
    case Action::kWheelDown:
      SetTopIndex(topIndex_ + 1);
      return true;
    case Action::kPress:
      break;
    default:
      return true;
  }
  secondPress_ = false;
  if (ShowsBar() && col == Width() - 1) {
    if (row <= 0) {
      SetTopIndex(topIndex_ - 1);
    } else if (row >= Height() - 1) {
      SetTopIndex(topIndex_ + 1);
    } else {
      SetTopIndex(row < Height() / 2 ? topIndex_ - Rows() : topIndex_ + Rows());
    }
    return true;
  }
  const int position = topIndex_ + row;
  if (row < 0 || row >= Height() || position >= ListCount()) return true;
  secondPress_ = position == lastClickPosition_ && timeMs - lastClickMs_ < kDoubleClickMs;
  pressPosition_ = position;
  if (secondPress_) {
    // A third press starts afresh.
    lastClickPosition_ = -1;
    lastClickMs_ = -1000000;
    return true;
  }
  lastClickPosition_ = position;
  lastClickMs_ = timeMs;
  if (position != listIndex_) {
    SetListIndex(position);
  } else {
    Raise(onClick);
  }
  return true;
}

void ListBox::OnMouseClick(int64_t) {
  const bool dbl = secondPress_ && pressPosition_ == listIndex_;
  secondPress_ = false;
  if (dbl) Raise(onDblClick);
}

}  // namespace forms
