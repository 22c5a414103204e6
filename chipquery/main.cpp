// chipquery: reads chip and OTP information and single OTP words through the
// factory trusted application.
#include "command_line.h"

int main(int argc, char** argv) {
    return chipquery::run_command_line(argc, argv);
}
