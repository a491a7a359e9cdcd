// The watch session against the python companion over its Unix socket:
// hello and pairing, the context, replies to messages and data, files,
// events, and the transport's refusals (bad frames, a second companion, a
// peer of another user, a socket another program holds).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/Sandbox.h"
#include "platform/watch/WCSession.h"
#include "platform/watch/WatchFrame.h"
#include "tests/platform/watch/CompanionProcess.h"

using watchtest::CompanionProcess;

namespace {

// Records the callbacks; answers every message {"echo": cmd} and every data
// request with its bytes reversed.
class Delegate : public lv::WCSessionDelegate {
public:
    // The "message" and "request" prefixes record which of the two callbacks was used, so a test
    // can tell a message that wants no reply from one that does.
    void sessionDidReceiveMessage(lv::WCSession&, const lv::Dictionary& m) override {
        add("message " + m.stringForKey("cmd"));
    }
    void sessionDidReceiveMessageReplyHandler(lv::WCSession&, const lv::Dictionary& m,
                                              std::function<void(const lv::Dictionary&)> reply) override {
        // Recorded before replying, so a test that has seen the reply also finds the entry.
        add("request " + m.stringForKey("cmd"));
        // "silent" is the one command left unanswered; a test uses it to see that no reply is made
        // up on the delegate's behalf.
        if (m.stringForKey("cmd") != "silent") reply({{"echo", lv::Value(m.stringForKey("cmd"))}});
    }
    void sessionDidReceiveMessageDataReplyHandler(lv::WCSession&, const lv::Data& d,
                                                  std::function<void(const lv::Data&)> reply) override {
        add("data " + std::to_string(d.size()));
        // Reversing "abc" to "cba" shows that the bytes went through the delegate, which a plain
        // echo could not.
        reply(lv::Data(d.rbegin(), d.rend()));
    }
    // The contents are read here because the file exists only while the callback runs; a test
    // checks that it is gone afterwards.
    void sessionDidReceiveFile(lv::WCSession&, const lv::WCSessionFile& f) override {
        std::ifstream in(f.fileURL, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        // The fields and the "file" entry change under one lock, so whoever finds the entry
        // through has() also sees the fields filled in.
        std::lock_guard<std::mutex> lock(mutex_);
        filePath = f.fileURL;
        fileText = s.str();
        fileType = f.metadata.stringForKey("type");
        calls_.push_back("file");
    }
    // What is recorded is the session's state at the time of the callback, so the entry also
    // checks that the state was updated before the delegate was told.
    void sessionWatchStateDidChange(lv::WCSession& s) override { add(s.isPaired() ? "paired" : "unpaired"); }
    void sessionReachabilityDidChange(lv::WCSession& s) override { add(s.isReachable() ? "reachable" : "unreachable"); }

    // Returns a copy, so the caller can walk it while further callbacks append to the original.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Matches a whole entry, such as "message quiet", and not a part of one. It must not take
    // mutex_ itself, since calls() does so and a std::mutex can't be locked twice by one thread.
    bool has(const std::string& call) {
        auto c = calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }
    // Written under mutex_ but read by the tests without it, so read them only once the file's
    // receipt has arrived and no other file is on its way.
    std::string filePath, fileText, fileType;

private:
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Blocks until the command ends and doesn't run the main loop meanwhile. The command-line test
// still expects replies in the output, so the delegate has to be called on another thread, which
// is why it locks.
std::string Shell(const std::string& command) {
    std::string out;
    // Standard error is joined to the output, so a Python traceback appears in the message of the
    // failed check. If popen fails the result is empty.
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Keeps the main loop running while it waits, so work posted to the main thread gets done. The
// result is false when the time runs out first.
bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

class WatchSession : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lumivo-watch-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Set before the session exists, so that what it remembers stays in this test's directory.
        // Otherwise a pairing kept by one test could reach the next, which expects to start
        // unpaired.
        lv::Sandbox::setRoot(dir_ + "/home");
        // The folders run and lumivo don't exist yet; activating the session has to create them.
        socket_ = dir_ + "/run/lumivo/watch.sock";
        session_ = std::make_unique<lv::WCSession>(socket_);
        delegate_ = std::make_shared<Delegate>();
        // The delegate is in place before activation, so no early callback is missed.
        session_->setDelegate(delegate_);
        session_->activateSession();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can take an
        // activated session for granted.
        ASSERT_EQ(session_->activationState(), lv::WCSessionActivationState::Activated);
    }
    void TearDown() override {
        // The session ends before its root and socket directory are taken away from under it.
        session_.reset();
        lv::Sandbox::setRoot("");
        std::filesystem::remove_all(dir_);
    }
    // A companion that said hello and is reachable.
    std::unique_ptr<CompanionProcess> Connected() {
        auto c = std::make_unique<CompanionProcess>(socket_);
        c->hello();
        // EXPECT and not ASSERT, because ASSERT can only return from a function whose result is
        // void. The caller owns the companion, and destroying it ends the connection.
        EXPECT_TRUE(WaitFor([&] { return session_->isReachable(); }));
        return c;
    }

    std::string dir_, socket_;
    std::unique_ptr<lv::WCSession> session_;
    std::shared_ptr<Delegate> delegate_;
};

TEST_F(WatchSession, HelloPairsAndTheCompanionIsAnswered) {
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/run/lumivo").c_str(), &st), 0);
    // The mask keeps the permission bits alone; 0700 lets only the owner into the socket's folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(session_->isPaired());
    EXPECT_FALSE(session_->isReachable());
    // Nobody is connected yet, but the update must succeed and be kept for the first companion to
    // say hello.
    ASSERT_TRUE(session_->updateApplicationContext({{"status", lv::Value("OK")}}));

    auto c = Connected();
    // The kept context comes with the hello; the pairing is remembered.
    std::optional<lv::Value> context = c->next([](const lv::Value& v) { return v["kind"].asString() == "context"; }, 10);
    ASSERT_TRUE(context);
    EXPECT_EQ((*context)["body"]["status"].asString(), "OK");
    EXPECT_TRUE(session_->isPaired());
    EXPECT_TRUE(session_->isWatchAppInstalled());
    // That isReachable() is true doesn't prove that the delegate has been told, so this waits for
    // both entries.
    EXPECT_TRUE(WaitFor([&] { return delegate_->has("paired") && delegate_->has("reachable"); }));
    // This session has another socket and is never activated, so it can know of the pairing only
    // from what was stored.
    lv::WCSession again(dir_ + "/other.sock");
    EXPECT_TRUE(again.isPaired());

    // A message with an id gets its reply; one without an id none.
    std::optional<lv::Value> echo = c->ask("getInfo");
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["echo"].asString(), "getInfo");
    c->send(R"({"cmd": "quiet", "noreply": true})");
    EXPECT_TRUE(WaitFor([&] { return delegate_->has("message quiet"); }));
    std::int64_t silent = c->command("silent");
    // Absence is the expected outcome, so this always spends the full half second.
    EXPECT_FALSE(c->reply(silent, 0.5));

