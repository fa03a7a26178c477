#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "base/fs.h"
#include "update/fetch.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/updater.h"
#include "update/version.h"
#include "update/support/update_support.h"

namespace fs = std::filesystem;
using namespace update;

TEST(Version, OrderFollowsPrecedenceThenBuildMetadata)
{
    struct Case {
        char const* a;
        char const* b;
        int want; // sign of a <=> b
    } cases[] = {
        { "0.1.3", "0.1.3", 0 },
        { "0.1.4-rc.1", "0.1.3", 1 },
        { "0.1.3-rc.1", "0.1.3", -1 },
        { "0.1.3+build.7", "0.1.3", 1 },
        { "1.0.0-alpha", "1.0.0-alpha.1", -1 },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 },
        { "1.0.0-beta.2", "1.0.0-beta.11", -1 },
        { "1.0.0-rc.1", "1.0.0", -1 },
        { "1.0.0+2", "1.0.0+10", -1 },
        { "1.0.0+a", "1.0.0+9", 1 },
        { "0.10.0", "0.9.9", 1 },
    };
    for (auto const& c : cases) {
        auto a = parse_version(c.a), b = parse_version(c.b);
        ASSERT_TRUE(a.is_ok() && b.is_ok()) << c.a << " " << c.b;
        auto got = compare(*a, *b);
        int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.want) << c.a << " vs " << c.b;
    }
    for (auto bad : { "", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3+", "1.2.3-a..b" })
        EXPECT_TRUE(parse_version(bad).is_error()) << bad;
}

TEST(Base64, CanonicalTextOnly)
{
    EXPECT_EQ(decode_base64_text("  aGVsbG8=\n").value(), "hello");
    EXPECT_EQ(decode_base64_text("aGk=").value(), "hi");
    for (auto bad : { "aGVsbG8", "aGVsbG9=", "aGk=aGk=", "a*==", "/w==" }) // no padding, stray bits, inner pad, symbol, not UTF-8
        EXPECT_TRUE(decode_base64_text(bad).is_error()) << bad;
}

TEST(DownloadUrl, OnlyHttpsOnTheOneHost)
{
    struct Case {
        char const* url;
        char const* error; // empty: accepted
    } cases[] = {
        { "https://dl.example.org/stable/latest.json", "" },
        { "https://DL.Example.org:8443/x", "" },
        { "http://dl.example.org/x", "not an https URL" },
        { "HTTPS://dl.example.org/x", "not an https URL" },
        { "https:/", "not an https URL" },
        { "https://", "host  is not allowed" },
        { "https://other.example.org/x", "host other.example.org is not allowed" },
        { "https://user@dl.example.org/x", "host user@dl.example.org is not allowed" },
        { "https://user:pw@dl.example.org/x", "host user is not allowed" },
        { "https://dl.example.org.evil.net/x", "host dl.example.org.evil.net is not allowed" },
    };
    for (auto const& c : cases) {
        auto r = check_download_url(c.url, "dl.example.org");
        if (*c.error == 0)
            EXPECT_TRUE(r.is_ok()) << c.url << ": " << r.error();
        else
            EXPECT_EQ(r.is_error() ? r.error() : "", c.error) << c.url;
    }
}

class Fetch : public testing::Test {
protected:
    test_support::FakeCurl curl;
};

TEST_F(Fetch, StreamsTheBodyUpToTheLimit)
{
    std::string body(1000, 'x');
    curl.serve(body, "https://dl.example.org/a");
    std::string got;
    auto sink = [&](std::string_view chunk) -> base::Status {
        got.append(chunk);
        return {};
    };
    ASSERT_TRUE(fetch_with_curl("https://dl.example.org/a", 1000, sink, "dl.example.org", curl.path()).is_ok());
    EXPECT_EQ(got, body);
    EXPECT_EQ(curl.arguments(),
        "--fail --silent --show-error --location --max-redirs 3 --proto =https --proto-redir =https --connect-timeout 20 --max-time 1800 "
        "--max-filesize 1000 --write-out %{stderr}\nquorbs-effective-url:%{url_effective}\n --output - https://dl.example.org/a");

    got.clear();
    auto over = fetch_with_curl("https://dl.example.org/a", 999, sink, "dl.example.org", curl.path());
    ASSERT_TRUE(over.is_error());
    EXPECT_EQ(over.error(), "download exceeds 999 bytes");
}

TEST_F(Fetch, CurlFailuresAndRedirectsAreReported)
{
    curl.serve("", "", "curl: (22) The requested URL returned error: 404", 22);
    EXPECT_EQ(fetch_with_curl("https://dl.example.org/a", 10, [](std::string_view) { return base::Status {}; }, "dl.example.org", curl.path()).error(),
        "curl https://dl.example.org/a: curl: (22) The requested URL returned error: 404");

    curl.serve("body", "https://elsewhere.net/a");
    EXPECT_EQ(fetch_with_curl("https://dl.example.org/a", 10, [](std::string_view) { return base::Status {}; }, "dl.example.org", curl.path()).error(),
        "redirect target: host elsewhere.net is not allowed");

    curl.serve("body", std::nullopt);
    EXPECT_EQ(fetch_with_curl("https://dl.example.org/a", 10, [](std::string_view) { return base::Status {}; }, "dl.example.org", curl.path()).error(),
        "redirect target: not an https URL");

    EXPECT_TRUE(fetch_with_curl("https://dl.example.org/a", 10, [](std::string_view) { return base::Status {}; }, "dl.example.org",
        "/nonexistent/curl")
                    .error()
                    .starts_with("curl: "));
}

class Release : public testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("APPIMAGE");
        dir = test_support::temp_dir("update");
        service = signer.service(curl.path());
    }

    // Serves a manifest and the release file it names.
    void publish(std::string const& version, std::string const& file, std::string const& signed_version = "")
    {
        auto entry = signer.entry(file, signed_version.empty() ? version : signed_version);
        curl.serve_map({
            { "https://dl.example.org/releases/stable/latest.json", test_support::manifest(version, entry) },
            { entry.archive, file },
        });
    }

    test_support::FakeCurl curl;
    test_support::Signer signer;
    Service service;
    fs::path dir;
};

