#pragma once
// The updater of the running program: reads the release manifest of the
// stable channel, compares versions, and stages a verified release beside the
// running AppImage or only names the download page.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "update/stage.h"
#include "update/version.h"

namespace update {

inline constexpr char const* VERSION = "0.1.3";
inline constexpr char const* CHANNEL = "stable";
inline constexpr char const* PLATFORM = "linux-x86_64";

// The build's update service; an empty one when the build carries none.
Service configured_service();

struct Manifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, Entry> platforms;
};

base::Result<Manifest> read_manifest(std::string_view json);

enum class InstallKind : std::uint8_t { Installer = 1, AppImage = 2, Unmanaged = 3 };

struct RunInstaller {
    std::filesystem::path installer;
};
struct ReplaceAppImage {
    std::filesystem::path staged;
    std::filesystem::path target;
};
struct OpenDownloadPage {
    std::string url;
};
using Action = std::variant<RunInstaller, ReplaceAppImage, OpenDownloadPage>;

// A found update.
struct Ready {
    std::string version;
    Action action;
};

struct NothingNewer { };
using UpdateCheck = std::variant<NothingNewer, Ready, base::Error>;

class Updater {
public:
    // Fails with "development build" (no usable version or no update service)
    // or "no executable path".
    static base::Result<Updater> create(Service service = configured_service());

    Version const& version() const { return m_version; }
    std::filesystem::path const& executable() const { return m_executable; }
    InstallKind kind() const { return m_kind; }
    Service const& service() const { return m_service; }

    std::optional<std::filesystem::path> stage_path() const;
    // Removes a file staged by an earlier run; errors are ignored.
    void clear_stage() const;

private:
    Version m_version;
    std::filesystem::path m_executable;
    InstallKind m_kind { InstallKind::Unmanaged };
    Service m_service;
};

// Blocks for the whole transfer: runs on a background thread.
UpdateCheck check_for_update(Updater const& updater);

}
