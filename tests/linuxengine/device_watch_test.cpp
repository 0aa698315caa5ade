// The watch for devices coming and going, on a folder of its own: it tells of the folder
// appearing, of entries made, changed and removed in it, of the folder going and coming back,
// and its descriptors stay quiet while nothing happens, so that a waiting program sleeps.
#include "linuxengine/device_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool wakes(const linuxengine::DeviceWatch& watch) {
    pollfd fds[4];
    const int n = watch.fds(fds, 4);
    return poll(fds, static_cast<nfds_t>(n), 0) > 0;
}

TEST(DeviceWatch, TellsOfTheFolderAndItsEntriesAndStaysQuietOtherwise) {
    const fs::path base =
        fs::temp_directory_path() / ("tapikeyer-watch-" + std::to_string(getpid()));
    fs::create_directories(base);
    const fs::path input = base / "input";
    {
        linuxengine::DeviceWatch watch(input.string());
        watch.open();
        EXPECT_FALSE(wakes(watch));
        EXPECT_FALSE(watch.changed());

        std::ofstream(base / "other").put('x');  // beside the folder: no device
        EXPECT_FALSE(watch.changed());
        EXPECT_FALSE(wakes(watch));

        struct Step {
            const char* what;
            void (*act)(const fs::path&);
        };
        const Step steps[] = {
            {"the folder appears", [](const fs::path& f) { fs::create_directory(f); }},
            {"a device appears", [](const fs::path& f) { std::ofstream(f / "event0").put('x'); }},
            {"its permissions change",
             [](const fs::path& f) {
                 fs::permissions(f / "event0", fs::perms::owner_read | fs::perms::group_read);
             }},
            {"it goes", [](const fs::path& f) { fs::remove(f / "event0"); }},
            {"the folder goes", [](const fs::path& f) { fs::remove(f); }},
            {"the folder comes back", [](const fs::path& f) { fs::create_directory(f); }},
            {"a device in it again",
             [](const fs::path& f) { std::ofstream(f / "event1").put('x'); }},
        };
        for (const Step& step : steps) {
            step.act(input);
            EXPECT_TRUE(wakes(watch)) << step.what;
            EXPECT_TRUE(watch.changed()) << step.what;
            EXPECT_FALSE(wakes(watch)) << "after " << step.what;
            EXPECT_FALSE(watch.changed()) << "after " << step.what;
        }
    }
    fs::remove_all(base);
}

}  // namespace