    // Data in, data out.
    c->send(R"({"data": "abc"})");
    // The "sent" line carries the id to match the reply with. next() leaves lines that don't match
    // in the queue, so a reply can't be lost by looking for this first.
    std::optional<lv::Value> sent = c->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
    ASSERT_TRUE(sent);
    std::optional<lv::Value> data = c->reply((*sent)["sent"].asInteger());
    ASSERT_TRUE(data);
    lv::Data bytes = watchtest::dataOf((*data)["body"]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "cba");

    // A file keeps one safe component of its name while the callback runs, then goes.
    std::ofstream(dir_ + "/note.txt") << "spoken words";
    // The first raw string ends just after an opening JSON quote, so dir_ continues the path
    // inside it. The name tries to climb two folders up, and only up.txt may remain of it.
    c->send(R"({"file": ")" + dir_ + R"(/note.txt", "name": "../../up.txt", "metadata": {"type": "voice"}})");
    sent = c->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
    ASSERT_TRUE(sent);
    std::optional<lv::Value> received = c->reply((*sent)["sent"].asInteger());
    ASSERT_TRUE(received);
    EXPECT_TRUE((*received)["body"]["received"].asBool());
    // Checked without waiting, since the receipt is to be sent only after the callback has run.
    ASSERT_TRUE(delegate_->has("file"));
    EXPECT_EQ(delegate_->fileText, "spoken words");
    EXPECT_EQ(delegate_->fileType, "voice");
    EXPECT_EQ(std::filesystem::path(delegate_->filePath).filename(), "up.txt");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(delegate_->filePath.rfind(lv::Sandbox::temporaryPath() + "/WatchInbox/", 0), 0u) << delegate_->filePath;
    EXPECT_FALSE(std::filesystem::exists(delegate_->filePath));

