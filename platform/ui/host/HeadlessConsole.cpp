/*
 * Cuts incoming bytes into lines, queues them and runs them one at a time against the key window.
 * feed() gathers a line, queue() holds it, and runNext() runs lines until one needs real time;
 * busy_ then holds the rest back until finished() starts the queue again. A gesture or a wait
 * answers from its callback, after run() has returned. Refusals of overlong or surplus lines are
 * answered as they arrive, so they can overtake commands still waiting.
 */
#include "platform/ui/host/HeadlessConsole.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDispatcher.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/host/UIHost.h"

namespace lv {

namespace {

// Drops the "\r" of CRLF input along with blanks; a line of blanks alone becomes empty, which
// run() passes over without an answer.
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// True only when the text holds exactly `count` numbers: with 2, "10 20" passes, while "10 20 30"
// fails on the extra word and "12 Main" on the second read. After a failure `out` may be partly
// written.
bool parseNumbers(const std::string& text, double* out, int count) {
    std::istringstream in(text);
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    std::string extra;
    return !(in >> extra);
}

UIView* findView(UIWindow& w, const std::string& name) {
    if (UIView* v = UIInspector::findByIdentifier(w, name)) return v;
    return UIInspector::findByText(w, name);
}

// A point from "X Y" or a view's name.
bool target(UIWindow& w, const std::string& arg, CGPoint& p, std::string& error) {
    double xy[2];
    // Numbers win over names: a view whose text is "10 20" cannot be reached by that text here.
    // Anything else is looked up as a name, by identifier before text.
    if (parseNumbers(arg, xy, 2)) {
        p = {xy[0], xy[1]};
        return true;
    }
    if (arg.empty()) {
        error = "needs X Y or a view's identifier or text";
        return false;
    }
    UIView* v = findView(w, arg);
    if (!v) {
        error = "no view \"" + arg + "\"";
        return false;
    }
    // The centre in window points: a frame starting at x 20 and 100 wide is touched at x 70.
    CGRect f = v->frameInWindow();
    p = {f.minX() + f.width() / 2, f.minY() + f.height() / 2};
    return true;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash and the character after it are consumed as a pair, so two backslashes
        // followed by n give one backslash and the letter n, not a line feed. A lone backslash at
        // the end of the text stays as it is.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            if (c == 'n') out += '\n';
            else if (c == 't') out += '\t';
            else out += c;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

HeadlessConsole::HeadlessConsole(std::function<void(const std::string&)> write, std::function<void()> quit)
    : write_(std::move(write)), quit_(std::move(quit)) {}

void HeadlessConsole::printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::unique_ptr<HeadlessConsole> HeadlessConsole::reading(std::function<void(const std::string&)> write) {
    auto console = std::make_unique<HeadlessConsole>(std::move(write), nullptr);
    console->readOnly_ = true;
    return console;
}

// The timers for a wait and for the next line capture this, so they are cancelled by target before
// the object goes.
HeadlessConsole::~HeadlessConsole() { RunLoop::main().cancelTarget(this); }

void HeadlessConsole::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n') {
            // An overlong line is answered here, at its line feed, so it gets one error however
            // many pieces it came in.
            if (discarding_) answer("error: line longer than " + std::to_string(kMaxLine) + " bytes");
            else queue(std::move(partial_));
            // Also needed after the move, which leaves the string's content unspecified.
            partial_.clear();
            discarding_ = false;
            continue;
        }
        if (discarding_) continue;
        // A line of exactly 4096 bytes is still accepted; one byte more throws away what was
        // gathered and skips the rest up to the line feed. A "\r" counts towards the limit, as it
        // is trimmed only in run().
        if (partial_.size() >= kMaxLine) {
            partial_.clear();
            discarding_ = true;
            continue;
        }
        partial_ += c;
    }
}

void HeadlessConsole::queue(std::string line) {
    // The running command has already left the queue, so during a long wait 1000 more lines fit
    // and the next one is refused.
    if (lines_.size() >= kMaxQueued) {
        answer("error: too many commands waiting");
        return;
    }
    lines_.push_back(std::move(line));
    if (!busy_) runNext();
}

void HeadlessConsole::runNext() {
    while (!busy_ && !lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        // Relies on finished() being called after run() returns false: called earlier, it would
        // clear busy_ only for this line to set it again, and the queue would stay held.
        if (!run(line)) busy_ = true;
    }
}

