// What a present costs: nothing when nothing changed, one present for a
// burst of input, and only the cells of what changed composed again.
#include <functional>
#include <string>
#include <vector>

#include "forms/painter.h"
#include "forms_fixture.h"

namespace forms_test {
namespace {

namespace key = forms::key;

// A box that counts how often it is drawn.
class CountingBox : public forms::Control {
 public:
  using Control::Control;
  void Draw(forms::Painter& p) override {
    ++draws;
    p.Fill(0, 0, Height(), Width(), 'o', 15, 2);
  }
  int draws = 0;
};

// Two windows side by side: a status label and a list on the left one, a
// counting box on the right one that nothing below changes.
class PresentsTest : public FormsTest {
 protected:
  PresentsTest() {
    // The check composes the whole screen at every present, which would
    // draw the counting box each time; the tests compare by themselves.
    app.SetCheckComposes(false);
    left = MakeForm(forms::BorderStyle::kFixed, 1, 1, 20, 40, "left");
    status = &left->Add<forms::Label>("status", nullptr, 0, 1, 1, 30);
    list = &left->Add<forms::ListBox>("list", nullptr, 2, 1, 10, 30);
    for (int i = 0; i < 2000; ++i) list->AddItem("item " + std::to_string(i));
    right = MakeForm(forms::BorderStyle::kFixed, 1, 42, 20, 36, "right");
    box = &right->Add<CountingBox>("box", nullptr, 1, 1, 5, 20);
    right->Show();
    left->Show();
    list->SetFocus();
    Pump();
  }