    // Events and contexts reach the companion.
    session_->sendMessage({{"msg", lv::Value("endOfPlay")}}, nullptr, nullptr);
    std::optional<lv::Value> event = c->next([](const lv::Value& v) { return v["kind"].asString() == "event"; }, 10);
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["body"]["msg"].asString(), "endOfPlay");
    session_->updateApplicationContext({{"status", lv::Value("again")}});
    // The earlier context was taken out of the queue above, so this can only match a new one.
    context = c->next([](const lv::Value& v) { return v["kind"].asString() == "context"; }, 10);
    ASSERT_TRUE(context);
    EXPECT_EQ((*context)["body"]["status"].asString(), "again");

    // Gone: not reachable, and a message says so.
    c.reset();
    // Destroying the companion waits for its process to end, but the session notices the lost
    // connection in its own time.
    EXPECT_TRUE(WaitFor([&] { return !session_->isReachable(); }));
    // Atomic because the error handler may run on another thread; zero means it hasn't been called
    // yet.
    std::atomic<long> code{0};
    session_->sendMessage({{"msg", lv::Value("x")}}, [](const lv::Dictionary&) {},
                          [&](const lv::Error& e) { code = e.code; });
    EXPECT_TRUE(WaitFor([&] { return code != 0; }));
    EXPECT_EQ(code, lv::WCErrorCodeNotReachable);
}

TEST_F(WatchSession, BadFramesCloseTheConnectionAndTheNextCompanionIsServed) {
    // 2 << 20 is 2,097,152 characters, or 2 MiB: over the 1 MiB limit of a message and far below
    // the 64 MiB one.
    const std::string pad(2 << 20, 'x');
    // The oversize value 67108865 is 64 * 1024 * 1024 + 1, one byte past the limit. The raw cases
    // go from text that isn't a complete property list to a valid dictionary whose kind is not
    // known.
    struct Case {
        const char* what;
        std::string op;
    } cases[] = {
        {"a header over 64 MiB", R"({"oversize": 67108865})"},
        {"a message over 1 MiB", R"({"cmd": "big", "params": {"pad": ")" + pad + R"("}})"},
        {"no property list", R"({"raw": "<plist><dict><key>kind</key>"})"},
        {"no dictionary", R"({"raw": "<plist version=\"1.0\"><array/></plist>"})"},
        {"an unknown kind", R"({"raw": "<plist version=\"1.0\"><dict><key>kind</key><string>shout</string></dict></plist>"})"},
    };
    for (const Case& k : cases) {
        // A new companion for each case: that it gets through after the previous connection was
        // closed is the second half of what the test's name claims.
        auto c = Connected();
        c->send(k.op);
        EXPECT_TRUE(c->closed(10)) << k.what;
        // Needed before the next round, where Connected() waits for isReachable() and would be
        // content with a state left over from this connection.
        EXPECT_TRUE(WaitFor([&] { return !session_->isReachable(); })) << k.what;
        EXPECT_FALSE(delegate_->has("request big"));
    }
    // A file may be larger than a message.
    auto c = Connected();
    // The same 2 MiB that were refused as a message now travel as a file.
    std::ofstream(dir_ + "/big.bin") << pad;
    c->send(R"({"file": ")" + dir_ + R"(/big.bin", "metadata": {"type": "other"}})");
    std::optional<lv::Value> sent = c->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(c->reply((*sent)["sent"].asInteger()));
    EXPECT_EQ(delegate_->fileText.size(), pad.size());
    // An ordinary request afterwards shows that the large frame was consumed exactly and the
    // stream is still in step.
    std::optional<lv::Value> echo = c->ask("after");
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["echo"].asString(), "after");
}

