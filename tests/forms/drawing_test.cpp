// What the controls and windows look like on the screen.
#include <gtest/gtest.h>

#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::Alignment;
using forms::BorderStyle;
using forms::Cell;
namespace setting = forms::setting;

// Expected cells are written as character, fore colour, back colour and whether the cell is left
// to the desktop. Text and At take the row first.
class DrawingTest : public FormsTest {
 protected:
  // A borderless screen-sized form, grey on blue.
  std::unique_ptr<forms::Form> Screen() { return MakeForm(BorderStyle::kNone, 0, 0, 25, 80); }
};

// The label starts at column 3 and is 10 wide, so "Hello" leaves 5 cells. Centred, 2 go to the
// left and 3 to the right, which puts the H at 3 + 2 = 5; aligned right, it is at 3 + 5 = 8. The
// "&" takes up no cell.
TEST_F(DrawingTest, LabelAlignsAndPadsItsCaptionWithTheAccessKeyInItsColour) {
  struct Case {
    Alignment alignment;
    const char* shown;
    int accessCol;  // screen column of the "H"
  };
  for (const Case& c :
       {Case{Alignment::kLeft, "Hello     ", 3}, Case{Alignment::kCenter, "  Hello   ", 5},
        Case{Alignment::kRight, "     Hello", 8}}) {
    SCOPED_TRACE(c.shown);
    auto form = Screen();
    auto& label = form->Add<forms::Label>("lbl", nullptr, 2, 3, 1, 10);
    label.SetCaption("&Hello");
    label.SetAlignment(c.alignment);
    label.SetBackColor(7);
    label.SetForeColor(0);
    form->Show();
    Pump();
    EXPECT_EQ(Text(2, 3, 10), c.shown);
    for (int col = 3; col < 13; ++col) {
      EXPECT_EQ(At(2, col).bg, 7) << col;
      EXPECT_EQ(At(2, col).fg, col == c.accessCol ? 15 : 0) << col;
    }
    EXPECT_EQ(At(2, 13).bg, 1);  // the form again
  }
}

TEST_F(DrawingTest, CaptionMarksAndDisplaySettingsOfLabels) {
  auto form = Screen();
  auto& label = form->Add<forms::Label>("lbl", nullptr, 0, 0, 1, 8);
  // The single "&" marks the B as access key, while the doubled one shows as one plain "&", giving
  // five visible characters.
  label.SetCaption("&B && W");
  label.SetBackColor(0);
  label.SetForeColor(7);
  form->Show();
  // Changed after Show(), so a form already on the screen has to pick up the new colour.
  app.SetDisplaySetting(setting::kAccessKeyColour, 14);
  Pump();
  EXPECT_EQ(Text(0, 0, 8), "B & W   ");
  EXPECT_EQ(At(0, 0).fg, 14);
  EXPECT_EQ(At(0, 2).fg, 7);

  // Disabled: all of the text in the disabled colour, access key included.
  app.SetDisplaySetting(setting::kDisabledColour, 1);
  label.SetEnabled(false);
  Pump();
  for (int col = 0; col < 5; ++col) EXPECT_EQ(At(0, col).fg, 1) << col;
}

TEST_F(DrawingTest, TallLabelWrapsItsText) {
  auto form = Screen();
  auto& label = form->Add<forms::Label>("lbl", nullptr, 0, 0, 2, 10);
  // "one two" fills 7 of 10 columns and " three" would make 13, so the whole word moves to the
  // second row.
  label.SetCaption("one two three");
  form->Show();
  Pump();
  EXPECT_EQ(Text(0, 0, 10), "one two   ");
  EXPECT_EQ(Text(1, 0, 10), "three     ");
}

