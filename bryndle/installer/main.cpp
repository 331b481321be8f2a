/*
 * Runs the installer's entry function through the shared main wrapper.
 */
#include "bryndle/installer/InnerMain.h"

#include "Common/Main/Main.h"

int main(int argc, char** argv)
{
    return Common::Main::runMain(argc, argv, Installer::inner_main);
}
