#pragma once
// The headless host's line console: one command a line, one answer ("ok
// ...", or "error: ..." for anything it cannot do), the program going on
// after a bad line. Commands:
//   tree                      the key window's tree as text
//   find NAME                 the view with that identifier or text
//   tap X Y | tap NAME        a tap at a point or a view's centre
//   longpress X Y | NAME      a long press
//   drag X1 Y1 X2 Y2          a drag
//   type TEXT                 text to the first responder ("\n" is return)
//   screenshot PATH           a PNG of the key window
//   rotate                    turns the device, as the controllers allow
//   background | foreground   the application's state
//   wait SECONDS              the next command waits
//   quit                      ends the program
// A reading console (the window host's, for tests) answers tree and find
// only: in a window, a person's input comes through the window.
// Lines longer than kMaxLine are refused whole. Gestures and waits take
// real time: the lines after them wait their turn.
//
// Main thread only.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/host/UIHostTouches.h"

namespace lv {

class HeadlessConsole {
public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxQueued = 1000;

    // `write` prints one answer line (without its line feed); `quit` ends the program.
    HeadlessConsole(std::function<void(const std::string&)> write, std::function<void()> quit);
    // One answer line to standard output, flushed.
    static void printLine(const std::string& line);
    // A console that reads the tree and acts on nothing.
    static std::unique_ptr<HeadlessConsole> reading(std::function<void(const std::string&)> write);
    ~HeadlessConsole();

    // Input as it arrives, in any pieces; complete lines are run in order.
    void feed(const char* data, std::size_t size);

private:
    void queue(std::string line);
    void runNext();
    // Runs one line; false when it finishes later (calls finished() then).
    bool run(const std::string& line);
    void finished();
    void answer(const std::string& text) { write_(text); }

    std::function<void(const std::string&)> write_;
    std::function<void()> quit_;
    std::string partial_;
    bool discarding_ = false;
    std::deque<std::string> lines_;
    bool busy_ = false;
    bool readOnly_ = false;
    UIHostTouches touches_;
};

} // namespace lv