TEST_F(Release, ReadsTheManifestStrictly)
{
    auto ok = read_manifest(R"({"version":"1.0.0","notes":"","pub_date":"","extra":1,"platforms":{"linux-x86_64":{"installer":"i","archive":"a","signature":"s","sha256":"h","more":2}}})");
    ASSERT_TRUE(ok.is_ok()) << ok.error();
    EXPECT_EQ(ok->platforms.at("linux-x86_64").archive, "a");
    auto as_array = read_manifest(R"(["1.0.0","","",{}])");
    ASSERT_TRUE(as_array.is_ok());
    EXPECT_EQ(as_array->version, "1.0.0");
    auto missing = read_manifest(R"({"version":"1.0.0","pub_date":"","platforms":{}})");
    ASSERT_TRUE(missing.is_error());
    EXPECT_NE(missing.error().find("missing field `notes`"), std::string::npos);
}

TEST_F(Release, UnmanagedCopyIsOfferedTheDownloadPage)
{
    publish("0.1.4", "new program");
    auto updater = Updater::create(service).value();
    EXPECT_EQ(updater.kind(), InstallKind::Unmanaged);
    EXPECT_FALSE(updater.stage_path());
    auto check = check_for_update(updater);
    ASSERT_TRUE(std::holds_alternative<Ready>(check));
    auto const& ready = std::get<Ready>(check);
    EXPECT_EQ(ready.version, "0.1.4");
    EXPECT_EQ(std::get<OpenDownloadPage>(ready.action).url, "https://dl.example.org/releases/page");
}

TEST_F(Release, NothingNewerForAnEqualVersionOrAnotherPlatform)
{
    publish("0.1.3", "same");
    EXPECT_TRUE(std::holds_alternative<NothingNewer>(check_for_update(Updater::create(service).value())));
    curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", R"({"version":"9.0.0","notes":"","pub_date":"","platforms":{}})" } });
    EXPECT_TRUE(std::holds_alternative<NothingNewer>(check_for_update(Updater::create(service).value())));
}

TEST_F(Release, AddressesOutsideTheServiceAreRefused)
{
    auto entry = signer.entry("x", "0.2.0");
    entry.archive = "https://dl.example.org/releases/../secret";
    curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", test_support::manifest("0.2.0", entry) } });
    auto check = check_for_update(Updater::create(service).value());
    ASSERT_TRUE(std::holds_alternative<base::Error>(check));
    EXPECT_EQ(std::get<base::Error>(check).message, "https://dl.example.org/releases/../secret is outside https://dl.example.org/releases/");
}

