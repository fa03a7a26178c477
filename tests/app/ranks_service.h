#pragma once
// A leaderboard service on 127.0.0.1 for the ranks tests: it answers the token
// refresh, the board of each period and the usage upload with fixed JSON, and
// fails every board request while told to. A hub signed in against it as
// "u1" (Ada, @ada) comes with it.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "account/http_server.h"
#include "account/keyring.h"
#include "account/session.h"
#include "app/hub/hub.h"
#include "gui/app.h"
#include "state_env.h"

namespace ranks_test {

// One entry of a board answer.
inline std::string entry_json(unsigned rank, std::string const& id, std::string const& name, std::string const& handle = "", unsigned long long total = 1000)
{
    std::string x = handle.empty() ? "" : R"(,"x_handle":")" + handle + R"(","x_url":"https://x.com/)" + handle + "\"";
    return R"({"rank":)" + std::to_string(rank) + R"(,"user_id":")" + id + R"(","display_name":")" + name + "\"" + x + R"(,"total":)" + std::to_string(total)
        + R"(,"output":)" + std::to_string(total / 4) + "}";
}

// A board answer of `count` people ranked 1.., with "me" when `me_rank` is set.
inline std::string board_json(unsigned count, std::string const& me_id_at = "", unsigned me_rank = 0)
{
    std::string entries;
    for (unsigned i = 0; i < count; ++i) {
        if (i)
            entries += ",";
        std::string id = "p" + std::to_string(i + 1);
        if (!me_id_at.empty() && i + 1 == me_rank)
            id = me_id_at;
        entries += entry_json(i + 1, id, "Person " + std::to_string(i + 1), i % 2 ? "" : "person" + std::to_string(i + 1), 100000 - i * 97);
    }
    std::string me = me_rank ? R"(,"me":{"rank":)" + std::to_string(me_rank) + R"(,"total":4200,"output":900})" : "";
    return R"({"code":200,"data":{"entries":[)" + entries + "]" + me + "}}";
}

inline std::string const GRANT
    = R"({"access_token":"A1","refresh_token":"R1","expires_in":3600,"token_type":"bearer","user":{"id":"u1","identities":[]}})";

struct Service {
    test_env::TempHome home;
    std::atomic<bool> failing { false };
    std::mutex mutex;
    std::map<std::string, std::string> boards { { "day", board_json(0) }, { "week", board_json(12, "u1", 4) }, { "all", board_json(40) } };
    std::vector<std::string> board_requests;
    test_http::LoopbackServer server { [this](std::string const& request) { return answer(request); } };
    std::shared_ptr<account::MemoryKeyring> keyring { std::make_shared<account::MemoryKeyring>() };

    Service()
    {
        home.write(account_dir() / "profile.json", R"({"user_id":"u1","name":"Ada","handle":"ada","avatar_url":null})");
        (void)keyring->set("R0");
    }
    std::filesystem::path account_dir() { return home.data() / "account"; }
    account::Config config()
    {
        account::Config c;
        c.account_api_base = server.url("/api/v1");
        c.auth_service_base = server.url("");
        return c;
    }
    void set_board(std::string const& window, std::string json)
    {
        std::lock_guard lock(mutex);
        boards[window] = std::move(json);
    }
    std::size_t requests()
    {
        std::lock_guard lock(mutex);
        return board_requests.size();
    }
    // A hub that starts nothing by itself; `sign_in` restores the saved session.
    hub::Hub make_hub() { return hub::Hub(account_dir(), config(), keyring); }
    static void sign_in(hub::Hub& h, gui::Context<hub::Hub>& cx) { h.apply_loaded_session(account::load_session(*h.session()), cx); }

private:
    std::string answer(std::string const& request)
    {
        if (request.find("/auth/v1/token") != std::string::npos)
            return test_http::json_response(200, GRANT);
        if (request.find("/quorbs/usage") != std::string::npos)
            return test_http::json_response(200, R"({"code":200,"data":{"accepted":0}})");
        std::lock_guard lock(mutex);
        board_requests.push_back(request.substr(0, request.find("\r\n")));
        if (failing)
            return test_http::json_response(503, R"({"code":503,"message":"down"})");
        for (auto const& [window, json] : boards)
            if (request.find("window=" + window + "&") != std::string::npos)
                return test_http::json_response(200, json);
        return test_http::json_response(404, "{}");
    }
};

}
