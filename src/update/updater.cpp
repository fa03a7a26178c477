#include "update/updater.h"

#include <cstdlib>
#include <system_error>

namespace update {

base::Result<Updater> Updater::create()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return base::err("no executable path");
    Updater updater;
    updater.m_executable = std::move(exe);
    updater.m_from_appimage = std::getenv("APPIMAGE") != nullptr;
    return updater;
}

void Updater::clear_stage() const
{
    // Nothing is ever staged while no update service is configured.
}

base::Result<Status> Updater::check() const
{
    return base::err("no update service is configured");
}

}
