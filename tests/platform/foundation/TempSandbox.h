#pragma once
// A fresh sandbox root per test: the standard user defaults and the sandbox
// folders point into a temporary folder that is removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace lv::test {

class TempSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumivo-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        Sandbox::setRoot(root_);
        UserDefaults::resetStandard();
    }
    void TearDown() override {
        UserDefaults::resetStandard();
        Sandbox::setRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

} // namespace lv::test
