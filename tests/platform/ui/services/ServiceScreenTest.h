#pragma once
// A plain root controller in the key window, over which the service screens
// (share sheet, menus, document picker) are presented and tapped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv::test {

class ServiceScreenTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        root = std::make_shared<UIViewController>();
        window().setRootViewController(root);
        window().makeKeyAndVisible();
    }
    void present(std::shared_ptr<UIViewController> controller) {
        root->presentViewController(std::move(controller), true);
        advance(0.6);
    }
    // Taps the view with this accessibility identifier and lets its animations end.
    void tap(const std::string& identifier) {
        UIView* v = UIInspector::findByIdentifier(window(), identifier);
        ASSERT_TRUE(v) << identifier << " not shown in\n" << UIInspector::dump(window());
        UIEventDriver(window()).tap(*v);
        advance(0.6);
    }
    std::shared_ptr<UIViewController> root;
};

} // namespace lv::test
