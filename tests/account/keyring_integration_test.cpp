#include <gtest/gtest.h>

#include <cstdlib>

#include "account/keyring.h"
#include "account/session.h"
#include "account/support/account_env.h"
#include "base/spawn.h"

using namespace account;
using account_test::ScopedEnv;
using account_test::TempDir;
using account_test::write_file;

namespace {

// The tests below need a Secret Service. The outer run starts a private
// D-Bus session with a fresh gnome-keyring in a temporary HOME and runs this
// same binary inside it; the inner run (marked by the variable) does the work.
constexpr char const* INNER = "TARVEL_KEYRING_SESSION";

bool inner() { return std::getenv(INNER) != nullptr; }

void run_inside_private_keyring(std::string const& filter)
{
    if (!base::find_program("dbus-run-session") || !base::find_program("gnome-keyring-daemon"))
        GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    TempDir home;
    base::SpawnOptions options;
    options.argv = { "dbus-run-session", "--", "sh", "-c",
        "printf test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\" --gtest_filter=\"$1\"",
        std::filesystem::read_symlink("/proc/self/exe").string(), filter };
    options.env = {
        { "HOME", home.path().string() },
        { "XDG_DATA_HOME", (home.path() / "data").string() },
        { "XDG_RUNTIME_DIR", home.path().string() },
        { "DBUS_SESSION_BUS_ADDRESS", std::nullopt },
        { INNER, "1" },
    };
    options.timeout = std::chrono::seconds(60);
    auto out = base::run(options);
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out->exit_code, 0) << out->out << out->err;
    EXPECT_NE(out->out.find("[  PASSED  ] 1 test"), std::string::npos) << out->out << out->err;
}

}

TEST(SecretServiceKeyring, StoresReadsAndClears)
{
    if (!inner())
        return run_inside_private_keyring("SecretServiceKeyring.StoresReadsAndClears");
    auto keyring = secret_service_keyring("dev.tarvel.TarvelCode.auth.test", "project-ref");
    auto other = secret_service_keyring("dev.tarvel.TarvelCode.auth.test", "another-ref");
    auto missing = keyring->get();
    ASSERT_TRUE(missing.is_ok()) << missing.error();
    EXPECT_FALSE(*missing);
    ASSERT_TRUE(keyring->set("refresh-1").is_ok());
    ASSERT_TRUE(keyring->set("refresh-2").is_ok());
    ASSERT_TRUE(other->set("someone else").is_ok());
    EXPECT_EQ(*keyring->get(), "refresh-2");
    ASSERT_TRUE(keyring->remove().is_ok());
    EXPECT_FALSE(*keyring->get());
    EXPECT_EQ(*other->get(), "someone else");
    EXPECT_TRUE(keyring->remove().is_ok()) << "removing a missing entry";
}

TEST(SecretServiceKeyring, SessionRestoresFromTheKeyring)
{
    if (!inner())
        return run_inside_private_keyring("SecretServiceKeyring.SessionRestoresFromTheKeyring");
    TempDir dir;
    Config config;
    config.keyring_service = "dev.tarvel.TarvelCode.auth.test";
    write_file(dir.path() / "profile.json", R"({"user_id":"u1","name":"Ada","handle":null,"avatar_url":null})");
    ASSERT_TRUE(secret_service_keyring(config.keyring_service, config.keyring_user)->set("stored-refresh").is_ok());
    Session session(dir.path(), config);
    auto restored = load_session(session);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->user_id, "u1");
    sign_out(session);
    EXPECT_FALSE(*secret_service_keyring(config.keyring_service, config.keyring_user)->get());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "profile.json"));
}

TEST(SecretServiceKeyring, NoBusMeansSignedOut)
{
    if (inner())
        return;
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvel-bus");
    TempDir dir;
    write_file(dir.path() / "profile.json", R"({"user_id":"u1","name":"Ada","handle":null,"avatar_url":null})");
    Session session(dir.path());
    EXPECT_FALSE(load_session(session));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "profile.json"));
    EXPECT_TRUE(session.keyring().get().is_error());
}
