/*
 * Lets a test check the order of life-cycle calls as plain text: each recorded hook appends
 * "name.method" to a table the test owns. The table is held by reference, so several controllers
 * can share one and it must outlive them.
 */
#pragma once
// A controller that writes its life-cycle calls into a shared table.
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace lv::test {

using CallTable = std::vector<std::string>;

class RecordingController : public UIViewController {
public:
    RecordingController(std::string name, CallTable& calls) : name_(std::move(name)), calls_(calls) {}
    // Parent entries print this name, so a move reads like "Home.willMoveToParent(Tabs)", or "nil"
    // when the controller is taken out.
    std::string className() const override { return name_; }
    void viewDidLoad() override { calls_.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { calls_.push_back(name_ + ".viewWillAppear"); }
    void viewDidAppear(bool) override { calls_.push_back(name_ + ".viewDidAppear"); }
    void viewWillDisappear(bool) override {
        // Notes the reason while the controller is still leaving. A dismissed one named Upload
        // gives "Upload.viewWillDisappear dismissed".
        calls_.push_back(name_ + ".viewWillDisappear" + (isMovingFromParentViewController() ? " moving" : "") +
                         (isBeingDismissed() ? " dismissed" : ""));
    }
    void viewDidDisappear(bool) override { calls_.push_back(name_ + ".viewDidDisappear"); }
    void willMoveToParentViewController(UIViewController* p) override {
        calls_.push_back(name_ + ".willMoveToParent(" + (p ? p->className() : "nil") + ")");
    }
    void didMoveToParentViewController(UIViewController* p) override {
        calls_.push_back(name_ + ".didMoveToParent(" + (p ? p->className() : "nil") + ")");
    }
    void prepareForSegue(UIStoryboardSegue& segue, UIResponder*) override;
    unsigned supportedInterfaceOrientations() const override { return orientations; }
    unsigned orientations = UIInterfaceOrientationMaskAllButUpsideDown;

private:
    std::string name_;
    CallTable& calls_;
};

} // namespace lv::test
