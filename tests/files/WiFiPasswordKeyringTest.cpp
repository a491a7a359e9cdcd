// The WiFi transfer password in the desktop's keyring: a private session
// bus (dbus-daemon with a configuration of its own, so that nothing is
// started on demand) and gnome-keyring as its Secret Service, both started
// here and ended by their PIDs. First without the keyring on the bus (the
// file, mode 0600), then with it (the keyring, no file).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/WSPasswordStore.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsKeys.h"
#include "tests/files/WiFiTestSupport.h"

namespace {

namespace fs = std::filesystem;

class Process {
public:
    // Started with `env` added to ours; `input` is written to its standard
    // input, which is then closed; its first output line is kept.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input,
            bool readLine) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        gchar** envp = g_get_environ();
        for (const auto& e : env) {
            auto eq = e.find('=');
            envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
        }
        gint in = -1, out = -1;
        GError* error = nullptr;
        ok_ = g_spawn_async_with_pipes(nullptr, args.data(), envp, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                                       nullptr, nullptr, &pid_, &in, readLine ? &out : nullptr, nullptr, &error);
        g_strfreev(envp);
        if (!ok_) {
            ADD_FAILURE() << argv[0] << ": " << error->message;
            g_error_free(error);
            return;
        }
        if (!input.empty()) {
            EXPECT_EQ(::write(in, input.data(), input.size()), ssize_t(input.size()));
        }
        ::close(in);
        if (readLine) {
            char c;
            while (::read(out, &c, 1) == 1 && c != '\n') line_ += c;
            ::close(out);
        }
    }
    ~Process() {
        if (!ok_) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
    const std::string& line() const { return line_; }

private:
    bool ok_ = false;
    GPid pid_ = 0;
    std::string line_;
};

// Whether `name` gets an owner on the bus at `address` within 20 s.
bool ownedSoon(const std::string& address, const char* name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return false;
    }
    bool owned = false;
    for (int i = 0; i < 200 && !owned; ++i) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has;
        }
        if (!owned) g_usleep(100 * 1000);
    }
    g_object_unref(bus);
    return owned;
}

// The keyring's items whose attributes are `folder` of our schema, asked
// over the bus directly.
std::size_t keyringItems(const std::string& address, const std::string& folder) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return 0;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "folder", folder.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "org.lumivo.Lumivo.WiFiTransfer");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    std::size_t n = 0;
    if (reply) {
        GVariant* unlocked = g_variant_get_child_value(reply, 0);
        GVariant* locked = g_variant_get_child_value(reply, 1);
        n = g_variant_n_children(unlocked) + g_variant_n_children(locked);
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return n;
}

TEST(WiFiPasswordKeyringTest, InTheKeyringWhenOneAnswersElseInAPrivateFile) {
    std::string tmpl = (fs::temp_directory_path() / "lumivo-keyring-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string root = tmpl;
    lv::Sandbox::setRoot(root + "/sandbox");
    lv::UserDefaults::resetStandard();
    fs::create_directories(lv::Sandbox::libraryPath());
    {
        std::ofstream config(root + "/bus.conf");
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:dir="
               << root
               << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    Process bus({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + root + "/bus.conf"}, {}, "", true);
    const std::string address = bus.line();
    ASSERT_FALSE(address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // A bus, but no Secret Service on it: the file, readable by the user only.
    EXPECT_EQ(WSPasswordStore::place(), WSPasswordStore::Place::File);
    ASSERT_TRUE(WSPasswordStore::setPassword("before"));
    struct stat st {};
    ASSERT_EQ(::stat(WSPasswordStore::path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(wifitest::slurp(WSPasswordStore::path()), "before");

    // The keyring comes: the password kept in the file moves into it.
    const std::string home = root + "/home";
    fs::create_directories(home + "/data");
    fs::create_directories(home + "/run");
    fs::permissions(home + "/run", fs::perms::owner_all);
    Process keyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                    {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home + "/run",
                     "DBUS_SESSION_BUS_ADDRESS=" + address},
                    "login password", false);
    ASSERT_TRUE(ownedSoon(address, "org.freedesktop.secrets"));
    EXPECT_EQ(WSPasswordStore::place(), WSPasswordStore::Place::Keyring);
    WSPasswordStore::forget();
    EXPECT_EQ(WSPasswordStore::password(), "before");
    EXPECT_FALSE(fs::exists(WSPasswordStore::path()));
    EXPECT_EQ(keyringItems(address, lv::Sandbox::root()), 1u);

    // A "Password" default goes into the keyring and leaves the defaults;
    // nothing is written in the clear.
    lv::UserDefaults& defaults = lv::UserDefaults::standard();
    defaults.setObject(lv::Value("secret"), lv::SettingsKey::Password);
    defaults.synchronize();
    WSPasswordStore::takePasswordFromDefaults(defaults);
    EXPECT_TRUE(defaults.storedObjectForKey(lv::SettingsKey::Password).isNull());
    WSPasswordStore::forget();
    EXPECT_EQ(WSPasswordStore::password(), "secret");
    EXPECT_FALSE(fs::exists(WSPasswordStore::path()));
    EXPECT_EQ(keyringItems(address, lv::Sandbox::root()), 1u);
    for (const auto& e : fs::recursive_directory_iterator(root + "/sandbox")) {
        if (e.is_regular_file()) {
            EXPECT_EQ(wifitest::slurp(e.path().string()).find("secret"), std::string::npos) << e.path();
        }
    }

    // Another application folder keeps a password of its own.
    const std::string first = lv::Sandbox::root();
    lv::Sandbox::setRoot(root + "/other");
    WSPasswordStore::forget();
    EXPECT_EQ(WSPasswordStore::password(), "");
    lv::Sandbox::setRoot(first);

    // An empty password removes the entry.
    ASSERT_TRUE(WSPasswordStore::setPassword(""));
    WSPasswordStore::forget();
    EXPECT_EQ(WSPasswordStore::password(), "");
    EXPECT_EQ(keyringItems(address, lv::Sandbox::root()), 0u);

    lv::UserDefaults::resetStandard();
    lv::Sandbox::setRoot("");
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
