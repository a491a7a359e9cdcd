#pragma once
// The host without a display: the same view tree, no window. It prints
// "headless: screens in <folder>", keeps a PNG of the key window there
// (written at most once a second, and only after the picture changed) and
// reads the line console from a file descriptor.
//
// Main thread only.
#include <glib.h>

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/host/UIHostOptions.h"

namespace lv {

class ConsoleInput;
class HeadlessConsole;
class GLibRunLoopSource;

class HeadlessHost {
public:
    explicit HeadlessHost(const UIHostOptions& options);
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    const std::string& screensFolder() const { return folder_; }
    std::string screenPath() const { return folder_ + "/window.png"; }
    // Runs until quit; returns the exit status.
    int run();
    void quit();
    // Writes the key window's picture when it differs from the last one.
    bool writeScreenIfChanged();

private:
    UIHostOptions options_;
    std::string folder_;
    std::string lastPng_;
    std::unique_ptr<HeadlessConsole> console_;
    std::unique_ptr<ConsoleInput> input_;
    GMainLoop* loop_ = nullptr;
    TimerId screenTimer_ = 0;
};

} // namespace lv