TEST_F(WatchSession, OneCompanionAtATimeAndFramesWaitForHello) {
    auto first = Connected();
    // Not made with Connected(), whose wait would end at once because the first companion already
    // makes the session reachable.
    CompanionProcess second(socket_);
    second.hello("second");
    EXPECT_TRUE(second.closed(10));
    // Turning the second away must not disturb the first.
    std::optional<lv::Value> echo = first->ask("still");
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["echo"].asString(), "still");
    first.reset();
    // The place has to be free first; otherwise the next companion would be turned away as a
    // second one, and its silence would say nothing about the missing hello.
    EXPECT_TRUE(WaitFor([&] { return !session_->isReachable(); }));

    // Before its hello a companion is not heard.
    CompanionProcess early(socket_);
    // The id comes from the companion's own "sent" line, so it is known even though the session
    // doesn't answer.
    std::int64_t id = early.command("early");
    EXPECT_FALSE(early.reply(id, 0.5));
    EXPECT_FALSE(delegate_->has("request early"));
}

TEST_F(WatchSession, APeerOfAnotherUserIsRefused) {
    // Only root may switch to another user id, which setpriv does below.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the companion as another user";
    if (system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    // Open the folders so the other user reaches the socket at all: the
    // peer check must hold on its own.
    for (const std::string& d : {dir_, dir_ + "/run"}) chmod(d.c_str(), 0755);
    // 0711 lets others pass through the folder without listing it, which is enough to reach a
    // socket whose path is known.
    chmod((dir_ + "/run/lumivo").c_str(), 0711);
    // On Linux, connecting to a Unix socket needs write permission on its file.
    chmod(socket_.c_str(), 0666);
    // The source tree may be closed to the other user, so the script is copied to the opened
    // folder. Read permission is enough, as python3 is given it as an argument.
    std::string script = dir_ + "/companion.py";
    std::filesystem::copy_file(watchtest::companionScript(), script);
    chmod(script.c_str(), 0644);
    // The prefix makes setpriv start python3 with user and group 65534 and no supplementary
    // groups, so no group of root's is left to it.
    CompanionProcess stranger(socket_, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, script);
    stranger.hello("stranger");
    stranger.send(R"({"cmd": "intrude"})");
    // It reached the socket, and the session closed it.
    EXPECT_TRUE(stranger.closed(10));
    // No wait is needed: once the connection has closed, nothing more can arrive over it.
    EXPECT_FALSE(session_->isReachable());
    EXPECT_FALSE(delegate_->has("request intrude"));
    // Our own user is served.
    auto c = Connected();
    EXPECT_TRUE(c->ask("mine"));
}

TEST_F(WatchSession, AStaleSocketIsReplacedAndALiveOneKept) {
    // A second session on the path of a running one does not take it over.
    lv::WCSession rival(socket_);
    rival.activateSession();
    // The path already has a live listener, so activation has to give up and leave it alone.
    EXPECT_EQ(rival.activationState(), lv::WCSessionActivationState::NotActivated);
    // The temporary companion lives until the end of this statement, long enough for the reply. An
    // answer shows that the path still leads to the running session.
    EXPECT_TRUE(Connected()->ask("first"));

    // Left behind by a program that ended: replaced.
    session_->invalidate();
    const std::string stale = dir_ + "/stale/lumivo/watch.sock";
    std::filesystem::create_directories(dir_ + "/stale/lumivo");
    // Looser than the 0700 checked below, so the check shows that activation also tightens a
    // folder that already exists.
    chmod((dir_ + "/stale/lumivo").c_str(), 0755);
    // bind creates the socket's file, and closing the descriptor doesn't remove it. What stays is
    // a path that nobody listens on, as after a program that ended without tidying up.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux, terminator included; this path takes 49, so a much longer
    // temporary directory would not fit.
    std::strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    lv::WCSession fresh(stale);
    fresh.setDelegate(delegate_);
    fresh.activateSession();
    ASSERT_EQ(fresh.activationState(), lv::WCSessionActivationState::Activated);
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/stale/lumivo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    CompanionProcess c(stale);
    c.hello();
    std::optional<lv::Value> echo = c.ask("fresh");
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["echo"].asString(), "fresh");
}

