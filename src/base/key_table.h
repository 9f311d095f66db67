// The keys of the two remote models, as data. Captions are code page 437:
// 0x1E up, 0x1F down, 0x10 right and 0x11 left arrows.
#pragma once

#include <array>
#include <string_view>

namespace kova {

// What one key looks like and sends on one model. Caption, code, visibility and colour sit
// together because each can differ between the models for the same key position: key 5 is "POWER "
// with code 6 on one and "SAT " with code 7 on the other.
struct KeyFace {
  // Views a string literal in the table, so it stays valid for the whole run. Trailing blanks
  // belong to the caption: "VCR " has four characters, and a comparison with "VCR" fails unless
  // the blanks are trimmed first.
  std::string_view caption;
  int code;    // the key code sent to the remote; -1 for the spares
  // Hidden faces keep a caption and a code, and these can repeat a visible key's. On the 6-device
  // model hidden keys 10 to 13 carry 29, 21, 13 and 5, the codes of visible keys 6 to 9, so a
  // search by code or caption has to test this flag to find a single key.
  bool shown;  // visible on this model's keypad
  int colour;  // background in the colour scheme
};

// One keypad position with its face on both models. Position and alignment are shared, so a change
// to them moves the key on both keypads.
struct KeyDefinition {
  int index;         // element of the Button array, 2 to 49
  int row;           // 1 to 12
  int column;        // 1 to 4
  KeyFace six;       // the 6-device remote (URC-4000)
  KeyFace twelve;    // the 12-device remote (URC-5000)
  bool leftAligned;  // B/AUDIO, C/VIDEO and the spares; the rest are centred
};

inline constexpr int kFirstKey = 2;
// The table's size is this minus kFirstKey plus one, 48; change the three together.
inline constexpr int kLastKey = 49;

// Ordered by index without gaps, since KeyAt finds an entry by position alone: index = 2 + (row -
// 1) * 4 + (column - 1), so row 9, column 2 is key 35. In a caption, a hex digit directly after an
// arrow escape would be read as part of the escape; a blank ends it.
inline constexpr std::array<KeyDefinition, 48> kKeyTable = {{
    KeyDefinition{2, 1, 1, {"AUX1", 30, true, 6}, {"TV", 31, true, 7}, false},
    KeyDefinition{3, 1, 2, {"CD", 22, true, 6}, {"VCR ", 23, true, 7}, false},
    KeyDefinition{4, 1, 3, {"TV", 14, true, 6}, {"CABLE ", 15, true, 7}, false},
    KeyDefinition{5, 1, 4, {"POWER ", 6, true, 2}, {"SAT ", 7, true, 7}, false},
    KeyDefinition{6, 2, 1, {"AUX2", 29, true, 6}, {"AUX ", 30, true, 7}, false},
    KeyDefinition{7, 2, 2, {"VCR ", 21, true, 6}, {"AMP ", 22, true, 7}, false},
    KeyDefinition{8, 2, 3, {"CABLE ", 13, true, 6}, {"TUNER ", 14, true, 7}, false},
    KeyDefinition{9, 2, 4, {"C ", 5, true, 14}, {"CD", 6, true, 7}, false},
    KeyDefinition{10, 3, 1, {"A ", 29, false, 7}, {"A ", 29, true, 14}, false},
    KeyDefinition{11, 3, 2, {"B/AUDIO", 21, false, 7}, {"B/AUDIO", 21, true, 14}, true},
    KeyDefinition{12, 3, 3, {"C/VIDEO", 13, false, 7}, {"C/VIDEO", 13, true, 14}, true},
    KeyDefinition{13, 3, 4, {"POWER ", 5, false, 7}, {"POWER ", 5, true, 4}, false},
    KeyDefinition{14, 4, 1, {"1 ", 26, true, 15}, {"1 ", 26, true, 15}, false},
    KeyDefinition{15, 4, 2, {"2 ", 19, true, 15}, {"2 ", 19, true, 15}, false},
    KeyDefinition{16, 4, 3, {"3 ", 11, true, 15}, {"3 ", 11, true, 15}, false},
    KeyDefinition{17, 4, 4, {"MUTE", 3, true, 15}, {"VOL \x1E ", 3, true, 7}, false},
    KeyDefinition{18, 5, 1, {"4 ", 25, true, 15}, {"4 ", 25, true, 15}, false},
    KeyDefinition{19, 5, 2, {"5 ", 17, true, 15}, {"5 ", 17, true, 15}, false},
    KeyDefinition{20, 5, 3, {"6 ", 10, true, 15}, {"6 ", 10, true, 15}, false},
    KeyDefinition{21, 5, 4, {"VOL \x1F ", 2, false, 7}, {"VOL \x1F ", 2, true, 7}, false},
    KeyDefinition{22, 6, 1, {"7 ", 24, true, 15}, {"7 ", 24, true, 15}, false},
    KeyDefinition{23, 6, 2, {"8 ", 16, true, 15}, {"8 ", 16, true, 15}, false},
    KeyDefinition{24, 6, 3, {"9 ", 8, true, 15}, {"9 ", 8, true, 15}, false},
    KeyDefinition{25, 6, 4, {"VOL \x1E ", 1, true, 15}, {"MUTE", 1, true, 14}, false},
    KeyDefinition{26, 7, 1, {"RECALL", 56, false, 7}, {"RECALL", 56, true, 7}, false},
    KeyDefinition{27, 7, 2, {"0 ", 48, true, 15}, {"0 ", 48, true, 15}, false},
    KeyDefinition{28, 7, 3, {"ENTER ", 40, false, 7}, {"ENTER ", 40, true, 7}, false},
    KeyDefinition{29, 7, 4, {"VOL \x1F ", 32, true, 15}, {"VOL \x1F ", 32, false, 7}, false},
    KeyDefinition{30, 8, 1, {"A ", 58, true, 4}, {"A ", 58, false, 7}, false},
    KeyDefinition{31, 8, 2, {"PLAY \x1E", 50, false, 7}, {"PLAY \x1E", 50, true, 14}, false},
    KeyDefinition{32, 8, 3, {"ENTER ", 42, true, 15}, {"ENTER ", 42, false, 7}, false},
    KeyDefinition{33, 8, 4, {"CH \x1E", 34, true, 2}, {"CH \x1E", 33, true, 7}, false},
    KeyDefinition{34, 9, 1, {"B ", 59, true, 4}, {"\x11 REW ", 59, true, 14}, false},
    KeyDefinition{35, 9, 2, {"PAUSE ", 51, false, 7}, {"PAUSE ", 51, true, 14}, false},
    KeyDefinition{36, 9, 3, {"RECALL", 43, true, 15}, {"FF \x10", 43, true, 14}, false},
    KeyDefinition{37, 9, 4, {"CH \x1F", 35, true, 4}, {"CH \x1F", 34, true, 7}, false},
    KeyDefinition{38, 10, 1, {"Dummy", -1, false, 5}, {"Dummy", -1, false, 7}, true},
    KeyDefinition{39, 10, 2, {"STOP \x1F", 52, false, 11}, {"STOP \x1F", 52, true, 14}, false},
    KeyDefinition{40, 10, 3, {"Dummy", -1, false, 5}, {"Dummy", -1, false, 7}, true},
    KeyDefinition{41, 10, 4, {"REC ", 37, false, 11}, {"REC ", 37, true, 4}, false},
    KeyDefinition{42, 11, 1, {"REC ", 61, true, 4}, {"SLEEP ", 61, true, 7}, false},
    KeyDefinition{43, 11, 2, {"TV/VCR", 54, true, 7}, {"DISPLAY ", 54, true, 7}, false},
    KeyDefinition{44, 11, 3, {"STOP", 46, true, 7}, {"A/B ", 46, true, 7}, false},
    KeyDefinition{45, 11, 4, {"PAUSE ", 38, true, 7}, {"PGM ", 38, true, 7}, false},
    KeyDefinition{46, 12, 1, {"\x11\x11", 62, true, 7}, {"F1", 62, true, 7}, false},
    KeyDefinition{47, 12, 2, {"\x11 ", 55, true, 7}, {"F2", 55, true, 7}, false},
    KeyDefinition{48, 12, 3, {"PLAY", 47, true, 7}, {"F3", 47, true, 7}, false},
    KeyDefinition{49, 12, 4, {"\x10\x10", 39, true, 7}, {"F4", 39, true, 7}, false},
}};

// The definition of keypad key `index` (2 to 49).
constexpr const KeyDefinition& KeyAt(int index) { return kKeyTable[index - kFirstKey]; }

// The face of key `index` on `model` (6 or 12).
constexpr const KeyFace& FaceOf(int index, int model) {
  // Any model other than 12 gets the 6-device face, a record's initial 0 included. Key 33 gives
  // code 33 for model 12 and 34 for model 6. The index is not checked, so callers must keep it
  // within kFirstKey to kLastKey.
  return model == 12 ? KeyAt(index).twelve : KeyAt(index).six;
}

}  // namespace kova
