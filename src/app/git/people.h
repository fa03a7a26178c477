#pragma once
// The people who committed to a project: the facepile of overlapping faces in
// the git page's header with its "+N" chip and commit total, the popover that
// lists everyone, and the authors' pictures (the code host's picture for a
// known login, one the code host's `gh` client reports for an author's
// commit, else the e-mail avatar service's).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/git/state.h"
#include "app/kit/ramps.h"
#include "git/people.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/window.h"

namespace git_people {

// How many authors one check may look up, and how many faces show.
inline constexpr size_t LOOKUP_LIMIT = 12;
// How many `gh` clients one check runs at once.
inline constexpr size_t LOOKUP_THREADS = 4;
inline constexpr size_t MAX_FACES = 4;

// By e-mail, exactly as git reported it; an empty picture is a remembered miss.
using AvatarCache = std::unordered_map<std::string, std::string>;

struct Candidate {
    std::string email;
    std::string hash;
};

struct AvatarResult {
    std::string email;
    std::string url;
    bool operator==(AvatarResult const&) const = default;
};

std::string avatar_url(AvatarCache const& avatars, git::Person const& person);
// The first twelve authors without a login, a cached picture or an empty commit.
std::vector<Candidate> avatar_lookup_filter(std::vector<git::Person> const& people, AvatarCache const& avatars);
// "owner/name" of an origin on the code host; none elsewhere or when the parts
// hold anything but letters, digits, ".", "_" and "-".
std::optional<std::string> code_host_repo(std::string_view origin);
// The client's answer as a 64-pixel picture URL; only the code host's avatar service counts.
std::optional<std::string> sized_avatar(std::string_view answer);
// One `gh api` for one author's commit; background threads only.
std::optional<AvatarResult> fetch_author_avatar(std::filesystem::path const& gh, std::string const& owner_repo, Candidate const& candidate);
// Every candidate, at most LOOKUP_THREADS at a time; the answers in candidate order.
std::vector<AvatarResult> avatar_task(git::Repo const& repo, std::vector<Candidate> const& candidates, std::filesystem::path const& gh);
// The code host's client on its fixed install paths.
std::optional<std::filesystem::path> find_gh();

// "1 commit", "1,234 commits".
std::string commit_count_label(uint64_t count);

// What the facepile shows in the room it has.
struct FaceLayout {
    bool visible { false };
    size_t shown { 0 };
    bool label { false };
    size_t hidden { 0 };
};
using MeasureText = std::function<float(std::string_view)>;
// Width of one choice, and whether it fits in `max_width` (always, without a limit).
std::pair<bool, float> facepile_width(size_t people, size_t shown, bool label, uint64_t total, std::optional<float> max_width, MeasureText const& measure);
FaceLayout fit_faces(size_t people, uint64_t total, std::optional<float> max_width, MeasureText const& measure);
// Width of a text at the size of secondary lines, in the UI font.
float measure_small_text(std::string_view text, gui::Window& window);
// An anchored overlay kept 8 px inside the window, `offset` from where layout put it.
gui::AnyElement popover_overlay(gui::AnyElement content, gui::Point offset);

class Facepile {
public:
    // Starts the first lookup and follows the git model.
    static gui::Entity<Facepile> create(gui::Entity<git_state::GitState> git, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<Facepile>& cx);

    std::optional<float> max_width() const { return m_max_width; }
    // How wide the pile is drawn at its room: known before it is laid out, so its place in the
    // header need not wait for a frame to measure it.
    float shown_width(gui::Window& window, gui::App& app) const;
    void set_max_width(float width, gui::Context<Facepile>& cx);
    bool is_open() const { return m_popover.open; }
    AvatarCache const& avatars() const { return m_avatars; }

    // The lookup check: once per new people list.
    void refresh(gui::Context<Facepile>& cx);
    void on_git_state_changed(gui::Context<Facepile>& cx);
    void store_avatars(std::vector<AvatarResult> const& results, gui::Context<Facepile>& cx);
    void remember_misses(std::vector<Candidate> const& asked);

    void toggle(gui::Window& window, gui::Context<Facepile>& cx);
    void on_popover_key(gui::KeyDownEvent const& event, gui::Context<Facepile>& cx);
    void on_press_outside(gui::Context<Facepile>& cx);

    // Where `find_gh` looks; tests point it elsewhere.
    std::function<std::optional<std::filesystem::path>()> locate_gh { find_gh };

private:
    Facepile() = default;
    gui::Div people_row(git::Person const& person, int64_t now, gui::Window& window) const;

    std::optional<float> m_max_width;
    workspace::ramps::Popover m_popover;
    gui::FocusHandle m_focus;
    gui::Entity<git_state::GitState> m_git;
    AvatarCache m_avatars;
    git_state::Shared<git::people::People> m_people_seen;
    gui::Subscription m_observation;
};

}
