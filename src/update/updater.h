#pragma once
// The updater of the running program. Until an update service is configured
// the check always ends in a failure that says so.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace update {

inline constexpr char const* VERSION = "0.1.3";

// What the update notice and the about page show.
struct Status {
    enum class Phase { Unavailable, Checking, UpToDate, Ready, Failed };
    Phase phase { Phase::Checking };
    // The error text of Unavailable and Failed.
    std::string detail;
};

class Updater {
public:
    // Fails with "no executable path" when the running executable cannot be found.
    static base::Result<Updater> create();

    std::string const& version() const { return m_version; }
    std::filesystem::path const& executable() const { return m_executable; }
    bool from_appimage() const { return m_from_appimage; }

    // Removes an update staged by an earlier run; errors are ignored.
    void clear_stage() const;

    // Checks the release manifest. Blocks; runs off the UI thread.
    base::Result<Status> check() const;

private:
    std::string m_version { VERSION };
    std::filesystem::path m_executable;
    bool m_from_appimage { false };
};

}
