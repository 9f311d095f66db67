#include "ui/keypad.h"

#include <string>

#include "base/key_table.h"
#include "forms/application.h"
#include "forms/events.h"
#include "ui/main_window.h"

namespace kova {

namespace {

constexpr int kKeyHeight = 2;
constexpr int kKeyWidth = 10;
// One blank column between neighbouring keys; the row pitch is the key height.
constexpr int kColumnPitch = kKeyWidth + 1;
constexpr int kRowPitch = kKeyHeight;
// The keys follow the left column's controls in the window's tab order.
constexpr int kTabIndexOffset = 22;
// The spares only hold their grid cells; they start in the keypad's grey.
constexpr int kSpareDesignColour = 7;
// The last key the model colours reach: 48 and 49 stay light grey in every
// model and scheme.
constexpr int kLastColouredKey = 47;

constexpr int kArrowToneHz = 300;
constexpr int kArrowToneTicks = 1;

// What a model change rewrites; every other key is the same on both remotes.
constexpr int kDeviceKeys[] = {2, 3, 4, 5, 6, 7, 8, 9};  // caption and code
constexpr int kCodeKeys[] = {33, 37};                    // code only
constexpr int kCaptionKeys[] = {42, 43, 44, 45, 46, 47, 48, 49, 17, 25, 34, 36};  // caption only
// Keys that one remote has and the other has not.
constexpr int kModelOnlyKeys[] = {29, 30, 32, 10, 11, 12, 13, 21, 26, 28, 31, 35, 39, 41};

std::string TagOf(const KeyFace& face) {
  return face.code < 0 ? std::string() : std::to_string(face.code);
}

bool IsKeyIndex(int index) { return index >= kFirstKey && index <= kLastKey; }

// Where an arrow key tries to move the focus from one key.
struct ArrowMove {
  int first = 0;      // key index, 0 for none
  int second = 0;     // tried when the first is hidden; 0 for none
  bool tone = false;  // sounded when neither is visible
};

ArrowMove ArrowMoveFrom(int index, int keyCode) {
  namespace key = forms::key;
  switch (keyCode) {
    case key::kUp:
      if (index >= 6) return {index - 4, index >= 10 ? index - 8 : 0, index >= 10};
      return {index + 44, 0, false};  // top row: same column, bottom row
    case key::kDown:
      if (index <= 45) return {index + 4, index <= 41 ? index + 8 : 0, index <= 41};
      return {index - 44, 0, false};  // bottom row: same column, top row
    case key::kLeft:
      if (index >= 3) return {index - 1, index >= 4 ? index - 2 : 0, index >= 4};
      return {kLastKey, 0, false};
    case key::kRight:
      if (index <= 48) return {index + 1, index <= 47 ? index + 2 : 0, index <= 47};
      return {kFirstKey, 0, false};
    default:
      return {};
  }
}

bool IsArrow(int keyCode) {
  namespace key = forms::key;
  return keyCode == key::kUp || keyCode == key::kDown || keyCode == key::kLeft ||
         keyCode == key::kRight;
}

}  // namespace

void AddKeypad(Kovamain& main) {
  for (const KeyDefinition& definition : kKeyTable) {
    const int i = definition.index;
    const KeyFace& face = definition.six;
    forms::KeyButton& key = main.Add<forms::KeyButton>(
        "Button", main.frmButtons, kRowPitch * (definition.row - 1),
        kColumnPitch * (definition.column - 1), kKeyHeight, kKeyWidth, i);
    key.SetCaption(std::string(face.caption));
    key.SetTag(TagOf(face));
    key.SetVisible(face.shown);
    key.SetBackColor(face.code < 0 ? kSpareDesignColour : face.colour);
    key.SetForeColor(0);
    key.SetAlignment(definition.leftAligned ? forms::Alignment::kLeft : forms::Alignment::kCenter);
    key.SetTabIndex(i + kTabIndexOffset);
    main.Button[i] = &key;
  }
}

void BuildKeypad(Kovamain& main, const SettingsRecord& settings) {
  const int model = settings.Model;
  if (model == 6 || model == 12) {
    main.frmButtons->SetCaption(model == 12 ? kTwelveDeviceTitle : kSixDeviceTitle);
    for (int i : kDeviceKeys) {
      main.Button[i]->SetCaption(std::string(FaceOf(i, model).caption));
      main.Button[i]->SetTag(TagOf(FaceOf(i, model)));
    }
    for (int i : kCodeKeys) main.Button[i]->SetTag(TagOf(FaceOf(i, model)));
    for (int i : kCaptionKeys) main.Button[i]->SetCaption(std::string(FaceOf(i, model).caption));
    for (int i : kModelOnlyKeys) main.Button[i]->SetVisible(FaceOf(i, model).shown);
  }
  // In black and white the keys keep the grey the scheme gave them.
  if (settings.BlackWhite == kFalse) ColourKeypad(main, model);
}

void ColourKeypad(Kovamain& main, int model) {
  if (model != 6 && model != 12) return;
  for (int i = kFirstKey; i <= kLastColouredKey; ++i) {
    main.Button[i]->SetBackColor(FaceOf(i, model).colour);
  }
}

void KeypadKeyUp(forms::Application& app, Kovamain& main, int index, int keyCode, int /*shift*/,
                 const std::function<void()>& showHelp) {
  if (keyCode == forms::key::kF1) {
    if (main.cmdHelp->Enabled()) showHelp();
    return;
  }
  if (!IsArrow(keyCode) || !IsKeyIndex(index)) return;
  const ArrowMove move = ArrowMoveFrom(index, keyCode);
  for (int target : {move.first, move.second}) {
    if (target != 0 && main.Button[target]->Visible()) {
      main.Button[target]->SetFocus();
      return;
    }
  }
  if (move.tone) app.Tone(kArrowToneHz, kArrowToneTicks);
}

}  // namespace kova
