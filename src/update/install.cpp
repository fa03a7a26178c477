#include "update/install.h"

#include <system_error>

#include "base/spawn.h"

namespace fs = std::filesystem;

namespace update {

namespace {

base::Status start(std::vector<std::string> argv, std::vector<base::EnvEdit> env = {})
{
    base::SpawnOptions options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    return base::start_detached(std::move(options));
}

// A hard link keeps the old file without a copy; the copy serves where links cannot.
base::Status keep_previous(fs::path const& target)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec)))
        return {};
    auto previous = rollback_path(target);
    fs::remove(previous, ec);
    ec.clear();
    fs::create_hard_link(target, previous, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(target, previous, fs::copy_options::overwrite_existing, ec);
    }
    if (ec)
        return base::err("keep {}: {}", previous.string(), ec.message());
    return {};
}

}

fs::path rollback_path(fs::path const& target) { return fs::path(target.string() + ".previous"); }

base::Result<bool> apply_and_restart(Ready const& ready)
{
    if (auto const* replace = std::get_if<ReplaceAppImage>(&ready.action)) {
        std::error_code ec;
        if (!fs::is_regular_file(replace->staged, ec))
            return base::err("the staged update is gone");
        TRY_VOID(keep_previous(replace->target));
        fs::rename(replace->staged, replace->target, ec);
        if (ec)
            return base::err("replace {}: {}", replace->target.string(), ec.message());
        // The new copy must find its own AppImage surroundings, not ours.
        auto started = start({ replace->target.string() }, { { "APPIMAGE", std::nullopt }, { "APPDIR", std::nullopt }, { "ARGV0", std::nullopt }, { "OWD", std::nullopt } });
        if (started.is_error())
            return base::err("cannot start {}: {}", replace->target.string(), started.error());
        return false;
    }
    if (auto const* installer = std::get_if<RunInstaller>(&ready.action)) {
        auto started = start({ installer->installer.string(), "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/CLOSEAPPLICATIONS" });
        if (started.is_error())
            return base::err("cannot start {}: {}", installer->installer.string(), started.error());
        return false;
    }
    auto const& page = std::get<OpenDownloadPage>(ready.action);
    if (auto started = start({ "xdg-open", page.url }); started.is_error())
        return base::err("cannot open the browser: {}", started.error());
    return true;
}

}
