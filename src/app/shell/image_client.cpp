/*
 * Fetches images over HTTP, either blocking the caller or on a detached thread whose answer comes
 * through a future. Both ways end in `image_response`, which checks the status and drops the rest
 * of the answer. The future's value can be taken once, so a PendingImage is done after `wait`, or
 * after `poll` gives an outcome.
 */
#include "app/shell/image_client.h"

#include <chrono>
#include <thread>

namespace app {

base::Result<gui::HttpClient::Response> image_response(account::HttpResponse answer)
{
    if (answer.status < 100 || answer.status > 999)
        return base::err("invalid status code");
    return gui::HttpClient::Response { answer.status, std::move(answer.body) };
}

base::Result<gui::HttpClient::Response> PendingImage::finish()
{
    if (!m_is_get)
        return base::err("only GET is supported");
    try {
        auto answer = m_answer.get();
        if (answer.is_error())
            return answer.error_record();
        return image_response(std::move(answer).value());
    } catch (std::future_error const&) {
        // The worker went away without an answer.
        return base::err("oneshot canceled");
    }
}

std::optional<base::Result<gui::HttpClient::Response>> PendingImage::poll()
{
    // A zero wait only asks whether the value is there. A request that is not a GET skips it and
    // gets its error at once from `finish`.
    if (m_is_get && m_answer.valid() && m_answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    return finish();
}

base::Result<gui::HttpClient::Response> PendingImage::wait()
{
    if (m_is_get && m_answer.valid())
        m_answer.wait();
    return finish();
}

PendingImage ImageClient::send(ImageRequest request)
{
    if (request.method != "GET")
        return PendingImage({}, false);
    std::promise<base::Result<account::HttpResponse>> promise;
    auto answer = promise.get_future();
    // A future made from a promise does not block when destroyed, so dropping the PendingImage
    // leaves the request to run out by itself.
    std::thread([uri = std::move(request.uri), promise = std::move(promise)]() mutable {
        promise.set_value(account::get_url(uri));
    }).detach();
    return PendingImage(std::move(answer), true);
}

base::Result<gui::HttpClient::Response> ImageClient::get(std::string const& url, std::atomic<bool> const* cancel)
{
    auto answer = account::get_url(url, cancel);
    if (answer.is_error())
        return answer.error_record();
    return image_response(std::move(answer).value());
}

}
