#pragma once
// A folder chain under `top` deeper than a path can name (25 levels of 200
// characters), built with *at calls since no single path reaches its bottom.

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The name of each folder of the chain.
inline std::string deep_tree_level() { return std::string(200, 'd'); }

inline void make_tree_deeper_than_a_path(std::string const& top)
{
    int fd = ::open(top.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(fd, 0) << top;
    std::string name = deep_tree_level();
    for (int level = 0; level < 25 && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        int next = ::openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0)
        ::close(fd);
}
