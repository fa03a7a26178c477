#pragma once
// The persisted state of the main window and the preferences: `state.json` in
// the data directory, loaded whole and saved whole after every change.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sound/levels.h"

namespace state {

enum class Tab : std::uint8_t { Files, Game, Quorbs, Git, Ranks };
enum class GameMode : std::uint8_t { Westworld, Factory, Chips, Rhythm, Loom };
// How the terminal card starts: as `card_folded` says, unfolded, or folded.
enum class CardStart : std::uint8_t { Remember, Open, Folded };
using Background = sound::Background;

std::string_view tab_name(Tab tab);
std::string_view game_mode_name(GameMode mode);
std::string_view card_start_name(CardStart start);
std::string_view background_name(Background background);

using Levels = sound::Levels;

struct Prefs {
    bool restore_project { true };
    std::optional<Tab> start_tab;
    // "en", "zh-Hans" or "ja"; anything else lets the locale decide.
    std::optional<std::string> lang;
    CardStart card_start { CardStart::Remember };
    bool reduce_motion { false };
    Levels sound;

    bool operator==(Prefs const&) const = default;
};

struct CardRect {
    float w { 0.36f };
    float h { 1.0f };

    bool operator==(CardRect const&) const = default;
};

struct ProjectState {
    std::filesystem::path root;
    // Hive ids of the project's terminals, in order.
    std::vector<std::string> panes;
    // The number that goes into the next hive id.
    std::uint32_t next { 0 };
    // Custom terminal names by hive id.
    std::map<std::string, std::string> names;
    std::optional<std::filesystem::path> reading;

    bool operator==(ProjectState const&) const = default;
};

struct State {
    std::vector<ProjectState> projects;
    std::uint64_t active { 0 };
    bool card_folded { false };
    CardRect card;
    bool card_maximized { false };
    Tab tab { Tab::Game };
    GameMode game_mode { GameMode::Westworld };
    Prefs prefs;

    bool operator==(State const&) const = default;
};

// `state.json` in the data directory.
std::filesystem::path path();

// Never fails: a missing, unreadable or damaged file gives the defaults. A file
// that fails to load is first kept as "state.json.corrupt-<unix time>" so the
// next save cannot destroy the user's projects unseen. A project whose folder
// is missing stays (its drive may not be mounted yet); one whose root is empty
// or not a folder is dropped. A state staged and not yet written is what the
// file is about to hold, so that is what a load gives meanwhile.
State load();

// Why state.json is there but cannot be read, when it is.
std::optional<std::string> unreadable();

// Whether the project's folder is not there now.
bool is_missing(ProjectState const& project);

// Rewrites the file whole and atomically, after any write under way. Refuses
// while the file exists but cannot be read; a failure is logged once and returned.
base::Status save(State const& state);

// Saving without waiting on the disk: `stage` makes a state the next to be
// written, in place of any staged before it, and `write_staged` writes it on
// whatever thread calls it. A call while another thread writes leaves the
// newest state to that one (which writes until nothing is staged) and gives
// nullopt, as does a call with nothing staged; so a burst of changes costs a
// write or two, and an older state never lands after a newer one.
void stage(State state);
std::optional<base::Status> write_staged();
// Waits for a write under way, then writes what is still staged: the last save
// before the program ends or hands over to another.
void finish_saves();

// The document rules without the file: `parse` keeps every project; `print`
// writes a path that is not UTF-8 escaped, which `parse` reverses.
base::Result<State> parse(std::string_view text);
base::Result<std::string> print(State const& state);

}
