/*
 * Starts the downloader through the shared main wrapper, passing a one-second pause between
 * configuration reads.
 */
#include "Common/Main/Main.h"
#include "ZylDownloader/ZYLDownloader.h"

#include <chrono>

int main(int argc, char** argv)
{
    return Common::Main::runMain(argc, argv, [](int count, char** arguments) {
        return ZylDownloader::main_entry(count, arguments, std::chrono::milliseconds(1000));
    });
}
