#pragma once
// One running program per data directory. The first start holds a lock on
// `instance.lock` there for as long as it runs (the kernel lets go of it when
// the process ends, however it ends) and listens on `instance.sock` beside it;
// a later start finds the lock taken, asks the running one to come to the
// front and goes away without touching its files.

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace instance {

struct Start;

class Owner {
public:
    ~Owner();
    Owner(Owner const&) = delete;
    Owner& operator=(Owner const&) = delete;

    // Answers every later start from a thread of its own; `raise` runs there
    // for each, until stop_listening or the owner goes. The lock stays held.
    void listen(std::function<void()> raise);
    void stop_listening();

private:
    friend Start claim(std::filesystem::path const& data_dir);
    Owner() = default;

    int m_lock { -1 };
    int m_dir { -1 };
    int m_socket { -1 };
    int m_wake[2] { -1, -1 };
    std::thread m_thread;
};

// What a start found: the directory's owner is this process, or another
// process runs on it and answered (or not) the request to come to the front.
struct Start {
    std::unique_ptr<Owner> owner;
    bool raised { false };
};

// A directory that cannot hold the lock (read-only, full) still lets the
// program start: it then owns it without a lock.
Start claim(std::filesystem::path const& data_dir);

}
