/*
 * Builds small view trees under the test window, ties them together with anchor constraints, runs
 * a layout pass and compares the resulting frames with rectangles worked out by hand. Children
 * start at a recognisable frame, so a view the solver leaves alone can be told from one it has
 * placed. Layout is asked for explicitly before frames are read, because activating a constraint
 * is not taken to move anything by itself. The later tests cover what the solver falls back to
 * when constraints cannot be met, and which constraints stay active once a view leaves the tree.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/LayoutEngine.h"
#include "platform/ui/UILabel.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class ConstraintTest : public UITest {
protected:
    // Gives a view that covers the window and keeps its frame, unlike those from child(), so it
    // serves as the fixed reference for the anchors. It is built from the current bounds, so a
    // change of device has to come first.
    std::shared_ptr<UIView> root() {
        auto r = std::make_shared<UIView>(window().bounds());
        window().addSubview(r);
        return r;
    }
    std::shared_ptr<UIView> child(UIView& parent) {
        // This start frame doubles as a marker: a case that expects {{1, 2}, {3, 4}} states that
        // layout did not touch the view.
        auto c = std::make_shared<UIView>(CGRect{{1, 2}, {3, 4}});
        // Without this the start frame would count as constraints of its own and compete with
        // those of the test.
        c->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent.addSubview(c);
        return c;
    }
};

TEST_F(ConstraintTest, SolvesPinsCentringAndMultipliers) {
    struct Case {
        const char* name;
        // Receives the root and both children. A case that leaves the last parameter unnamed puts
        // no constraint on b and expects its start frame back.
        std::function<void(UIView& root, UIView& a, UIView& b)> build;
        CGRect wantA;
        CGRect wantB;
    };
    // The phone's window is 390 x 844.
    const Case cases[] = {
        {"pinned to the edges with insets",
         [](UIView& r, UIView& a, UIView&) {
             // Constants are added to the other anchor, so insets at the far edges are negative:
             // the right edge is 390 - 20 = 370, giving a width of 370 - 10 = 360, and the bottom
             // is 844 - 40 = 804, giving a height of 804 - 30 = 774.
             NSLayoutConstraint::activateConstraints({a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor(), 10),
                                                      a.trailingAnchor().constraintEqualToAnchor(r.trailingAnchor(), -20),
                                                      a.topAnchor().constraintEqualToAnchor(r.topAnchor(), 30),
                                                      a.bottomAnchor().constraintEqualToAnchor(r.bottomAnchor(), -40)});
         },
         {{10, 30}, {360, 774}}, {{1, 2}, {3, 4}}},
        {"centred with a fixed size",
         [](UIView& r, UIView& a, UIView&) {
             // The origin follows from centre and size: x = 195 - 100 / 2 = 145, y = 422 + 10 - 50
             // / 2 = 407.
             NSLayoutConstraint::activateConstraints({a.centerXAnchor().constraintEqualToAnchor(r.centerXAnchor()),
                                                      a.centerYAnchor().constraintEqualToAnchor(r.centerYAnchor(), 10),
                                                      a.widthAnchor().constraintEqualToConstant(100),
                                                      a.heightAnchor().constraintEqualToConstant(50)});
         },
         {{145, 407}, {100, 50}}, {{1, 2}, {3, 4}}},
        {"half the width, a sibling beside it with a gap, square",
         [](UIView& r, UIView& a, UIView& b) {
             // The height of a depends on its width, so the vertical result needs the horizontal
             // one first: 390 * 0.5 = 195 for both. Then b starts at 195 + 5 = 200 and, having no
             // width constraint, gets 390 - 200 = 190 from its two edges.
             NSLayoutConstraint::activateConstraints({a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                                                      a.topAnchor().constraintEqualToAnchor(r.topAnchor()),
                                                      a.widthAnchor().constraintEqualToAnchor(r.widthAnchor(), 0.5, 0),
                                                      a.heightAnchor().constraintEqualToAnchor(a.widthAnchor(), 1, 0),
                                                      b.leadingAnchor().constraintEqualToAnchor(a.trailingAnchor(), 5),
                                                      b.trailingAnchor().constraintEqualToAnchor(r.trailingAnchor()),
                                                      b.topAnchor().constraintEqualToAnchor(a.bottomAnchor()),
                                                      b.heightAnchor().constraintEqualToConstant(20)});
         },
         {{0, 0}, {195, 195}}, {{200, 195}, {190, 20}}},
        {"an inequality the other constraints would break",
         [](UIView& r, UIView& a, UIView&) {
             // The minimum of 60 keeps its default priority, so it beats the weaker wish for 40
             // below and the width ends at 60.
             NSLayoutConstraint::activateConstraints({a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor()),
                                                      a.topAnchor().constraintEqualToAnchor(r.topAnchor()),
                                                      a.heightAnchor().constraintEqualToConstant(10),
                                                      a.widthAnchor().constraintGreaterThanOrEqualToConstant(60)});
             // Built apart from the batch so that its priority can be lowered before it becomes
             // active.
             auto low = a.widthAnchor().constraintEqualToConstant(40);
             low->priority = UILayoutPriority::DefaultHigh;
             low->setActive(true);
         },
         {{0, 0}, {60, 10}}, {{1, 2}, {3, 4}}},
        {"nested: a child of a constrained view follows it",
         [](UIView& r, UIView& a, UIView& b) {
             // Moves b under a before any constraint exists; a removal afterwards would deactivate
             // those that tie b to views outside it. The caller's shared pointer keeps b alive
             // between the two calls.
             b.removeFromSuperview();
             a.addSubview(b.sharedFromThis());
             // The wanted frame of b is in the coordinates of a, not of the root: x = 100 - 10 -
             // 20 = 70 and y = 100 - 10 - 30 = 60.
             NSLayoutConstraint::activateConstraints({a.leadingAnchor().constraintEqualToAnchor(r.leadingAnchor(), 50),
                                                      a.topAnchor().constraintEqualToAnchor(r.topAnchor(), 60),
                                                      a.widthAnchor().constraintEqualToConstant(100),
                                                      a.heightAnchor().constraintEqualToConstant(100),
                                                      b.trailingAnchor().constraintEqualToAnchor(a.trailingAnchor(), -10),
                                                      b.bottomAnchor().constraintEqualToAnchor(a.bottomAnchor(), -10),
                                                      b.widthAnchor().constraintEqualToConstant(20),
                                                      b.heightAnchor().constraintEqualToConstant(30)});
         },
         {{50, 60}, {100, 100}}, {{70, 60}, {20, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = root();
        auto a = child(*r);
        auto b = child(*r);
        c.build(*r, *a, *b);
        window().layoutIfNeeded();
        EXPECT_EQ(a->frame(), c.wantA);
        EXPECT_EQ(b->frame(), c.wantB);
        // Takes the whole tree out so that the next case is laid out without the views and
        // constraints of this one.
        r->removeFromSuperview();
    }
}

TEST_F(ConstraintTest, SafeAreaGuideOnPhoneAndPad) {
    struct Case {
        DeviceProfile profile;
        CGRect want;
    };
    // On the phone the guide runs from 47 to 47 + 763 = 810, which leaves 34 of the 844 points at
    // the bottom. On the pad it runs from 24 to 1160 at a width of 820.
    const Case cases[] = {{DeviceProfile::phone(), {{0, 47}, {390, 763}}}, {DeviceProfile::pad(), {{0, 24}, {820, 1136}}}};
    for (const auto& c : cases) {
        // Has to precede root(), which copies the window's bounds at that moment.
        ScreenModel::apply(c.profile);
        auto r = root();
        auto a = child(*r);
        NSLayoutConstraint::activateConstraints(
            {a.get()->leadingAnchor().constraintEqualToAnchor(r->safeAreaLayoutGuide().leadingAnchor()),
             a->trailingAnchor().constraintEqualToAnchor(r->safeAreaLayoutGuide().trailingAnchor()),
             a->topAnchor().constraintEqualToAnchor(r->safeAreaLayoutGuide().topAnchor()),
             a->bottomAnchor().constraintEqualToAnchor(r->safeAreaLayoutGuide().bottomAnchor())});
        window().layoutIfNeeded();
        EXPECT_EQ(a->frame(), c.want);
    }
}

// Leading and top fix just the position; width and height have no constraint and must come from
// the label's own measurement of its text.
TEST_F(ConstraintTest, IntrinsicSizeFillsWhatConstraintsLeaveOpen) {
    auto r = root();
    auto label = std::make_shared<UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Hello");
    r->addSubview(label);
    NSLayoutConstraint::activateConstraints({label->leadingAnchor().constraintEqualToAnchor(r->leadingAnchor(), 16),
                                             label->topAnchor().constraintEqualToAnchor(r->topAnchor(), 100)});
    window().layoutIfNeeded();
    CGSize s = label->intrinsicContentSize();
    // Guards the next check: if the label measured its text as nothing, comparing the frame with
    // that size would still pass.
    EXPECT_GT(s.width, 20);
    EXPECT_EQ(label->frame(), (CGRect{{16, 100}, s}));
}

TEST_F(ConstraintTest, ContradictionsAndCyclesKeepTheFramesAndLogOnce) {
    auto r = root();
    auto a = child(*r);
    auto b = child(*r);
    // Two different frames, so that each view is shown to keep its own values rather than a common
    // default.
    a->setFrame({{5, 6}, {7, 8}});
    b->setFrame({{9, 10}, {11, 12}});
    // Two different widths, and two views each placed after the other.
    NSLayoutConstraint::activateConstraints({a->widthAnchor().constraintEqualToConstant(100),
                                             a->widthAnchor().constraintEqualToConstant(200),
                                             a->topAnchor().constraintEqualToAnchor(b->bottomAnchor(), 10),
                                             b->topAnchor().constraintEqualToAnchor(a->bottomAnchor(), 10)});
    // The capture spans both layouts, since a message repeated by the second one has to show up in
    // the count.
    testing::internal::CaptureStderr();
    window().layoutIfNeeded();
    // Marks the tree dirty again; otherwise the second call could return without solving anything.
    r->setNeedsLayout();
    window().layoutIfNeeded();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->frame(), (CGRect{{5, 6}, {7, 8}}));
    EXPECT_EQ(b->frame(), (CGRect{{9, 10}, {11, 12}}));
    std::size_t lines = 0;
    // Counts occurrences of the word, not lines, so each message may contain it just once. The
    // horizontal axis fails on widths 100 and 200, the vertical one on a cycle that would need the
    // two heights to add up to -20.
    for (std::size_t at = log.find("contradict"); at != std::string::npos; at = log.find("contradict", at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << log;  // one per axis, not again on the second layout
}

TEST_F(ConstraintTest, RemovingAViewDropsItsConstraintsToOutside) {
    auto r = root();
    auto a = child(*r);
    // The test holds its own pointer to the constraint, so its state can still be read after the
    // removal.
    auto c = a->leadingAnchor().constraintEqualToAnchor(r->leadingAnchor(), 10);
    c->setActive(true);
    a->removeFromSuperview();
    EXPECT_FALSE(c->isActive());
}

// What decides is whether a constraint crosses the border of the removed subtree: one that lies
// wholly inside or wholly outside stays active, one with an end on each side is dropped.
TEST_F(ConstraintTest, RemovingAViewKeepsConstantSizesInsideAndElsewhere) {
    auto r = root();
    auto a = child(*r), b = child(*r);
    auto inA = child(*a);
    auto bWidth = b->widthAnchor().constraintEqualToConstant(30);
    auto innerWidth = inA->widthAnchor().constraintEqualToConstant(20);
    auto aToB = a->leftAnchor().constraintEqualToAnchor(b->rightAnchor(), 5);
    for (const auto& c : {bWidth, innerWidth, aToB}) c->setActive(true);
    a->removeFromSuperview();
    EXPECT_TRUE(bWidth->isActive()) << "a size of a view that stays";
    EXPECT_TRUE(innerWidth->isActive()) << "a size inside the view that left";
    EXPECT_FALSE(aToB->isActive());
    // Checks that the surviving width still takes part in solving and is not merely flagged
    // active: b started 3 wide, so 30 can come from that constraint alone.
    b->leftAnchor().constraintEqualToAnchor(r->leftAnchor(), 7)->setActive(true);
    r->layoutIfNeeded();
    EXPECT_EQ(b->frame().size.width, 30);
    EXPECT_EQ(b->frame().origin.x, 7);
}

} // namespace
} // namespace lv