TEST_F(DrawingTest, FrameDrawsABoxWithItsCaptionInTheTopBorderAndClipsItsContents) {
  auto form = Screen();
  auto& frame = form->Add<forms::Frame>("frm", nullptr, 1, 1, 4, 14);
  frame.SetCaption("&Model");
  frame.SetBackColor(7);
  frame.SetForeColor(0);
  // The label is 30 wide, but the frame has 14 - 2 = 12 columns inside its border, so the text
  // must stop after "l".
  auto& inside = form->Add<forms::Label>("lbl", &frame, 0, 0, 1, 30);
  inside.SetCaption("abcdefghijklmnopqrstuvwxyz");
  inside.SetBackColor(7);
  form->Show();
  Pump();
  // The corner, a blank, five letters and another blank take 8 cells; five line characters and the
  // other corner fill the 14. The M is therefore at column 3.
  EXPECT_EQ(Text(1, 1, 14), "\xDA Model \xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(At(1, 3).fg, 15);  // "M", the access key
  EXPECT_EQ(At(1, 4).fg, 0);
  EXPECT_EQ(Text(4, 1, 14), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  // The child starts at the inner top-left cell and stops at the border.
  EXPECT_EQ(Text(2, 1, 14),
            "\xB3"
            "abcdefghijkl\xB3");
}

TEST_F(DrawingTest, CommandButtonThreeDimensionalAndFlatLooks) {
  auto form = Screen();
  // Takes the initial focus, so the second button is drawn without the focus arrows.
  auto& first = form->Add<forms::CommandButton>("cmdA", nullptr, 0, 0, 3, 12);
  first.SetCaption("&Go");
  auto& button = form->Add<forms::CommandButton>("cmdB", nullptr, 5, 10, 3, 12);
  button.SetCaption("&Save");
  button.SetBackColor(7);
  button.SetTabIndex(1);
  form->Show();
  Pump();
  ASSERT_TRUE(first.HasFocus());

  // Light half-block edge above, dark below, on the form's colour.
  for (int col = 10; col < 22; ++col) {
    // The edges are half blocks: the half not filled by the character shows the form's blue (1),
    // which makes the button look less than three rows high.
    EXPECT_EQ(At(5, col), (Cell{0xDC, 15, 1, false})) << col;
    EXPECT_EQ(At(7, col), (Cell{0xDF, 8, 1, false})) << col;
  }
  EXPECT_EQ(Text(6, 10, 12), "    Save    ");
  EXPECT_EQ(At(6, 14).fg, 15);  // access key colour
  EXPECT_EQ(At(6, 15).fg, 0);   // button text colour
  EXPECT_EQ(At(6, 15).bg, 7);

  // The button text colour is the screen-wide setting, not ForeColor.
  button.SetForeColor(12);
  app.SetDisplaySetting(setting::kButtonTextColour, 2);
  Pump();
  EXPECT_EQ(At(6, 15).fg, 2);

  // Flat: a plain box.
  app.SetDisplaySetting(setting::kThreeD, 0);
  Pump();
  EXPECT_EQ(Text(5, 10, 12), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(Text(6, 10, 12), "\xB3   Save   \xB3");
  EXPECT_EQ(Text(7, 10, 12), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");

  // Disabled: the caption in the disabled colour, access key too.
  app.SetDisplaySetting(setting::kDisabledColour, 1);
  button.SetEnabled(false);
  Pump();
  // The caption keeps its columns, 14 to 17, in the flat look as well.
  for (int col = 14; col < 18; ++col) EXPECT_EQ(At(6, col).fg, 1) << col;
}

// The arrows replace the first and last cell of the middle row, and the caption stays on the same
// column with or without them. Tab has to move them from one button to the other.
TEST_F(DrawingTest, FocusedCommandButtonShowsArrowsBesideItsCaption) {
  auto form = Screen();
  auto& a = form->Add<forms::CommandButton>("a", nullptr, 0, 0, 3, 10);
  a.SetCaption("A");
  auto& b = form->Add<forms::CommandButton>("b", nullptr, 0, 20, 3, 10);
  b.SetCaption("B");
  b.SetTabIndex(1);
  form->Show();
  Pump();
  EXPECT_EQ(Text(1, 0, 10), "\x10   A    \x11");
  EXPECT_EQ(Text(1, 20, 10), "    B     ");
  Key(forms::key::kTab, 9);
  EXPECT_EQ(Text(1, 0, 10), "    A     ");
  EXPECT_EQ(Text(1, 20, 10), "\x10   B    \x11");
}

TEST_F(DrawingTest, KeyButtonHasAShadowAndLooksPressedWhileHeldDown) {
  auto form = Screen();
  // Added first and left with the focus, so that the key under test starts with its normal caption
  // colour.
  auto& other = form->Add<forms::KeyButton>("Button", nullptr, 10, 0, 2, 10, 1);
  other.SetCaption("X");
  auto& k = form->Add<forms::KeyButton>("Button", nullptr, 3, 5, 2, 10, 2);
  k.SetCaption("TV");
  k.SetAlignment(Alignment::kCenter);
  k.SetBackColor(6);
  k.SetForeColor(0);
  k.SetTabIndex(1);
  form->Show();
  Pump();
  ASSERT_TRUE(other.HasFocus());

  // The face is 9 of the 10 columns, 5 to 13, and "TV" is centred in those: 3 blanks before it, 4
  // after. The last column and the lower row belong to the shadow, which starts one cell in; that
  // is why row 4, column 5 is plain form.
  EXPECT_EQ(Text(3, 5, 10), "   TV    \xDC");
  EXPECT_EQ(Text(4, 5, 10), " \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF");
  for (int col = 5; col < 14; ++col) EXPECT_EQ(At(3, col).bg, 6) << col;
  EXPECT_EQ(At(3, 8).fg, 0);
  EXPECT_EQ(At(3, 14), (Cell{0xDC, 0, 1, false}));
  EXPECT_EQ(At(4, 5), (Cell{' ', 0, 1, false}));
  for (int col = 6; col < 15; ++col) EXPECT_EQ(At(4, col), (Cell{0xDF, 0, 1, false})) << col;

  // Held down: one column to the right, no shadow.
  Mouse(forms::InputEvent::MouseAction::kPress, 7, 3);
  // The face now covers columns 6 to 14, where the shadow was, and column 5 shows the form. The
  // caption moves along from column 8 to 9.
  EXPECT_EQ(Text(3, 5, 10), "    TV    ");
  EXPECT_EQ(At(3, 5).bg, 1);
  for (int col = 6; col < 15; ++col) EXPECT_EQ(At(3, col).bg, 6) << col;
  for (int col = 5; col < 15; ++col) EXPECT_EQ(At(4, col), (Cell{' ', 0, 1, false})) << col;
  Mouse(forms::InputEvent::MouseAction::kRelease, 7, 3);
  EXPECT_EQ(Text(3, 5, 10), "   TV    \xDC");

  // The focus (given by the click) shows in the caption's colour.
  ASSERT_TRUE(k.HasFocus());
  // Only a change from the normal colour is required here, not a particular one; the face must
  // stay as it was.
  EXPECT_NE(At(3, 8).fg, 0);
  EXPECT_EQ(At(3, 8).bg, 6);

  // A black key casts a dark grey shadow.
  k.SetBackColor(0);
  Pump();
  EXPECT_EQ(At(3, 14).fg, 8);
  EXPECT_EQ(At(4, 6).fg, 8);
}

// In the flat look the focus swaps the key's two colours, 0 on 7 becoming 7 on 0. With the
// three-dimensional look back on, the face keeps its 7 and the caption changes instead.
TEST_F(DrawingTest, FocusedKeyInTheFlatLookIsReversedNotRecoloured) {
  auto form = Screen();
  auto& k = form->Add<forms::KeyButton>("Button", nullptr, 3, 5, 2, 10, 2);
  k.SetCaption("TV");
  k.SetAlignment(Alignment::kCenter);
  k.SetBackColor(7);
  k.SetForeColor(0);
  app.SetDisplaySetting(setting::kThreeD, 0);
  form->Show();
  Pump();
  ASSERT_TRUE(k.HasFocus());
  // Grey text on a black face: no colour the black-and-white look lacks.
  for (int col = 5; col < 14; ++col) EXPECT_EQ(At(3, col).bg, 0) << col;
  EXPECT_EQ(At(3, 8), (Cell{'T', 7, 0, false}));

  app.SetDisplaySetting(setting::kThreeD, -1);
  Pump();
  EXPECT_EQ(At(3, 8).bg, 7);
  EXPECT_NE(At(3, 8).fg, 0);
}

TEST_F(DrawingTest, KeyButtonCaptionAlignment) {
  auto form = Screen();
  auto& k = form->Add<forms::KeyButton>("k", nullptr, 0, 0, 2, 10);
  k.SetCaption("B/AUDIO");
  k.SetAlignment(Alignment::kLeft);
  // Holds the focus, so the key is drawn in its plain state. The caption's 7 characters and 2
  // blanks fill the face, and the shadow takes the tenth column.
  form->Add<forms::CommandButton>("c", nullptr, 5, 0, 3, 5).SetTabIndex(-1);
  form->Show();
  Pump();
  EXPECT_EQ(Text(0, 0, 10), "B/AUDIO  \xDC");
}

// The mark and a blank take 4 cells, so the captions start at column 4: the O, an access key, is
// there and the n at column 5. The focus swaps the caption's colours from 0 on 7 to 7 on 0, except
// that the access key keeps its own fore colour.
TEST_F(DrawingTest, OptionButtonAndCheckBoxShowTheirValuesAndFocus) {
  auto form = Screen();
  auto& option = form->Add<forms::OptionButton>("opt", nullptr, 0, 0, 1, 10);
  option.SetCaption("&One");
  option.SetBackColor(7);
  option.SetForeColor(0);
  auto& check = form->Add<forms::CheckBox>("chk", nullptr, 1, 0, 1, 10);
  check.SetCaption("Two");
  check.SetBackColor(7);
  check.SetForeColor(0);
  check.SetTabIndex(1);
  form->Show();
  Pump();
  EXPECT_EQ(Text(0, 0, 10), "( ) One   ");
  EXPECT_EQ(Text(1, 0, 10), "[ ] Two   ");
  // The focused one shows its caption in reverse.
  ASSERT_TRUE(option.HasFocus());
  EXPECT_EQ(At(0, 5).fg, 7);
  EXPECT_EQ(At(0, 5).bg, 0);
  EXPECT_EQ(At(0, 4).bg, 0);
  EXPECT_EQ(At(0, 4).fg, 15);  // the access key keeps its colour
  EXPECT_EQ(At(1, 4).bg, 7);

  option.SetValue(true);
  check.SetValue(1);
  Pump();
  EXPECT_EQ(Text(0, 0, 4), "(\x07) ");
  EXPECT_EQ(Text(1, 0, 4), "[X] ");
}

TEST_F(DrawingTest, ListBoxShowsItemsSelectionAndScrollIndicator) {
  auto form = Screen();
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 3, 10);
  list.SetBackColor(7);
  list.SetForeColor(0);
  auto& other = form->Add<forms::CommandButton>("cmd", nullptr, 10, 0, 3, 10);
  // Keeps the focus off the list at first, since a selected row looks different with and without
  // it.
  other.SetTabIndex(-1);
  list.AddItem("alpha");
  list.AddItem("beta");
  form->Show();
  Pump();
  ASSERT_TRUE(other.HasFocus());
  EXPECT_EQ(Text(0, 0, 10), "alpha     ");
  EXPECT_EQ(Text(1, 0, 10), "beta      ");
  EXPECT_EQ(Text(2, 0, 10), "          ");  // no indicator while all fit

  list.SetListIndex(1);
  Pump();
  // Kept for comparison: the selection must stand out from the list's 7 without the focus, and
  // look different again with it.
  const Cell unfocused = At(1, 0);
  EXPECT_NE(unfocused.bg, 7);
  list.SetFocus();
  Pump();
  EXPECT_EQ(At(1, 0).fg, 7);  // focused: reverse colours
  EXPECT_EQ(At(1, 0).bg, 0);
  EXPECT_NE(At(1, 0), unfocused);
  EXPECT_EQ(At(0, 0).bg, 7);

  // Five items no longer fit in three rows, so the last column now shows the arrows and the text
  // is compared over 9 columns. Adding items at the end leaves the first row where it was.
  for (const char* item : {"gamma", "delta", "epsilon"}) list.AddItem(item);
  Pump();
  EXPECT_EQ(At(0, 9).ch, 0x1E);
  EXPECT_EQ(At(2, 9).ch, 0x1F);
  EXPECT_EQ(Text(0, 0, 9), "alpha    ");
}

// A focused list with nothing selected has no highlight to show where the focus is, so it reverses
// one cell. The test follows that cell from the empty list to the filled one, then to a selection
// and to the loss of the focus.
TEST_F(DrawingTest, FocusedListWithoutSelectionMarksItsFirstCell) {
  auto form = Screen();
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 3, 10);
  list.SetBackColor(7);
  list.SetForeColor(0);
  auto& other = form->Add<forms::CommandButton>("cmd", nullptr, 10, 0, 3, 10);
  other.SetTabIndex(-1);
  form->Show();
  Pump();
  ASSERT_TRUE(other.HasFocus());
  EXPECT_EQ(At(0, 0), (Cell{' ', 0, 7, false}));
  // Empty, then filled: the cue is on the first cell, the text unchanged.
  list.SetFocus();
  Pump();
  EXPECT_EQ(At(0, 0), (Cell{' ', 7, 0, false}));
  list.AddItem("beta");
  list.AddItem("alpha");
  Pump();
  EXPECT_EQ(Text(0, 0, 10), "beta      ");
  EXPECT_EQ(At(0, 0), (Cell{'b', 7, 0, false}));
  // The next cell keeps the normal colours, which tells the cue from a selected row, where the
  // second cell is reversed too.
  EXPECT_EQ(At(0, 1), (Cell{'e', 0, 7, false}));
  EXPECT_EQ(At(1, 0), (Cell{'a', 0, 7, false}));
  // Once an item is selected its highlight is the cue.
  list.SetListIndex(1);
  Pump();
  EXPECT_EQ(At(0, 0), (Cell{'b', 0, 7, false}));
  EXPECT_EQ(At(1, 1), (Cell{'l', 7, 0, false}));
  other.SetFocus();
  list.SetListIndex(-1);
  Pump();
  EXPECT_EQ(At(0, 0), (Cell{'b', 0, 7, false})) << "no cue without the focus";
}

// The horizontal bar has 7 - 2 = 5 track cells for the values 0 to 4, so the thumb is at cell 1 +
// value. The vertical one runs from row 2 to 5, with the arrows at the ends and two track cells;
// at its maximum the thumb is on row 4.
TEST_F(DrawingTest, ScrollBarsShowArrowsTrackAndThumb) {
  auto form = Screen();
  auto& h = form->Add<forms::ScrollBar>("hsc", nullptr, 0, 0, 1, 7);
  h.SetMin(0);
  h.SetMax(4);
  auto& v = form->Add<forms::ScrollBar>("vsc", nullptr, 2, 0, 4, 1);
  v.SetOrientation(forms::ScrollBar::Orientation::kVertical);
  v.SetMax(10);
  v.SetValue(10);
  form->Show();
  Pump();
  EXPECT_EQ(Text(0, 0, 7), "\x11\xDB\xB0\xB0\xB0\xB0\x10");
  h.SetValue(4);
  Pump();
  EXPECT_EQ(Text(0, 0, 7), "\x11\xB0\xB0\xB0\xB0\xDB\x10");
  h.SetValue(2);
  Pump();
  EXPECT_EQ(Text(0, 0, 7), "\x11\xB0\xB0\xDB\xB0\xB0\x10");
  EXPECT_EQ(At(2, 0).ch, 0x1E);
  EXPECT_EQ(At(3, 0).ch, 0xB0);
  EXPECT_EQ(At(4, 0).ch, 0xDB);
  EXPECT_EQ(At(5, 0).ch, 0x1F);
}

// Cells no window covers are marked as desktop until a fill character is set; from then on they
// are ordinary cells holding that character, grey on black.
TEST_F(DrawingTest, DesktopIsLeftToTheTerminalOrFilled) {
  auto form = MakeForm(BorderStyle::kNone, 5, 5, 2, 2);
  form->Show();
  app.SetDisplaySetting(setting::kShadow, 0);
  Pump();
  EXPECT_TRUE(At(0, 0).desktop);
  EXPECT_FALSE(At(5, 5).desktop);
  app.SetDisplaySetting(setting::kDesktopFill, 0xB0);
  Pump();
  EXPECT_EQ(At(0, 0), (Cell{0xB0, 7, 0, false}));
  EXPECT_EQ(At(24, 79), (Cell{0xB0, 7, 0, false}));
}

TEST_F(DrawingTest, ShadowFallsRightAndBelowTheActiveWindowKeepingCharacters) {
  auto back = Screen();
  auto& text = back->Add<forms::Label>("lbl", nullptr, 9, 0, 1, 80);
  // A full row of text just below the window, so the shadow can be seen to change the colours and
  // keep the characters.
  text.SetCaption(std::string(80, 'x'));
  back->Show();
  auto window = MakeForm(BorderStyle::kNone, 5, 10, 4, 20, "top");
  window->SetBackColor(4);
  window->Show();
  Pump();
  // Bottom row 9 from column 11 to 30, right column 30 from row 6 to 9.
  EXPECT_EQ(At(9, 10), (Cell{'x', 0, 7, false}));
  for (int col = 11; col <= 30; ++col) EXPECT_EQ(At(9, col), (Cell{'x', 8, 0, false})) << col;
  EXPECT_EQ(At(9, 31).bg, 7);
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(At(row, 30), (Cell{' ', 8, 0, false})) << row;
  EXPECT_EQ(At(5, 30).bg, 1);

  app.SetDisplaySetting(setting::kShadow, 0);
  Pump();
  EXPECT_EQ(At(9, 20), (Cell{'x', 0, 7, false}));

  // Over the desktop the terminal's picture stays as it was.
  back->Hide();
  app.SetDisplaySetting(setting::kShadow, -1);
  Pump();
  EXPECT_EQ(At(9, 20), (Cell{' ', 7, 0, true}));
}

// While active, the window has a title bar across the whole top row, corners included, in the two
// title colours; the side and bottom borders are drawn as lines.
TEST_F(DrawingTest, TitleBarOfActiveAndInactiveWindows) {
  auto window = MakeForm(BorderStyle::kFixed, 5, 10, 8, 30);
  window->SetCaption("Hello");
  window->SetBackColor(7);
  window->SetForeColor(0);
  window->Show();
  app.SetDisplaySetting(setting::kTitleBackColour, 4);
  app.SetDisplaySetting(setting::kTitleForeColour, 14);
  Pump();
  EXPECT_EQ(Text(5, 10, 30),
            " [\xF0]"
            "        Hello      "
            "[\x1F][\x1E] ");
  for (int col = 10; col < 40; ++col) {
    EXPECT_EQ(At(5, col).bg, 4) << col;
    EXPECT_EQ(At(5, col).fg, 14) << col;
  }
  EXPECT_EQ(At(6, 10).ch, 0xB3);
  EXPECT_EQ(At(12, 10).ch, 0xC0);
  // The border takes one cell on each side, so 8 by 30 leaves 6 by 28 inside.
  EXPECT_EQ(window->ScaleHeight(), 6);
  EXPECT_EQ(window->ScaleWidth(), 28);

  // Another window on top: this one's title bar is in its own colours.
  auto other = MakeForm(BorderStyle::kNone, 20, 0, 2, 5, "other");
  other->Show();
  Pump();
  // No longer active, the window shows its border line and corners in the title row, with the
  // caption and the same boxes set into it, in the form's own 0 on 7.
  EXPECT_EQ(Text(5, 10, 30),
            "\xDA[\xF0]\xC4\xC4\xC4\xC4\xC4\xC4\xC4 Hello \xC4\xC4\xC4\xC4\xC4[\x1F][\x1E]\xBF");
  EXPECT_EQ(At(5, 20).bg, 7);
  EXPECT_EQ(At(5, 20).fg, 0);
}

}  // namespace
}  // namespace forms_test
