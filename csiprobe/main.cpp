/*
 * Passes the command line to csi_main_retriever and returns its result as exit status.
 */
#include "run.h"

int main(int argc, char** argv) {
    return csi_main_retriever(argc, argv);
}
