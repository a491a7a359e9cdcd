#pragma once
// The host without a display: the same view tree, no window. It prints
// "headless: screens in <folder>", keeps a PNG of the key window there
// (drawn after a view of it changed, at most once a second and no sooner
// than three times the last drawing took, and written only when the
// picture differs) and reads the line console from a file
// descriptor. With nothing changing it draws nothing and sleeps.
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
    // The next picture, a second after the last one at the soonest.
    void scheduleScreen();
    void drawScreen();

    UIHostOptions options_;
    std::string folder_;
    std::string lastPng_;
    std::unique_ptr<HeadlessConsole> console_;
    std::unique_ptr<ConsoleInput> input_;
    GMainLoop* loop_ = nullptr;
    TimerId screenTimer_ = 0;
    TimePoint drawnAt_{};
    Duration drawTook_{};
    bool drawn_ = false;
};

} // namespace lv
