/*
 * Hands the arguments to run, which ends the process itself.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    selvarine::app::run(argc, argv);
}
