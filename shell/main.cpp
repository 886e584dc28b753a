// The program's entry.
#include "shell/program_main.h"

int main(int argc, char** argv)
{
    return shell::RunProgram(argc, argv);
}