// What a person types: one command, its reply printed; a file; the pushed frames.
TEST_F(WatchSession, TheCommandLineCompanion) {
    const std::string cli = watchtest::python3() + " " + watchtest::companionScript() + " --socket " + socket_;
    // Kept by the session so that the listen command at the end has a context to receive.
    session_->updateApplicationContext({{"status", lv::Value("OK")}});
    // Each Shell call is a companion of its own that connects, does one thing and leaves, so the
    // calls also show that the place is freed in between.
    std::string out = Shell(cli + " getInfo");
    EXPECT_NE(out.find("\"echo\": \"getInfo\""), std::string::npos) << out;
    out = Shell(cli + " setServer index=2");
    EXPECT_NE(out.find("\"echo\": \"setServer\""), std::string::npos) << out;
    std::ofstream(dir_ + "/memo.m4a") << "memo";
    out = Shell(cli + " sendFile " + dir_ + "/memo.m4a");
    EXPECT_NE(out.find("\"received\": true"), std::string::npos) << out;
    EXPECT_EQ(delegate_->fileText, "memo");
    out = Shell(cli + " listen 0.5");
    EXPECT_NE(out.find("\"kind\": \"context\""), std::string::npos) << out;
}

TEST(WatchFrame, RoundTripAndLimits) {
    lv::Dictionary frame{{"kind", lv::Value("message")}, {"id", lv::Value(7)},
                         {"body", lv::Value(lv::Dictionary{{"cmd", lv::Value("getInfo")}})}};
    std::optional<std::string> bytes = lv::watch::encodeFrame(frame);
    ASSERT_TRUE(bytes);
    // A frame starts with a four-byte header, so there must be more than that before the header is
    // read.
    ASSERT_GT(bytes->size(), 4u);
    // The header counts the payload alone: a frame of 104 bytes would announce 100.
    EXPECT_EQ(lv::watch::frameLength(reinterpret_cast<const std::uint8_t*>(bytes->data())), bytes->size() - 4);
    // decodeFrame takes the payload without its header, hence the substr(4).
    EXPECT_EQ(lv::watch::decodeFrame(std::string_view(*bytes).substr(4)), frame);
    // Too long for a message, not for a file.
    lv::Data big(lv::watch::kMaxFrameLength, 1);
    // The body alone already has kMaxFrameLength bytes, so with the property list around it the
    // frame is over the limit. The next line sends the same body as a file, which has a higher
    // limit.
    EXPECT_FALSE(lv::watch::encodeFrame({{"kind", lv::Value("data")}, {"body", lv::Value(big)}}));
    EXPECT_TRUE(lv::watch::encodeFrame({{"kind", lv::Value("file")}, {"body", lv::Value(big)}}));
    std::string why;
    // An empty dictionary is a valid property list, so it is refused for its missing kind, which
    // is reported just like an unknown one.
    EXPECT_FALSE(lv::watch::decodeFrame("<plist version=\"1.0\"><dict/></plist>", &why));
    EXPECT_NE(why.find("unknown kind"), std::string::npos) << why;
}

} // namespace