 public:
  forms::Application& App() { return app; }
  std::unique_ptr<forms::Form> left;
  std::unique_ptr<forms::Form> right;
  forms::Label* status = nullptr;
  forms::ListBox* list = nullptr;
  CountingBox* box = nullptr;
};

TEST_F(PresentsTest, NothingChangedNothingIsPresented) {
  const int presents = term.PresentCount();
  const int draws = box->draws;
  for (int i = 0; i < 8; ++i) app.Refresh();  // the waits of one key
  // Setting what is already there changes nothing either.
  status->SetCaption(status->Caption());
  list->SetListIndex(list->ListIndex());
  app.Refresh();
  EXPECT_EQ(term.PresentCount(), presents);
  EXPECT_EQ(box->draws, draws);
}

struct ChangeCase {
  const char* name;
  std::function<void(PresentsTest&)> change;
  // Whether the counting box, which the change does not touch, is drawn
  // again (a change of the whole screen draws everything).
  bool boxDrawn;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class EachChange : public PresentsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(EachChange, IsPresentedAndOnlyWhatItTouchesIsDrawn) {
  const int presents = term.PresentCount();
  const int draws = box->draws;
  GetParam().change(*this);
  app.Refresh();
  EXPECT_EQ(term.PresentCount(), presents + 1);
  EXPECT_EQ(box->draws, draws + (GetParam().boxDrawn ? 1 : 0));
  // The picture kept and the picture composed whole are the same.
  EXPECT_EQ(term.Shown(), app.Compose()) << term.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EachChange,
    ::testing::Values(
        ChangeCase{"Caption", [](PresentsTest& test) { test.status->SetCaption("Pressing: TV"); },
                   false},
        ChangeCase{"Colour", [](PresentsTest& test) { test.status->SetBackColor(4); }, false},
        ChangeCase{"Hidden", [](PresentsTest& test) { test.status->SetVisible(false); }, false},
        ChangeCase{"Moved", [](PresentsTest& test) { test.status->Move(1, 5); }, false},
        ChangeCase{"Selection", [](PresentsTest& test) { test.list->SetListIndex(500); }, false},
        ChangeCase{"Focus", [](PresentsTest& test) { test.list->SetEnabled(false); }, false},
        ChangeCase{"TheBoxItself", [](PresentsTest& test) { test.box->SetForeColor(3); }, true},
        ChangeCase{"AnotherWindowInFront", [](PresentsTest& test) { test.right->Show(); }, true},
        ChangeCase{"WindowMoved", [](PresentsTest& test) { test.left->Move(2, 1); }, true},
        ChangeCase{
            "DisplaySetting",
            [](PresentsTest& test) { test.App().SetDisplaySetting(forms::setting::kShadow, 0); },
            true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PresentsTest, TwoChangesFarApartLeaveWhatLiesBetweenThemAlone) {
  auto& middle = left->Add<CountingBox>("middle", nullptr, 13, 1, 3, 30);
  auto& bottom = left->Add<forms::Label>("bottom", nullptr, 17, 1, 1, 30);
  Pump();
  const int draws = middle.draws;
  status->SetCaption("Pressing: TV");
  bottom.SetCaption("Waking up Remote");
  app.Refresh();
  EXPECT_EQ(middle.draws, draws);
  EXPECT_EQ(term.Shown(), app.Compose()) << term.Dump();
  EXPECT_EQ(Text(2, 3, 12), "Pressing: TV");
  EXPECT_EQ(Text(19, 3, 16), "Waking up Remote");
}

// A change under a window in front is composed only where it shows.
TEST_F(PresentsTest, AChangeBehindAWindowInFrontIsComposedOnlyWhereItShows) {
  auto& behind = left->Add<CountingBox>("behind", nullptr, 13, 1, 3, 30);
  auto front = MakeForm(forms::BorderStyle::kFixed, 10, 2, 10, 36, "front");
  front->Show();
  Pump();
  const int presents = term.PresentCount();
  const int draws = behind.draws;
  behind.SetForeColor(3);  // hidden whole
  app.Refresh();
  EXPECT_EQ(term.PresentCount(), presents);
  EXPECT_EQ(behind.draws, draws);
  front->Move(10, 10);  // the box's left part shows
  app.Refresh();
  const int drawsMoved = behind.draws;
  behind.SetForeColor(5);
  app.Refresh();
  EXPECT_EQ(behind.draws, drawsMoved + 1);
  EXPECT_EQ(term.Shown(), app.Compose()) << term.Dump();
  EXPECT_EQ(At(15, 3).ch, 'o');
}

// A change that lies within a label starts composing with the label: what
// lies under it is not drawn, whatever lies over it still is.
TEST_F(PresentsTest, AChangeWithinALabelDrawsNothingUnderItAndAllOverIt) {
  auto& under = left->Add<CountingBox>("under", nullptr, 13, 1, 3, 30);
  auto& label = left->Add<forms::Label>("label", nullptr, 14, 2, 1, 20);
  auto& over = left->Add<CountingBox>("over", nullptr, 14, 18, 1, 3);
  // A window in front over part of the label, its shadow over more of it.
  auto front = MakeForm(forms::BorderStyle::kNone, 16, 8, 1, 4, "front");
  front->Show();
  Pump();
  const int underDraws = under.draws;
  const int overDraws = over.draws;
  label.SetCaption("Sending Code to Remote");
  app.Refresh();
  EXPECT_EQ(under.draws, underDraws);
  EXPECT_EQ(over.draws, overDraws + 1);
  EXPECT_EQ(term.Shown(), app.Compose()) << term.Dump();
  EXPECT_EQ(Text(16, 4, 4), "Send");
  EXPECT_EQ(At(16, 20).ch, 'o');
  // Moved, it leaves cells of what lay under it to draw again.
  label.Move(13, 3);
  app.Refresh();
  EXPECT_GT(under.draws, underDraws);
  EXPECT_EQ(term.Shown(), app.Compose()) << term.Dump();
}

// Where controls lie is kept between presents: whatever moves, hides or
// shows a container takes what it holds along.
TEST_F(PresentsTest, WhatAFrameHoldsGoesWhereverTheFrameGoes) {
  auto& frame = right->Add<forms::Frame>("frame", nullptr, 8, 1, 6, 30);
  auto& inner = right->Add<forms::Label>("inner", &frame, 1, 1, 1, 10);
  inner.SetCaption("inner");
  // The check composes afresh, with every place worked out again.
  app.SetCheckComposes(true);
  Pump();
  auto shownWhereItLies = [&] {
    const forms::Rect r = inner.ScreenRect();
    return Text(r.top, r.left, 5) == "inner";
  };
  EXPECT_TRUE(shownWhereItLies());
  const std::vector<std::function<void()>> changes = {
      [&] { frame.Move(9, 5); },
      [&] { frame.SetWidth(20); },
      [&] { right->Move(3, 40); },
      [&] { right->SetBorderStyle(forms::BorderStyle::kNone); },
      [&] { inner.Move(2, 3); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    app.Refresh();
    EXPECT_TRUE(shownWhereItLies()) << "change " << i << "\n" << term.Dump();
  }
  const forms::Rect was = inner.ScreenRect();
  frame.SetVisible(false);
  app.Refresh();
  EXPECT_NE(Text(was.top, was.left, 5), "inner");
  frame.SetVisible(true);
  app.Refresh();
  EXPECT_TRUE(shownWhereItLies()) << term.Dump();
}

TEST_F(PresentsTest, ABurstOfArrowsEndsInOnePresent) {
  list->SetListIndex(0);
  Pump();
  const int presents = term.PresentCount();
  for (int i = 0; i < 1000; ++i) term.PushKey(key::kDown);
  Pump();
  EXPECT_EQ(list->ListIndex(), 1000);
  EXPECT_EQ(term.PresentCount(), presents + 1);
  EXPECT_EQ(term.Shown(), app.Compose());
}

TEST_F(PresentsTest, AQuietSecondWakesNothing) {
  int idleCalls = 0;
  int waitsWhileQuiet = -1;
  int presentsWhileQuiet = -1;
  term.SetIdleHandler([&] {
    if (++idleCalls == 1) {
      waitsWhileQuiet = term.WaitCount();
      presentsWhileQuiet = term.PresentCount();
      term.AdvanceTime(1000);
      // The input ends after the quiet second, which ends the loop.
    }
  });
  EXPECT_THROW(app.Run(), forms::TerminalClosed);
  EXPECT_EQ(idleCalls, 1);
  // The one wait without a limit lasted the whole second; nothing timed
  // woke the loop, and nothing was presented meanwhile.
  EXPECT_EQ(term.WaitCount(), waitsWhileQuiet);
  EXPECT_EQ(term.TimedWaitCount(), 0);
  EXPECT_EQ(term.PresentCount(), presentsWhileQuiet);
}

}  // namespace
}  // namespace forms_test
