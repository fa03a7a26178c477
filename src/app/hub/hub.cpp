/*
 * Holds the account state and the local usage figures, and keeps both current through background
 * jobs whose results come back as callbacks on the hub. Usage runs as a loop: run_cycle starts
 * usage_job, end_cycle stores the result and then either serves a queued wake or sets a timer for
 * the next run. Sign-in and a restored session wake that loop to upload at once. A sign-in attempt
 * is identified by its shared cancel flag, which lets a late result be told from the current one.
 */
#include "app/hub/hub.h"

#include "account/auth.h"
#include "base/log.h"
#include "texts/i18n.h"

namespace hub {

namespace {

constexpr i18n::Message UNREACHABLE { "Can't reach the sign-in server.", "连不上登录服务器。", "サインインサーバーに接続できません。" };
constexpr i18n::Message BUSY { "Another sign-in is waiting. Finish it in the browser.", "已有一次登录在等待，请在浏览器里完成。",
    "別のサインインが待機中です。ブラウザで完了してください。" };
constexpr i18n::Message TIMED_OUT { "Sign-in timed out. Try again.", "登录超时，请重试。", "サインインがタイムアウトしました。もう一度お試しください。" };
constexpr i18n::Message FAILED { "Sign-in failed. Try again.", "登录失败，请重试。", "サインインに失敗しました。もう一度お試しください。" };

// A field of Day that matters for display has to be compared here, or same_history will treat a
// change in it as no change.
bool same_day(account::Day const& a, account::Day const& b)
{
    return a.input == b.input && a.output == b.output && a.cache_creation == b.cache_creation && a.cache_read == b.cache_read
        && a.messages == b.messages;
}

}

std::string sign_in_notice_text(account::AccountError const& error)
{
    switch (account::sign_in_notice(error)) {
    case account::SignInNotice::Unreachable:
        return std::string(i18n::pick(UNREACHABLE));
    case account::SignInNotice::Busy:
        return std::string(i18n::pick(BUSY));
    case account::SignInNotice::TimedOut:
        return std::string(i18n::pick(TIMED_OUT));
    case account::SignInNotice::Failed:
        break;
    }
    // Failed ends up here together with any value the switch does not name.
    return std::string(i18n::pick(FAILED));
}

bool same_history(account::UsageHistory const& a, account::UsageHistory const& b)
{
    // The equal sizes checked here let the loop below advance both iterators while testing only
    // one for the end.
    if (a.today != b.today || a.longest_secs != b.longest_secs || a.days.size() != b.days.size())
        return false;
    for (auto ia = a.days.begin(), ib = b.days.begin(); ia != a.days.end(); ++ia, ++ib) {
        if (ia->first != ib->first || !same_day(ia->second, ib->second))
            return false;
    }
    return true;
}

CycleResult usage_job(UsageStoreSlot& slot, std::filesystem::path const& dir, account::Session& session, bool upload_due)
{
    // The lock covers the whole job, since loading, scanning and uploading share the one ledger in
    // the slot. The scan comes before the upload so that new log entries are included in it.
    std::lock_guard lock(slot.mutex);
    if (!slot.store)
        slot.store = account::load_ledger(dir);
    (void)account::scan_usage_logs(*slot.store);
    UploadOutcome outcome = UploadNotAttempted {};
    if (upload_due)
        outcome = account::sync_usage(session, *slot.store);
    return { account::usage_summary(*slot.store), account::usage_history(*slot.store), std::move(outcome) };
}

// ---- upload schedule ----

bool UploadSchedule::record(UploadOutcome const& outcome, base::Instant now)
{
    // A cycle that attempted no upload leaves the schedule as it was.
    auto const* result = std::get_if<account::Outcome<std::uint64_t>>(&outcome);
    if (!result)
        return false;
    // XRequired waits the full interval like a success instead of being retried with backoff, and
    // is not reported as a failure.
    if (result->is_ok() || result->error().kind == account::AccountError::Kind::XRequired) {
        next_upload = now + UPLOAD_INTERVAL;
        backoff = INITIAL_BACKOFF;
        return false;
    }
    // The current backoff is used before it is doubled, so repeated failures wait 1, 2, 4 times
    // the initial value, up to MAX_BACKOFF. Returning true implies that the outcome holds an
    // error, which end_cycle relies on.
    next_upload = now + backoff;
    backoff = std::min<std::chrono::steady_clock::duration>(backoff * 2, MAX_BACKOFF);
    return true;
}

std::chrono::steady_clock::duration UploadSchedule::wait(bool signed_in, base::Instant now) const
{
    if (!signed_in)
        return SIGNED_OUT_WAIT;
    // The wait stays between 1 and 600 seconds: an upload due in 0.4 s waits 1 s, and one due in
    // 45 minutes still lets the local logs be scanned again after 10.
    if (next_upload <= now || next_upload - now < std::chrono::seconds(1))
        return std::chrono::seconds(1);
    return std::min<std::chrono::steady_clock::duration>(next_upload - now, std::chrono::seconds(600));
}

void UploadSchedule::upload_now(base::Instant now)
{
    next_upload = now;
    backoff = INITIAL_BACKOFF;
}

// ---- hub ----

Hub::Hub(std::filesystem::path account_dir, account::Config config, std::shared_ptr<account::Keyring> keyring)
    : m_dir(std::move(account_dir))
    , m_session(std::make_shared<account::Session>(m_dir, std::move(config), std::move(keyring)))
{
}

gui::Entity<Hub> Hub::create(gui::App& app, std::filesystem::path account_dir, account::Config config, std::shared_ptr<account::Keyring> keyring)
{
    return app.new_entity<Hub>([&](gui::Context<Hub>& cx) {
        Hub hub(std::move(account_dir), std::move(config), std::move(keyring));
        // The hub is still a local here and moves into the entity afterwards, so the callbacks set
        // up by start use the Hub& they are handed and do not capture this.
        hub.start(cx);
        return hub;
    });
}

void Hub::start(gui::Context<Hub>& cx)
{
    auto [sender, receiver] = gui::channel<bool>();
    m_wake.emplace(std::move(sender));
    m_load_task = cx.spawn_background([session = m_session] { return account::load_session(*session); },
        [](Hub& self, std::optional<account::Profile> profile, gui::Context<Hub>& cx) { self.apply_loaded_session(std::move(profile), cx); });
    m_schedule.next_upload = cx.now();
    m_wake_task = cx.receive(std::move(receiver), [](Hub& self, bool upload, gui::Context<Hub>& cx) { self.on_wake(upload, cx); });
    // The first scan does not wait for the stored session. If that session loads later,
    // apply_loaded_session wakes the loop for an upload.
    run_cycle(cx);
}

void Hub::apply_loaded_session(std::optional<account::Profile> profile, gui::Context<Hub>& cx)
{
    if (profile) {
        set_state(AccountState::signed_in(std::move(*profile)), cx);
        wake_sync(true);
    } else {
        set_state(AccountState::signed_out(), cx);
    }
}

void Hub::sign_in(SignInProvider provider, gui::Context<Hub>& cx)
{
    // A second call while one is pending cancels it and starts nothing new. The entry stays until
    // finish_sign_in clears it.
    if (m_pending) {
        m_pending->second->store(true);
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_pending.emplace(provider, cancel);
    m_notice.reset();
    set_state(AccountState::signing_in(), cx);
    cx.spawn_background([session = m_session, provider, cancel] { return account::sign_in(*session, provider == SignInProvider::X, *cancel); },
          [cancel](Hub& self, account::Outcome<account::Profile> result, gui::Context<Hub>& cx) {
              self.finish_sign_in(std::move(result), cancel, cx);
          })
        .detach();
}

void Hub::finish_sign_in(account::Outcome<account::Profile> result, std::shared_ptr<std::atomic<bool>> const& cancel, gui::Context<Hub>& cx)
{
    // Only the sign-in the user still waits for counts; one cancelled or
    // overtaken by a sign-out leaves no session behind.
    bool awaited = m_pending && m_pending->second == cancel && !cancel->load();
    // After a sign-out and a new attempt, m_pending belongs to the newer one and must survive this
    // late result.
    if (m_pending && m_pending->second == cancel)
        m_pending.reset();
    if (!awaited) {
        // A cancelled attempt can still have succeeded and left a session. It is forgotten unless
        // a newer attempt or a signed-in account is using the same session object.
        if (result.is_ok() && !m_pending && !is_signed_in())
            forget_session(cx);
        if (!m_pending && m_state.kind == AccountState::Kind::SigningIn)
            set_state(AccountState::signed_out(), cx);
        cx.notify();
        return;
    }
    if (result.is_ok()) {
        set_state(AccountState::signed_in(std::move(result).value()), cx);
        wake_sync(true);
    } else {
        if (!cancel->load()) {
            base::log_line(account::status_text(result.error()));
            m_notice = sign_in_notice_text(result.error());
        }
        set_state(AccountState::signed_out(), cx);
    }
    cx.notify();
}

void Hub::sign_out(gui::Context<Hub>& cx)
{
    // Clearing the entry at once makes a late result count as not awaited, so finish_sign_in will
    // not sign the user back in.
    if (m_pending) {
        m_pending->second->store(true);
        m_pending.reset();
    }
    forget_session(cx);
    set_state(AccountState::signed_out(), cx);
}

void Hub::forget_session(gui::Context<Hub>& cx)
{
    cx.spawn_background([session = m_session] {
          account::sign_out(*session);
          return true;
      },
          [](Hub&, bool, gui::Context<Hub>&) {})
        .detach();
}

void Hub::check_session(gui::Context<Hub>& cx)
{
    // Called after each cycle: when the session no longer has a profile, the displayed state
    // follows it to signed out.
    if (m_session->profile())
        return;
    if (is_signed_in())
        set_state(AccountState::signed_out(), cx);
}

void Hub::set_state(AccountState state, gui::Context<Hub>& cx)
{
    // Setting an equal state neither emits nor redraws. Otherwise the new state is stored first,
    // so listeners already read it.
    if (state == m_state)
        return;
    m_state = std::move(state);
    cx.emit(AccountChanged {});
    cx.notify();
}

void Hub::set_signed_in(bool signed_in, gui::Context<Hub>& cx)
{
    set_state(signed_in ? AccountState::signed_in({}) : AccountState::signed_out(), cx);
}

void Hub::wake_sync(bool upload)
{
    if (m_wake)
        (void)m_wake->send(upload);
}

void Hub::apply_usage(account::UsageSummary summary, account::UsageHistory history, gui::Context<Hub>& cx)
{
    m_summary = summary;
    // Keeps the old object when nothing changed, since the activity chart rebuilds its layout for
    // a new address.
    if (!m_history || !same_history(*m_history, history))
        m_history = std::make_shared<account::UsageHistory const>(std::move(history));
    check_session(cx);
    cx.notify();
}

// ---- usage sync ----

void Hub::run_cycle(gui::Context<Hub>& cx)
{
    // Drops a timer still waiting from the last cycle, so a cycle started by a wake is not
    // followed by a second one from that timer.
    m_timer = {};
    m_in_cycle = true;
    // Remembered for end_cycle, which picks the wait by the state at the start. A sign-in during
    // the cycle queues a wake, and that takes precedence over the wait.
    m_cycle_signed_in = is_signed_in();
    bool upload_due = m_cycle_signed_in && cx.now() >= m_schedule.next_upload;
    m_cycle_task = cx.spawn_background([slot = m_usage, dir = m_dir, session = m_session, upload_due] {
        return usage_job(*slot, dir, *session, upload_due);
    },
        [](Hub& self, CycleResult result, gui::Context<Hub>& cx) { self.end_cycle(std::move(result), cx); });
}

void Hub::end_cycle(CycleResult result, gui::Context<Hub>& cx)
{
    auto now = cx.now();
    if (m_schedule.record(result.outcome, now))
        base::log("usage upload", account::status_text(std::get<account::Outcome<std::uint64_t>>(result.outcome).error()));
    ++m_cycles;
    apply_usage(result.summary, std::move(result.history), cx);
    m_in_cycle = false;
    // Each queued wake gets its own cycle, oldest first. No timer is set here, because the cycle
    // just started will set one when it ends.
    if (!m_queued_wakes.empty()) {
        bool upload = m_queued_wakes.front();
        m_queued_wakes.pop_front();
        take_wake(upload, cx);
        return;
    }
    m_timer = cx.after(m_schedule.wait(m_cycle_signed_in, now), [](Hub& self, gui::Context<Hub>& cx) { self.run_cycle(cx); });
}

void Hub::on_wake(bool upload, gui::Context<Hub>& cx)
{
    // Cycles do not overlap: a wake during one is queued. A non-empty queue also holds back
    // newcomers, which keeps their order.
    if (m_in_cycle || !m_queued_wakes.empty()) {
        m_queued_wakes.push_back(upload);
        return;
    }
    take_wake(upload, cx);
}

void Hub::take_wake(bool upload, gui::Context<Hub>& cx)
{
    // The upload time has to be moved to now before run_cycle compares it with the clock.
    if (upload)
        m_schedule.upload_now(cx.now());
    run_cycle(cx);
}

}
