/*
 * Drives the notification centre end to end over a private D-Bus session bus, from the permission
 * request through a shown notification to a click that comes back to the delegate. SetUp starts
 * dbus-daemon, points DBUS_SESSION_BUS_ADDRESS at it and resets the centre's connection; a test
 * that expects something to be shown must then call startServer. The server logs what it receives,
 * and the tests run the main loop and judge by that log. The centre and the application are shared
 * singletons, so a delegate or state set in one test lasts until something puts it back.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UNUserNotificationCenter.h"

extern char** environ;

namespace lv {
namespace {

namespace fs = std::filesystem;

// Returns the child's PID, or -1 when it could not be started. The program name is looked up on
// PATH unless it holds a slash, and the child inherits the current environment, so a bus address
// set with setenv before the call reaches it. The argument pointers borrow from argv, which
// outlives the call.
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 happens in the child, so the test's own stdout stays as it was. With the default of
    // -1 the child shares that stdout.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, and on failure the value in
    // pid is unspecified, hence the explicit -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end(pid_t& pid) {
    // This guard matters: kill with 0 signals the caller's whole process group, and with -1 every
    // process it may signal. It also makes ending a child that was not started harmless.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Waiting reaps the child, so no zombie stays behind and it has really gone before TearDown
    // removes the directory it works in.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A file that cannot be opened gives an empty string, not an error. waitForLog relies on that,
// since it may poll before the server has created its log.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A session bus of the test's own (no service activation), and on it the
// notification server written in python3-dbus. Both are ended by their PIDs.
class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_mkdtemp replaces the six X characters in place, so it needs a writable buffer of our
        // own.
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-bus-XXXXXX";
        dir = g_mkdtemp(tmpl.data());
        std::ofstream(dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << dir
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The daemon prints its address to the pipe's write end. Without forking, the PID returned
        // here stays the daemon's own, which is what end() has to signal.
        daemon = spawn({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address"}, fds[1]);
        // The parent must give up its copy of the write end. Otherwise a daemon that dies early
        // would leave the read loop below blocked, because end of file arrives when the last
        // writer closes.
        close(fds[1]);
        ASSERT_GT(daemon, 0);
        std::string address;
        // Reads up to the newline or end of file, one byte at a time. If the daemon exits without
        // printing, the address stays empty and the assertion below reports it.
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
        ASSERT_FALSE(address.empty());
        // Set before anything else is spawned: the Python server and dbus-send both find the bus
        // through this variable.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // Comes after setenv, so that a connection left from an earlier test is dropped once the
        // new address is in place.
        UNUserNotificationCenter::currentNotificationCenter().resetConnection();
        RunLoop::main().dispatchPending();
    }
    // Takes things down in the reverse order of use: the centre's connection first, then the
    // server, then the bus, and last the directory with socket, configuration and log. The
    // error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        UNUserNotificationCenter::currentNotificationCenter().resetConnection();
        UNUserNotificationCenter::currentNotificationCenter().delegate = nullptr;
        end(server);
        end(daemon);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void startServer() {
        log = dir + "/notifications.log";
        server = spawn({"/usr/bin/python3", std::string(LUMIVO_SOURCE_DIR) + "/tests/platform/ui/services/notification-server.py",
                        log});
        ASSERT_GT(server, 0);
        // Waits until the server says it is ready; a request sent sooner could find nobody on the
        // bus to answer it.
        ASSERT_TRUE(waitForLog("ready"));
    }
    // Runs the main loop until the server logged `needle` (at most 10 s).
    bool waitForLog(const std::string& needle) {
        // The whole log is read again at each check, so text logged earlier in the test matches at
        // once. Use a needle that belongs to the step being waited for.
        return RunLoop::main().runUntil([&] { return readAll(log).find(needle) != std::string::npos; }, seconds(10));
    }
    // `done` tells a missing answer from a refusal, as `granted` is false in both cases.
    struct Authorisation {
        bool done = false, granted = false;
        std::optional<Error> error;
    };
    // Turns the asynchronous request into a plain call by running the main loop until the handler
    // has answered, or for ten seconds.
    Authorisation authorise() {
        Authorisation a;
        UNUserNotificationCenter::currentNotificationCenter().requestAuthorizationWithOptions(
            UNAuthorizationOptionBadge | UNAuthorizationOptionSound | UNAuthorizationOptionAlert,
            [&](bool granted, std::optional<Error> error) {
                a.done = true;
                a.granted = granted;
                a.error = error;
            });
        RunLoop::main().runUntil([&] { return a.done; }, seconds(10));
        return a;
    }
    std::string dir, log;
    pid_t daemon = -1, server = -1;
};

// Plays both delegate roles and keeps what it is told, so that a test can compare it afterwards.
class RecordingDelegate : public UNUserNotificationCenterDelegate, public UIApplicationDelegate {
public:
    void willPresentNotification(UNUserNotificationCenter&, const UNNotification& n,
                                 std::function<void(unsigned)> completion) override {
        presented.push_back(n.request.content.title);
        // Answers at once with the options the test has chosen. The initial 0 asks for no
        // presentation at all, which keeps a notification from being shown while the application
        // is active.
        completion(presentOptions);
    }
    void didReceiveNotificationResponse(UNUserNotificationCenter&, const UNNotificationResponse& r,
                                        std::function<void()> completion) override {
        responses.push_back(r);
        onMain = RunLoop::isMainThread();
        completion();
    }
    void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& e) override {
        registrationErrors.push_back(e);
    }
    unsigned presentOptions = 0;
    std::vector<std::string> presented;
    std::vector<UNNotificationResponse> responses;
    std::vector<Error> registrationErrors;
    bool onMain = false;
};

// The default sound and the userInfo entry are there to be looked for later: the sound in the
// server's log, the entry in the response to the click.
UNNotificationRequest request(const std::string& id, const std::string& title, const std::string& body) {
    UNNotificationRequest r;
    r.identifier = id;
    r.content.title = title;
    r.content.body = body;
    r.content.sound = UNNotificationSound::defaultSound();
    r.content.userInfo = Dictionary{{"url", "https://example.org/news"}};
    return r;
}

TEST_F(NotificationsTest, AuthorisedRequestsAreShownAndActivationReachesTheDelegate) {
    startServer();
    Authorisation a = authorise();
    ASSERT_TRUE(a.done);
    EXPECT_TRUE(a.granted);
    EXPECT_FALSE(a.error);

    auto& center = UNUserNotificationCenter::currentNotificationCenter();
    RecordingDelegate delegate;
    // The centre is given the address of a local object, so it is cleared again at the end of the
    // test.
    center.delegate = &delegate;
    auto& app = UIApplication::sharedApplication();
    app.setApplicationState(UIApplicationState::Background);
    bool added = false;
    center.addNotificationRequest(request("push", "Saved!", "movie.mp4"), [&](std::optional<Error> e) {
        EXPECT_FALSE(e);
        added = true;
    });
    // The completion and the server's log line arrive separately, so the test waits for both.
    RunLoop::main().runUntil([&] { return added; }, seconds(5));
    ASSERT_TRUE(waitForLog("movie.mp4"));
    std::string shown = readAll(log);
    EXPECT_NE(shown.find("\"summary\": \"Saved!\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"body\": \"movie.mp4\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"sound\": \"message-new-instant\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"actions\": [\"default\", \"Open\"]"), std::string::npos) << shown;
    EXPECT_TRUE(delegate.presented.empty());  // in the background: shown without asking

    // A click on it, as the desktop reports it. The server answered Notify
    // before it takes this call, so its id is known when the signal comes.
    ASSERT_EQ(std::system("dbus-send --session --type=method_call --dest=org.freedesktop.Notifications "
                          "/org/freedesktop/Notifications org.lumivo.Test.Activate uint32:1"),
              0);
    RunLoop::main().runUntil([&] { return !delegate.responses.empty(); }, seconds(10));
    ASSERT_EQ(delegate.responses.size(), 1u);
    const auto& response = delegate.responses[0];
    EXPECT_TRUE(delegate.onMain);
    EXPECT_EQ(response.actionIdentifier, UNNotificationDefaultActionIdentifier);
    EXPECT_EQ(response.notification.request.identifier, "push");
    EXPECT_EQ(response.notification.request.content.userInfo.asDictionary().get("url").asString(),
              "https://example.org/news");

    // While active the delegate decides: not shown, then shown.
    app.setApplicationState(UIApplicationState::Active);
    center.addNotificationRequest(request("quiet", "Kept quiet", "nothing"));
    // The options may change only after the first request has asked the delegate. Changed sooner,
    // the quiet notification could be answered with the new options and be shown.
    RunLoop::main().runUntil([&] { return delegate.presented.size() == 1; }, seconds(5));
    delegate.presentOptions = UNNotificationPresentationOptionBadge | UNNotificationPresentationOptionSound |
                              UNNotificationPresentationOptionAlert;
    center.addNotificationRequest(request("loud", "Shown in front", "something"));
    RunLoop::main().runUntil([&] { return delegate.presented.size() == 2; }, seconds(5));
    ASSERT_TRUE(waitForLog("Shown in front"));
    // Absence is checked after the later notification has been logged, so the quiet one had its
    // chance to appear first.
    EXPECT_EQ(readAll(log).find("Kept quiet"), std::string::npos);
    EXPECT_EQ(delegate.presented, (std::vector<std::string>{"Kept quiet", "Shown in front"}));
    // The old-style local notification goes the same way.
    app.setApplicationState(UIApplicationState::Background);
    UILocalNotification local;
    local.alertBody = "iWatch: hello";
    local.soundName = UILocalNotificationDefaultSoundName;
    local.userInfo = Dictionary{{"type", "iWatch"}};
    local.fireDateFromNow = 1;
    app.presentLocalNotificationNow(local);
    EXPECT_TRUE(waitForLog("iWatch: hello"));
    center.delegate = nullptr;
}

TEST_F(NotificationsTest, WithoutAServerOrABusAuthorisationIsRefused) {
    Authorisation a = authorise();  // a bus, nobody serving notifications on it
    ASSERT_TRUE(a.done);
    EXPECT_FALSE(a.granted);
    ASSERT_TRUE(a.error);
    EXPECT_FALSE(a.error->description.empty());

    // Names a socket in the private directory that nothing creates, so connecting fails. The reset
    // that follows is needed to leave the bus that still works.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/no-such-bus").c_str(), 1);
    UNUserNotificationCenter::currentNotificationCenter().resetConnection();
    a = authorise();
    ASSERT_TRUE(a.done);
    EXPECT_FALSE(a.granted);
    ASSERT_TRUE(a.error);
    EXPECT_NE(a.error->description.find("no session bus"), std::string::npos) << a.error->description;
    // Requests are taken and dropped with a log line; nothing hangs.
    bool added = false;
    UNUserNotificationCenter::currentNotificationCenter().addNotificationRequest(
        request("x", "t", "b"), [&](std::optional<Error>) { added = true; });
    RunLoop::main().runUntil([&] { return added; }, seconds(5));
    EXPECT_TRUE(added);
    // The predicate stays false, so the loop runs for the full 100 ms and work still queued gets
    // its turn before the test ends.
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
}

TEST_F(NotificationsTest, RemoteRegistrationFailsThroughTheDelegate) {
    RecordingDelegate delegate;
    auto& app = UIApplication::sharedApplication();
    // The application is shared, so its previous delegate is kept and put back before the local
    // one goes out of scope.
    UIApplicationDelegate* before = app.delegate();
    app.setDelegate(&delegate);
    EXPECT_FALSE(app.isRegisteredForRemoteNotifications());
    app.registerForRemoteNotifications();
    EXPECT_TRUE(delegate.registrationErrors.empty());  // later, on the main loop
    RunLoop::main().dispatchPending();
    ASSERT_EQ(delegate.registrationErrors.size(), 1u);
    EXPECT_FALSE(delegate.registrationErrors[0].description.empty());
    app.setDelegate(before);
}

} // namespace
} // namespace lv