TEST_F(Release, AppImageIsStagedVerifiedAndInstalled)
{
    auto appimage = dir / "T.AppImage";
    ASSERT_TRUE(base::write_file_atomic(appimage, "#!/bin/sh\necho old\n").is_ok());
    ::setenv("APPIMAGE", appimage.c_str(), 1);
    auto updater = Updater::create(service).value();
    ::unsetenv("APPIMAGE");
    ASSERT_EQ(updater.kind(), InstallKind::AppImage);
    EXPECT_EQ(updater.stage_path(), dir / ".T.AppImage.update");

    auto marker = dir / "started";
    std::string program = "#!/bin/sh\nenv > " + marker.string() + "\n";
    publish("0.2.0", program);
    auto check = check_for_update(updater);
    ASSERT_TRUE(std::holds_alternative<Ready>(check)) << std::get<base::Error>(check).message;
    auto ready = std::get<Ready>(check);
    auto const& replace = std::get<ReplaceAppImage>(ready.action);
    EXPECT_EQ(base::read_file(replace.staged).value(), program);
    EXPECT_EQ(fs::status(replace.staged).permissions() & fs::perms::all, fs::perms(0755));

    ::setenv("APPDIR", "/somewhere", 1);
    auto applied = apply_and_restart(ready);
    ::unsetenv("APPDIR");
    ASSERT_TRUE(applied.is_ok()) << applied.error();
    EXPECT_FALSE(*applied);
    EXPECT_EQ(base::read_file(appimage).value(), program);
    EXPECT_FALSE(fs::exists(replace.staged));
    // The old one stays beside it as a rollback, still runnable.
    EXPECT_EQ(base::read_file(dir / "T.AppImage.previous").value(), "#!/bin/sh\necho old\n");
    auto env = test_support::wait_for_file(marker);
    EXPECT_EQ(env.find("APPDIR="), std::string::npos);
    EXPECT_EQ(env.find("APPIMAGE="), std::string::npos);

    // The staged file is gone now: a second click says so.
    EXPECT_EQ(apply_and_restart(ready).error(), "the staged update is gone");
}

TEST_F(Release, RejectedReleasesLeaveNothingStaged)
{
    auto appimage = dir / "T.AppImage";
    ASSERT_TRUE(base::write_file_atomic(appimage, "old").is_ok());
    ::setenv("APPIMAGE", appimage.c_str(), 1);
    auto updater = Updater::create(service).value();
    ::unsetenv("APPIMAGE");
    auto stage = *updater.stage_path();

    struct Case {
        char const* what;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        { "wrong version", [&] { publish("0.2.0", "file", "0.2.1"); }, "signature is not for version 0.2.0" },
        { "another key",
            [&] {
                test_support::Signer other;
                auto entry = other.entry("file", "0.2.0");
                curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", test_support::manifest("0.2.0", entry) }, { entry.archive, "file" } });
            },
            "signature: the signature was made with another key" },
        { "legacy signature",
            [&] {
                auto entry = signer.entry("file", "0.2.0", false);
                curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", test_support::manifest("0.2.0", entry) }, { entry.archive, "file" } });
            },
            "signature: legacy signatures cannot be verified as a stream" },
        { "tampered file",
            [&] {
                auto entry = signer.entry("file", "0.2.0");
                curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", test_support::manifest("0.2.0", entry) }, { entry.archive, "fil3" } });
            },
            "minisign verification failed: the file's signature does not match" },
        { "digest with a newline",
            [&] {
                auto entry = signer.entry("file", "0.2.0");
                entry.sha256 += "\n";
                curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", test_support::manifest("0.2.0", entry) }, { entry.archive, "file" } });
            },
            "SHA-256 mismatch" },
    };
    for (auto& c : cases) {
        ASSERT_TRUE(base::write_file_atomic(stage, "left from before").is_ok());
        c.arrange();
        auto check = check_for_update(updater);
        ASSERT_TRUE(std::holds_alternative<base::Error>(check)) << c.what;
        EXPECT_EQ(std::get<base::Error>(check).message, c.error) << c.what;
        EXPECT_FALSE(fs::exists(stage)) << c.what;
    }

    // Upper-case digests match.
    auto entry = signer.entry("file", "0.2.0");
    for (auto& ch : entry.sha256)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    curl.serve_map({ { "https://dl.example.org/releases/stable/latest.json", test_support::manifest("0.2.0", entry) }, { entry.archive, "file" } });
    EXPECT_TRUE(std::holds_alternative<Ready>(check_for_update(updater)));
}

TEST(Updater, UnconfiguredBuildIsADevelopmentBuild)
{
    auto updater = Updater::create(Service {});
    ASSERT_TRUE(updater.is_error());
    EXPECT_EQ(updater.error(), "development build");
}

TEST(Updater, DirectoryOrMissingAppImageIsUnmanaged)
{
    test_support::Signer signer;
    auto service = signer.service("curl");
    for (auto value : { "/", "/nonexistent/T.AppImage" }) {
        ::setenv("APPIMAGE", value, 1);
        auto updater = Updater::create(service).value();
        EXPECT_EQ(updater.kind(), InstallKind::Unmanaged) << value;
        EXPECT_EQ(updater.executable().filename(), "update_test");
    }
    ::unsetenv("APPIMAGE");
}
