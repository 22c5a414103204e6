/* A camera host built from the installed files alone: camflow.h and the
 * framework's declarations from the include folder camflow.pc names, the
 * libraries from its link line. It loads a tuning file into a parameter
 * database, opens a driver on it without driving the ISP, and closes both.
 *
 *   host TUNING_FILE */
#include <camflow.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: host TUNING_FILE\n");
        return 2;
    }
    KalDatabase database = NULL;
    KalStatus status = KalDatabase_open(argv[1], &database);
    if (status != 0) {
        fprintf(stderr, "host: KalDatabase_open %s: status %d: %s\n", argv[1], (int)status,
                database != NULL ? KalDatabase_message(database) : "");
        KalDatabase_close(&database);
        return 1;
    }
    void* record = NULL;
    status = KalDatabase_query(database, "IPT", &record);
    if (status != 0 || record == NULL) {
        fprintf(stderr, "host: no \"IPT\" record: status %d\n", (int)status);
        KalDatabase_close(&database);
        return 1;
    }

    KalDriverParams params;
    memset(&params, 0, sizeof params);
    params.database = database;
    params.mode = 0; /* no units, no sessions: nothing reaches the device */
    KalDriver* driver = NULL;
    status = KalDriver_open(&params, &driver);
    if (status != 0) {
        fprintf(stderr, "host: KalDriver_open: status %d\n", (int)status);
        KalDriver_close(&driver);
        KalDatabase_close(&database);
        return 1;
    }
    status = KalDriver_close(&driver);
    KalDatabase_close(&database);
    if (status != 0 || driver != NULL) {
        fprintf(stderr, "host: KalDriver_close: status %d\n", (int)status);
        return 1;
    }
    printf("host: camflow %s opened and closed\n", argv[1]);
    return 0;
}