void HeadlessConsole::finished() {
    busy_ = false;
    // Not from inside the gesture's own timer: the next line starts fresh.
    RunLoop::main().schedule(Duration::zero(), [this] { runNext(); }, this);
}

bool HeadlessConsole::run(const std::string& raw) {
    std::string line = trim(raw);
    if (line.empty()) return true;
    // Only the first space ends the command, so "tap Save Draft" gives "tap" and the whole name
    // "Save Draft". A tab there would become part of the command's name.
    auto space = line.find(' ');
    std::string cmd = line.substr(0, space);
    std::string arg = space == std::string::npos ? std::string() : trim(line.substr(space + 1));
    UIApplication& app = UIApplication::sharedApplication();
    UIWindow* w = app.keyWindow();
    auto needWindow = [&] {
        if (!w) answer("error: no key window");
        return w != nullptr;
    };
    // Checked ahead of every command, so quit and unknown words are refused here too. The echoed
    // name is cut to 64 bytes to keep the answer short.
    if (readOnly_ && cmd != "tree" && cmd != "find") {
        answer("error: \"" + cmd.substr(0, 64) + "\" is not read here: act through the window");
        return true;
    }
    std::string error;
    CGPoint p;
    if (cmd == "tree") {
        if (!needWindow()) return true;
        // Frames are read below, so pending layout is settled first; find and tap do the same.
        w->layoutIfNeeded();
        std::string dump = UIInspector::dump(*w);
        // The writer ends each answer with a line feed of its own, so the dump's last one would
        // show as an empty line before "ok".
        if (!dump.empty() && dump.back() == '\n') dump.pop_back();
        answer(dump);
        answer("ok");
    } else if (cmd == "find") {
        if (!needWindow()) return true;
        w->layoutIfNeeded();
        UIView* v = arg.empty() ? nullptr : findView(*w, arg);
        if (!v) answer("error: no view \"" + arg + "\"");
        else answer("ok " + UIInspector::describe(*v));
    } else if (cmd == "tap" || cmd == "longpress") {
        if (!needWindow()) return true;
        w->layoutIfNeeded();
        if (!target(*w, arg, p, error)) {
            answer("error: " + cmd + " " + error);
            return true;
        }
        // The answer goes out before finished() lets the next line run, which keeps the answers of
        // queued commands in order.
        auto done = [this] {
            answer("ok");
            finished();
        };
        if (cmd == "tap") touches_.tap(p, done);
        else touches_.longPress(p, done);
        return false;
    } else if (cmd == "drag") {
        if (!needWindow()) return true;
        double v[4];
        if (!parseNumbers(arg, v, 4)) {
            answer("error: drag needs X1 Y1 X2 Y2");
            return true;
        }
        touches_.drag({v[0], v[1]}, {v[2], v[3]}, [this] {
            answer("ok");
            finished();
        });
        return false;
    } else if (cmd == "type") {
        if (!UIResponder::currentFirstResponder()) {
            answer("error: nothing is editing");
            return true;
        }
        UIEventDispatcher::insertText(unescape(arg));
        answer("ok");
    } else if (cmd == "screenshot") {
        if (!needWindow()) return true;
        if (arg.empty()) {
            answer("error: screenshot needs a PATH");
        } else if (!UIViewRenderer::writePNG(*w, arg)) {
            answer("error: cannot write " + arg);
        } else {
            answer("ok " + arg);
        }
    } else if (cmd == "rotate") {
        if (!needWindow()) return true;
        if (UIHost::rotate()) answer("ok");
        else answer("error: the screen does not turn");
    } else if (cmd == "background") {
        app.setApplicationState(UIApplicationState::Background);
        answer("ok");
    } else if (cmd == "foreground") {
        app.setApplicationState(UIApplicationState::Active);
        answer("ok");
    } else if (cmd == "wait") {
        double s[1];
        if (!parseNumbers(arg, s, 1) || s[0] < 0 || s[0] > 600) {
            answer("error: wait needs SECONDS between 0 and 600");
            return true;
        }
        RunLoop::main().schedule(seconds(s[0]), [this] {
            answer("ok");
            finished();
        }, this);
        return false;
    } else if (cmd == "quit") {
        answer("ok");
        // Comes after "ok", so the answer is written before the program is told to end.
        if (quit_) quit_();
    } else {
        answer("error: unknown command \"" + cmd.substr(0, 64) + "\"");
    }
    return true;
}

} // namespace lv
