/*
 * Decides whether a newer release exists and what the caller should do about it. Creating an
 * Updater fixes the running version, the service and the kind of installation; the check then
 * fetches the manifest, parses it, compares versions and confines the addresses to the service.
 * Depending on the installation it stages a verified file through download_and_verify or just
 * hands back the page to open. The check changes nothing in the Updater, and its outcome is a
 * variant of nothing newer, ready or error.
 */
#include "update/updater.h"

#include <array>
#include <cstdlib>
#include <system_error>

#include "base/json.h"
#include "base/utf8.h"
#include "update/fetch.h"

namespace fs = std::filesystem;

namespace update {

namespace {

constexpr std::array<std::string_view, 4> MANIFEST_FIELDS = { "version", "notes", "pub_date", "platforms" };
constexpr std::array<std::string_view, 4> ENTRY_FIELDS = { "installer", "archive", "signature", "sha256" };

base::Result<Entry> read_entry(base::json::Value const& value, std::string const& platform)
{
    auto f = TRY(base::json::Fields::object_or_array(value, "Entry " + platform, ENTRY_FIELDS));
    Entry e;
    e.installer = TRY(f.required<std::string>("installer"));
    e.archive = TRY(f.required<std::string>("archive"));
    e.signature = TRY(f.required<std::string>("signature"));
    e.sha256 = TRY(f.required<std::string>("sha256"));
    return e;
}

bool outside(std::string_view url, std::string const& prefix)
{
    return !url.starts_with(prefix) || url.find("..") != std::string_view::npos;
}

#ifndef TARVEL_UPDATE_BASE_URL
#define TARVEL_UPDATE_BASE_URL ""
#endif
#ifndef TARVEL_UPDATE_HOST
#define TARVEL_UPDATE_HOST ""
#endif
#ifndef TARVEL_UPDATE_PUBLIC_KEY
#define TARVEL_UPDATE_PUBLIC_KEY ""
#endif

}

Service configured_service()
{
    // Release builds name their service and signing key at configure time.
    return Service { TARVEL_UPDATE_BASE_URL, TARVEL_UPDATE_HOST, TARVEL_UPDATE_PUBLIC_KEY };
}

base::Result<Manifest> read_manifest(std::string_view json)
{
    auto parsed = base::json::parse(json);
    if (parsed.is_error())
        return parsed.error_record();
    auto f = TRY(base::json::Fields::object_or_array(*parsed, "Manifest", MANIFEST_FIELDS));
    Manifest m;
    m.version = TRY(f.required<std::string>("version"));
    m.notes = TRY(f.required<std::string>("notes"));
    m.pub_date = TRY(f.required<std::string>("pub_date"));
    auto const* platforms = f.find("platforms");
    if (!platforms)
        return base::err("Manifest: missing field `platforms`");
    if (!platforms->is_object())
        return base::err("Manifest.platforms: expected a map, found {}", base::json::kind_name(*platforms));
    // One malformed entry fails the whole manifest, even when it belongs to another platform.
    for (auto const& [key, value] : platforms->items())
        m.platforms[key] = TRY(read_entry(value, key));
    return m;
}

base::Result<Updater> Updater::create(Service service)
{
    auto version = parse_version(VERSION);
    if (version.is_error() || service.base_url.empty() || service.host.empty() || service.public_key.empty())
        return base::err("development build");
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return base::err("no executable path");
    Updater u;
    u.m_version = std::move(version).value();
    u.m_service = std::move(service);
    u.m_executable = std::move(exe);
    // The AppImage runtime sets APPIMAGE to the path of the image file, while /proc/self/exe names
    // the program running from inside it. The image is what an update has to replace, so it takes
    // over as the executable.
    if (char const* appimage = std::getenv("APPIMAGE")) {
        fs::path path(appimage);
        // A variable that names no regular file, or a failed lookup, leaves the kind Unmanaged and
        // the /proc path in place.
        if (fs::is_regular_file(path, ec)) {
            u.m_kind = InstallKind::AppImage;
            u.m_executable = path;
        }
    }
    return u;
}

// An empty result means that nothing can be staged, and check_for_update then falls back to the
// download page.
std::optional<fs::path> Updater::stage_path() const
{
    switch (m_kind) {
    case InstallKind::Installer: {
        char const* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset, since it would otherwise give a relative path.
        return fs::path(tmp && *tmp ? tmp : "/tmp") / "TarvelCode-update" / "TarvelCode-setup.exe";
    }
    case InstallKind::AppImage: {
        auto name = m_executable.filename();
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        // "/opt/App.AppImage" stages as "/opt/.App.AppImage.update". Staying in the target's
        // directory normally keeps both on one filesystem, where a rename can put the new file in
        // place.
        return m_executable.parent_path() / ("." + base::utf8_lossy(name.native()) + ".update");
    }
    case InstallKind::Unmanaged:
        break;
    }
    return std::nullopt;
}

void Updater::clear_stage() const
{
    if (auto stage = stage_path()) {
        std::error_code ec;
        fs::remove(*stage, ec);
    }
}

UpdateCheck check_for_update(Updater const& updater)
{
    auto const& service = updater.service();
    auto url = fmt::format("{}/{}/latest.json", service.base_url, CHANNEL);
    std::string body;
    auto fetched = fetch_with_curl(
        url, MANIFEST_LIMIT,
        [&body](std::string_view chunk) -> base::Status {
            body.append(chunk);
            return {};
        },
        service.host, service.curl);
    if (fetched.is_error())
        return fetched.error_record();
    auto manifest = read_manifest(body);
    if (manifest.is_error())
        return base::err("latest.json: {}", manifest.error());
    auto version = parse_version(manifest->version);
    if (version.is_error())
        return base::err("manifest version: {}", version.error());
    // Equal and older versions both stop here, so a manifest that goes back to an earlier release
    // causes no downgrade. Build metadata counts in this order: against 0.1.3, a manifest version
    // 0.1.3+1 is newer.
    if (compare(*version, updater.version()) != std::strong_ordering::greater)
        return NothingNewer {};
    // A release that lacks this platform is treated as no update rather than as an error.
    auto found = manifest->platforms.find(PLATFORM);
    if (found == manifest->platforms.end())
        return NothingNewer {};
    auto const& entry = found->second;
    // The added slash makes the prefix end at a path boundary. Both addresses are checked before
    // the archive is fetched or the page is handed out.
    auto prefix = service.base_url + "/";
    for (auto const* address : { &entry.archive, &entry.installer })
        if (outside(*address, prefix))
            return base::err("{} is outside {}", *address, prefix);

    auto stage = updater.stage_path();
    if (stage && updater.kind() == InstallKind::Installer) {
        auto staged = download_and_verify(*stage, manifest->version, entry, service);
        if (staged.is_error())
            return staged.error_record();
        return Ready { manifest->version, RunInstaller { *staged } };
    }
    if (stage && updater.kind() == InstallKind::AppImage) {
        auto staged = download_and_verify(*stage, manifest->version, entry, service);
        if (staged.is_error())
            return staged.error_record();
        std::error_code ec;
        // The stage file is created with mode 0666 at most, so it has no execute bit, which an
        // AppImage needs to start.
        fs::permissions(*staged, fs::perms(0755), fs::perm_options::replace, ec);
        if (ec)
            return base::err("{}", ec.message());
        return Ready { manifest->version, ReplaceAppImage { *staged, updater.executable() } };
    }
    // Unmanaged installations end here, as does an AppImage without a usable file name; no archive
    // has been downloaded.
    return Ready { manifest->version, OpenDownloadPage { entry.installer } };
}

}
