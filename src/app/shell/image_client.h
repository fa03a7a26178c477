#pragma once
// The HTTP client the UI framework fetches remote images with: GET only; `get`
// blocks the pool thread that calls it, `send` runs one short-lived thread per
// request and hands the answer back through a one-shot channel.

#include <future>
#include <optional>
#include <string>

#include "account/http.h"
#include "base/result.h"
#include "gui/app.h"

namespace app {

struct ImageRequest {
    std::string method;
    std::string uri;
};

// The answer of one request; the worker thread fills the promise end.
class PendingImage {
public:
    PendingImage(std::future<base::Result<account::HttpResponse>> answer, bool is_get)
        : m_answer(std::move(answer))
        , m_is_get(is_get)
    {
    }
    // The outcome once it is there, without blocking.
    std::optional<base::Result<gui::HttpClient::Response>> poll();
    base::Result<gui::HttpClient::Response> wait();

private:
    base::Result<gui::HttpClient::Response> finish();

    std::future<base::Result<account::HttpResponse>> m_answer;
    bool m_is_get { false };
};

// An HTTP answer as the framework takes it: only its status (100 to 999) and body.
base::Result<gui::HttpClient::Response> image_response(account::HttpResponse answer);

class ImageClient final : public gui::HttpClient {
public:
    // Starts no thread for a method other than GET.
    PendingImage send(ImageRequest request);
    // On the calling thread, with the account client's time-outs.
    base::Result<Response> get(std::string const& url, std::atomic<bool> const* cancel) override;
};

}
