#include <gtest/gtest.h>

#include <cstdlib>

#include "update/updater.h"

TEST(Updater, BuildsForTheRunningProgram)
{
    ::unsetenv("APPIMAGE");
    auto updater = update::Updater::create();
    ASSERT_TRUE(updater.is_ok()) << updater.error();
    EXPECT_EQ(updater->version(), "0.1.3");
    EXPECT_EQ(updater->executable().filename(), "update_test");
    EXPECT_FALSE(updater->from_appimage());

    ::setenv("APPIMAGE", "", 1);
    EXPECT_TRUE(update::Updater::create()->from_appimage());
    ::unsetenv("APPIMAGE");
}

TEST(Updater, CheckSaysNoServiceIsConfigured)
{
    auto updater = update::Updater::create().value();
    updater.clear_stage();
    auto r = updater.check();
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error(), "no update service is configured");
}
