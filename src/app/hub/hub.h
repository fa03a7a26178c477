#pragma once
// The account as the interface sees it: who is signed in, the browser sign-in
// in flight and why the last one failed, and the usage totals of the latest
// sync cycle. Views read the hub and ask it to sign in or out; only the hub
// calls the account client for that.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "account/config.h"
#include "account/error.h"
#include "account/keyring.h"
#include "account/records.h"
#include "account/session.h"
#include "account/usage.h"
#include "base/clock.h"
#include "gui/app.h"

namespace hub {

enum class SignInProvider : std::uint8_t { Google = 0, X = 1 };

struct AccountState {
    enum class Kind : std::uint8_t { Loading, SignedOut, SigningIn, SignedIn };
    Kind kind { Kind::Loading };
    std::optional<account::Profile> profile; // SignedIn only

    static AccountState loading() { return {}; }
    static AccountState signed_out() { return { Kind::SignedOut, std::nullopt }; }
    static AccountState signing_in() { return { Kind::SigningIn, std::nullopt }; }
    static AccountState signed_in(account::Profile profile) { return { Kind::SignedIn, std::move(profile) }; }
    bool operator==(AccountState const&) const = default;
};

// Emitted whenever the account state takes a new value.
struct AccountChanged { };

// The sign-in notice of a failed sign-in, in the current language.
std::string sign_in_notice_text(account::AccountError const& error);

// The usage ledger, loaded by the first sync cycle and only touched by cycles.
struct UsageStoreSlot {
    std::mutex mutex;
    std::optional<account::UsageStore> store;
};

// What one sync cycle's upload came to.
struct UploadNotAttempted { };
using UploadOutcome = std::variant<UploadNotAttempted, account::Outcome<std::uint64_t>>;

struct CycleResult {
    account::UsageSummary summary;
    account::UsageHistory history;
    UploadOutcome outcome;
};

// One cycle's slow work: load the ledger once, scan the logs, upload when due,
// then the totals. Holds the slot's lock throughout.
CycleResult usage_job(UsageStoreSlot& slot, std::filesystem::path const& dir, account::Session& session, bool upload_due);

bool same_history(account::UsageHistory const& a, account::UsageHistory const& b);

inline constexpr std::chrono::seconds UPLOAD_INTERVAL { 600 };
inline constexpr std::chrono::seconds INITIAL_BACKOFF { 30 };
inline constexpr std::chrono::seconds MAX_BACKOFF { 600 };
inline constexpr std::chrono::seconds SIGNED_OUT_WAIT { 600 };

// When the next upload may run and how long the next failure waits.
struct UploadSchedule {
    base::Instant next_upload {};
    std::chrono::steady_clock::duration backoff { INITIAL_BACKOFF };

    // After a cycle's job, with the clock read after it. True when the
    // outcome is a failure worth a log line.
    bool record(UploadOutcome const& outcome, base::Instant now);
    // The wait before the next cycle.
    std::chrono::steady_clock::duration wait(bool signed_in, base::Instant now) const;
    void upload_now(base::Instant now);
};

class Hub {
public:
    // A hub that starts nothing: no session load, no sync (tests of views).
    explicit Hub(std::filesystem::path account_dir, account::Config config = {}, std::shared_ptr<account::Keyring> keyring = nullptr);
    // The workspace's hub: restores the saved sign-in and starts the usage sync.
    static gui::Entity<Hub> create(gui::App& app, std::filesystem::path account_dir, account::Config config = {},
        std::shared_ptr<account::Keyring> keyring = nullptr);

    AccountState const& state() const { return m_state; }
    bool is_signed_in() const { return m_state.kind == AccountState::Kind::SignedIn; }
    std::optional<std::string> const& notice() const { return m_notice; }
    std::optional<SignInProvider> pending_provider() const
    {
        return m_pending ? std::optional(m_pending->first) : std::nullopt;
    }
    std::optional<account::UsageSummary> const& summary() const { return m_summary; }
    std::shared_ptr<account::UsageHistory const> const& history() const { return m_history; }
    std::shared_ptr<account::Session> const& session() const { return m_session; }
    std::filesystem::path const& account_path() const { return m_dir; }
    UploadSchedule const& schedule() const { return m_schedule; }
    std::uint64_t cycles() const { return m_cycles; }

    // Starts a browser sign-in, or cancels the one in flight.
    void sign_in(SignInProvider provider, gui::Context<Hub>& cx);
    void sign_out(gui::Context<Hub>& cx);
    // Notices a session the account client dropped on its own.
    void check_session(gui::Context<Hub>& cx);
    // True asks the sync for an upload at once, false for a cycle at once.
    void wake_sync(bool upload);
    void apply_usage(account::UsageSummary summary, account::UsageHistory history, gui::Context<Hub>& cx);
    void apply_loaded_session(std::optional<account::Profile> profile, gui::Context<Hub>& cx);
    void finish_sign_in(account::Outcome<account::Profile> result, std::shared_ptr<std::atomic<bool>> const& cancel, gui::Context<Hub>& cx);
    // Every state change goes through here; an equal state changes nothing.
    void set_state(AccountState state, gui::Context<Hub>& cx);
    // A signed-in state without a real profile, for views under test.
    void set_signed_in(bool signed_in, gui::Context<Hub>& cx);

private:
    void start(gui::Context<Hub>& cx);
    void forget_session(gui::Context<Hub>& cx);
    void run_cycle(gui::Context<Hub>& cx);
    void end_cycle(CycleResult result, gui::Context<Hub>& cx);
    void on_wake(bool upload, gui::Context<Hub>& cx);
    void take_wake(bool upload, gui::Context<Hub>& cx);

    std::filesystem::path m_dir;
    AccountState m_state;
    std::optional<std::string> m_notice;
    std::optional<std::pair<SignInProvider, std::shared_ptr<std::atomic<bool>>>> m_pending;
    std::optional<account::UsageSummary> m_summary;
    std::shared_ptr<account::UsageHistory const> m_history;
    std::shared_ptr<account::Session> m_session;
    std::shared_ptr<UsageStoreSlot> m_usage { std::make_shared<UsageStoreSlot>() };
    std::optional<gui::Sender<bool>> m_wake;
    gui::Task<void> m_load_task;
    // The usage sync: the wake receiver, the running job or the waiting timer.
    gui::Task<void> m_wake_task;
    gui::Task<void> m_cycle_task;
    gui::Task<void> m_timer;
    bool m_in_cycle { false };
    bool m_cycle_signed_in { false };
    std::deque<bool> m_queued_wakes; // arrived while a cycle ran
    UploadSchedule m_schedule;
    std::uint64_t m_cycles { 0 };
};

}
